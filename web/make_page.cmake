# Writes the site's index.html from web/index.html with the show's own facts in
# place, so the page never keeps a copy of its own: the display question's caption
# and text (intro/intro.h), the message box's types and answers (platform/window.h)
# and the size of velunar.wasm as built (the loading line counts unpacked bytes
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
