#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made: lintian, the
# installed desktop entry, AppStream file and man pages, the bash completion,
# and the programs run from the package unpacked into an empty root.
# Usage: scripts/check-package.sh [dist/qbdconvert_VERSION_amd64.deb]
set -euo pipefail
cd "$(dirname "$0")/.."

QBD_WITH_PACKAGING=1 scripts/install-deps.sh

deb=${1:-$(ls -t dist/qbdconvert_*_amd64.deb 2>/dev/null | head -n 1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "check-package: no package found; run scripts/package.sh first" >&2
  exit 2
fi

failures=0
check() {  # check NAME COMMAND...: runs the command, says ok or FAILED
  local name=$1
  shift
  local output
  if output=$("$@" 2>&1); then
    echo "ok      $name"
  else
    echo "FAILED  $name"
    printf '%s\n' "$output" | sed 's/^/        /'
    failures=$((failures + 1))
  fi
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

# lintian refuses nothing as root, but says so on every run.
lintian_errors() { ! lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' | grep '^E:'; }
check "lintian: no errors" lintian_errors
check "desktop entry valid" desktop-file-validate "$root/usr/share/applications/qbd-gui.desktop"
check "AppStream metainfo valid" appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
for page in qbd qbd-gui; do
  renders() { local text; text=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null); [ -z "$text" ] || { echo "$text"; return 1; }; }
  check "man page $page(1) renders without warnings" renders "$root/usr/share/man/man1/$page.1.gz"
done

completes() {  # completes "WORDS" EXPECTED: the completion of the last word offers EXPECTED
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    read -ra COMP_WORDS <<<"$2"; [[ "$2" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
    _qbd
    printf "%s\n" "${COMPREPLY[@]}" | grep -qx -- "$3" || { echo "\"$2\" offers: ${COMPREPLY[*]}"; exit 1; }
  ' _ "$root/usr/share/bash-completion/completions/qbd" "$1" "$2"
}
check "completion: subcommands" completes "qbd con" convert
check "completion: options of convert" completes "qbd convert --ou" --out-dir
(cd samples && check "completion: *.qbd files" completes "qbd identify memb" member-6.5.qbd)

out=$(mktemp -d -p "$root")
check "qbd --version from the package" "$root/usr/bin/qbd" --version
check "qbd-gui --version from the package" "$root/usr/bin/qbd-gui" --version
check "qbd convert on a sample from the package" \
  "$root/usr/bin/qbd" convert samples/member-6.5.qbd -o "$out/member-7.qbd"
check "the converted sample is 7.0" bash -c "'$root/usr/bin/qbd' identify '$out/member-7.qbd' | grep -q 7.0"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $deb" >&2
  exit 1
fi
echo "all checks passed for $deb"
