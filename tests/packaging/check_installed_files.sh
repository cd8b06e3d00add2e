#!/usr/bin/env bash
# The files an installation carries are valid for the tools that read them:
# the desktop entry, the AppStream description, both man pages, and the bash
# completion of qbd. Usage: check_installed_files.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

desktop-file-validate "$source_dir/src/ui/qbd-gui.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$build_dir/packaging/org.qbdconvert.QbdGui.metainfo.xml" >/dev/null ||
  fail "AppStream metainfo: $(appstreamcli validate --no-net "$build_dir/packaging/org.qbdconvert.QbdGui.metainfo.xml")"
for page in qbd qbd-gui; do
  warnings=$(MANWIDTH=80 man --warnings -l "$build_dir/packaging/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page(1): $warnings"
done

# Every subcommand that qbd --help lists is completed and has a section in
# the man page.
qbd=$build_dir/bin/qbd
commands=$("$qbd" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || fail "no subcommands found in qbd --help"
for command in $commands; do
  offered=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(qbd "$2"); COMP_CWORD=1; COMP_LINE="qbd $2"; COMP_POINT=${#COMP_LINE}
    _qbd; printf "%s\n" "${COMPREPLY[@]}"' _ "$source_dir/packaging/qbd.bash-completion" "${command:0:3}")
  grep -qx "$command" <<<"$offered" || fail "completion does not offer $command (offers: $offered)"
  grep -q "^\.B $command" "$source_dir/packaging/qbd.1" || fail "qbd(1) has no entry for $command"
done

# The descriptions say what the window does: one layout, and many in its
# window "Convert layouts".
grep -q 'Convert layouts' "$build_dir/packaging/org.qbdconvert.QbdGui.metainfo.xml" ||
  fail "the AppStream description does not name the window Convert layouts"
grep -A12 '^set(CPACK_DEBIAN_PACKAGE_DESCRIPTION' "$build_dir/CPackConfig.cmake" | grep -q 'Convert layouts' ||
  fail "the Debian package description does not name the window Convert layouts"

[ "$failures" -eq 0 ] && echo "all installed files valid"
exit "$failures"
