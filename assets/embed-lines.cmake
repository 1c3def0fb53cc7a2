# Turns a text file into a C++ table of its lines: cmake -DINPUT=… -DOUTPUT=… -P embed-lines.cmake
# The lines may hold no double quote or backslash (the greetings' character set has none).
file(READ ${INPUT} text)
string(REGEX REPLACE "\r" "" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  string(APPEND body "    \"${line}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from assets/greetings.txt; do not edit.
#include \"assets/greetings.h\"

static_assert(GreetingLineCount == ${count}, \"assets/greetings.txt must hold GreetingLineCount lines\");

const char* const GreetingLines[GreetingLineCount] = {
${body}};
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
