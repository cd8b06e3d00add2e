#!/bin/sh
# The program holds every text as UTF-8, and PathFromUtf8 and Utf8FromPath
# (src/formats/utf8.cpp) are the only crossings between such a text and a
# path. Anything else reads or writes the bytes in the C runtime's code page
# on Windows ("Müller" becomes "MÃ¼ller"), while on Linux it looks right.
# This finds the ways in which such a crossing is written outside that file
# and fails naming each place:   utf8_crossings.sh SRC_FOLDER
set -eu
src=${1:?usage: utf8_crossings.sh SRC_FOLDER}
rule=formats/utf8.cpp

# pattern<TAB>what is wrong with it
patterns=$(printf '%s\n' \
  '\.(generic_)?(u8)?string\(\)	a path'"'"'s text, not through Utf8FromPath' \
  '(^|[^A-Za-z_])u8path\(	a path made from text, not through PathFromUtf8' \
  '(fs|filesystem)::path *[({] *[^ )}"]	a path made from text (or a copy written as one), not through PathFromUtf8' \
  '(from|to)Local8Bit	text in the local code page, which cannot hold every name')

failed=0
tab=$(printf '\t')
while IFS=$tab read -r pattern what; do
  hits=$(cd "$src" && grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' -e "$pattern" . |
         sed 's|^\./||' | grep -v "^$rule:" || true)
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits" | while IFS= read -r hit; do
      printf 'src/%s\n    %s\n' "$(printf '%s' "$hit" | cut -d: -f1-2)" "$what" >&2
    done
    failed=1
  fi
done <<END
$patterns
END
[ "$failed" -eq 0 ] || { echo "texts and paths cross only through PathFromUtf8 and Utf8FromPath" >&2; exit 1; }
