# Writes the site's index.html from web/index.html with the show's own facts in
# place, so the page never keeps a copy of its own: the display question's caption
# and text (intro/intro.h), the message box's types and answers (platform/window.h),
# the sound's rate and blocks (platform/audio_output.h, web/page_sound.h) and the size of velunar.wasm as built (the loading line counts unpacked bytes
# against it, whatever encoding the host sends). Run after the link:
#   cmake -DSOURCE=<project> -DWASM=<velunar.wasm> -DOUT=<index.html> -P make_page.cmake
# A fact it cannot find stops the build, naming it.

# The first match of `regex` in `file`, its group 1; stops the build when absent.
function(read_fact var file regex what)
  file(READ ${SOURCE}/${file} text)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "web page: ${what} not found in ${file}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# A C++ string literal of plain characters (no escapes: the page would show them as written).
read_fact(caption intro/intro.h "QuestionCaption\\[\\] = \"([^\"\\\\]*)\";" "the question's caption (QuestionCaption)")
read_fact(question intro/intro.h "QuestionText\\[\\] = \"([^\"\\\\]*)\";" "the question's text (QuestionText)")
set(json "{}")
foreach(name MB_OK MB_YESNO IDOK IDYES IDNO)
  read_fact(value platform/window.h "[^A-Za-z_]${name} = ([0-9]+)" "the message box number ${name}")
  string(JSON json SET "${json}" ${name} ${value})
endforeach()
# The sound's rate (platform/audio_output.h) and the page's sound facts (web/page_sound.h).
read_fact(value platform/audio_output.h "AudioOutputRate = ([0-9]+);" "the sound's rate (AudioOutputRate)")
string(JSON json SET "${json}" soundRate ${value})
foreach(name BlockFrames LeadFrames PrimeFrames)
  read_fact(value web/page_sound.h "PageSound${name} = ([0-9]+);" "the page's sound fact PageSound${name}")
  string(JSON json SET "${json}" sound${name} ${value})
endforeach()
file(SIZE ${WASM} wasm_bytes)
string(JSON json SET "${json}" wasmBytes ${wasm_bytes})

# The question into the facts (a JSON string of plain characters); no "<" may end
# the <script> element early.
foreach(name caption question)
  string(JSON json SET "${json}" ${name} "\"${${name}}\"")
endforeach()
string(REPLACE "<" "\\u003c" FACTS_JSON "${json}")
function(html_text var text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
html_text(CAPTION_HTML "${caption}")
html_text(QUESTION_HTML "${question}")

# Written whole, then moved over the old page.
get_filename_component(dir ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
configure_file(${dir}/index.html ${OUT}.part @ONLY)
file(RENAME ${OUT}.part ${OUT})
