#!/usr/bin/env bash
# Writes the THIRD-PARTY-NOTICES of one build of the show: what of other people's
# code and fonts the build carries, with their notices, taken from the Debian
# packages' own copyright files (/usr/share/doc/PACKAGE/copyright) of the
# libraries and tools that built it.
# Usage: packaging/notices.sh [--crlf] deb|windows|web|video OUT   (--crlf: Windows line ends)
#   deb:     the Linux program of the Debian package (libraries linked at run time);
#   windows: velunar.exe (the C and C++ runtimes linked in, the PNG decoder);
#   web:     velunar.js + velunar.wasm (emscripten's runtime libraries, the PNG decoder);
#   video:   the release's video and poster (pictures of the show: the font's glyphs).
set -euo pipefail
crlf=0
[ "${1:-}" = "--crlf" ] && { crlf=1; shift; }
kind=${1:?usage: notices.sh deb|windows|web|video OUT}
out=${2:?usage: notices.sh deb|windows|web|video OUT}
doc=/usr/share/doc

# The paragraphs of a machine-readable copyright file whose Files: list holds a
# pattern starting with one of the given prefixes ("*" alone: the package's own
# files), then the stand-alone License: paragraphs that they name.
stanzas() { # package prefix...
  local file=$doc/$1/copyright
  shift
  [ -f "$file" ] || { echo "notices.sh: $file is missing (install the package)" >&2; exit 1; }
  awk -v prefixes="$*" '
    function flush() {
      if (para == "") return
      if (pass == 1 && files != "") {
        keep = 0
        n = split(files, list, " ")
        for (i = 1; i <= n; ++i)
          for (j = 1; j <= np; ++j)
            if ((want[j] == "*" && list[i] == "*") || (want[j] != "*" && index(list[i], want[j]) == 1)) keep = 1
        if (keep) {
          printf "%s\n", para
          m = split(licence, names, /[ ,()]+/)
          for (i = 1; i <= m; ++i) named[names[i]] = 1
        }
      }
      if (pass == 2 && files == "" && first ~ /^License:/) {
        name = first; sub(/^License:[ \t]*/, "", name); sub(/[ \t].*/, "", name)
        if (name in named) printf "%s\n", para
      }
      para = ""; files = ""; licence = ""; first = ""; infiles = 0
    }
    FNR == 1 { flush(); pass++; np = split(prefixes, want, " ") }
    /^[ \t]*$/ { flush(); next }
    {
      if (para == "") first = $0
      para = para $0 "\n"
      if ($0 ~ /^Files:/) { infiles = 1; line = $0; sub(/^Files:/, "", line); files = files " " line; next }
      if (infiles && $0 ~ /^[ \t]/) { files = files " " $0; next }
      infiles = 0
      if ($0 ~ /^License:/) { licence = $0; sub(/^License:/, "", licence) }
    }
    END { flush() }
  ' "$file" "$file"
}

# The GCC runtime libraries' terms: the list of those libraries and the exception's text.
gcc_exception() { # package
  local file=$doc/$1/copyright
  [ -f "$file" ] || { echo "notices.sh: $file is missing (install the package)" >&2; exit 1; }
  sed -n '/^The following runtime libraries are licensed/,/^ - libstdc++-v3/p' "$file"
  echo
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION/,/requirements of the license of GCC\./p' "$file"
}

section() { # title
  printf '\n\n==============================================================================\n%s\n==============================================================================\n\n' "$1"
}

font() {
  section "The DejaVu Sans Bold font (Debian package fonts-dejavu-core)"
  echo "The bitmap font picture and the logo's lettering are drawn from its glyphs."
  echo
  stanzas fonts-dejavu-core '*'
}

stb() {
  section "stb_image (Debian package libstb-dev), the PNG decoder built into the show"
  stanzas libstb-dev '*'
}

{
  echo "Third-party notices: velunar $kind build"
  echo
  echo "The show's own code and assets are under the MIT licence (LICENSE, \"the Velunar"
  echo "authors\"). Below: the other people's work this build carries and its terms, from"
  echo "the copyright files of the Debian packages it was built with."
  case "$kind" in
    deb)
      echo
      echo "The program links at run time to libraries that Debian installs as packages of"
      echo "their own, each with its copyright file in /usr/share/doc/PACKAGE/copyright: SDL2"
      echo "(libsdl2-2.0-0, zlib licence), libpng (libpng16-16, libpng licence), zlib (zlib1g,"
      echo "zlib licence), libepoxy (libepoxy0, MIT), the C and C++ runtimes (libc6, libgcc-s1,"
      echo "libstdc++6: the GCC Runtime Library Exception). None of their code is in this package."
      echo "What the program itself carries of other people's work is the font below."
      font
      ;;
    windows)
      echo
      echo "velunar.exe is linked statically: it carries the MinGW-w64 C runtime start-up code"
      echo "and its POSIX thread library (winpthreads), GCC's runtime libraries (libgcc,"
      echo "libstdc++), the stb_image PNG decoder and the glyphs of the font below."
      section "The MinGW-w64 runtime and winpthreads (Debian package mingw-w64-common)"
      stanzas mingw-w64-common '*' mingw-w64-crt/ mingw-w64-libraries/winpthreads/src mingw-w64-libraries/winpthreads/include mingw-w64-libraries/winpthreads/\*
      section "GCC's runtime libraries, libgcc and libstdc++ (Debian package gcc-mingw-w64-base)"
      gcc_exception gcc-mingw-w64-base
      stb
      font
      ;;
    web)
      echo
      echo "velunar.js and velunar.wasm are built by emscripten and carry its runtime: the"
      echo "JavaScript glue and system libraries (emscripten), the musl C library, LLVM's"
      echo "libc++, libc++abi and compiler-rt; and the stb_image PNG decoder and the glyphs"
      echo "of the font below."
      section "emscripten's runtime and system libraries (Debian package emscripten)"
      stanzas emscripten '*' system/lib/libc/musl/ system/lib/libcxx/ system/lib/libcxxabi/ system/lib/compiler-rt/ system/lib/dlmalloc.c
      stb
      font
      ;;
    video)
      echo
      echo "The video and the poster are pictures and sound of the show; of other people's"
      echo "work they show the glyphs of the font below, in the greetings and the logo."
      font
      ;;
    *) echo "notices.sh: unknown build '$kind' (deb, windows, web or video)" >&2; exit 2 ;;
  esac
} >"$out.part"
[ $crlf = 0 ] || sed -i 's/$/\r/' "$out.part"
mv "$out.part" "$out"
