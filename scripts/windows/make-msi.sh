#!/usr/bin/env bash
# Builds the Windows Installer package from the folder package.sh fills for
# the zip, with wixl and msibuild (Debian's wixl and msitools):
#   scripts/windows/make-msi.sh STAGE VERSION OUTPUT.msi
# packaging/windows/qbdconvert.wxs says what is installed where; every file
# of STAGE but the two programs it names comes from wixl-heat, so a new DLL
# or plugin needs no edit. msibuild then adds what wixl cannot write (see the
# head of qbdconvert.wxs). VERSION is MAJOR.MINOR.PATCH; Windows Installer
# compares the three to decide which package replaces which.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: make-msi.sh STAGE VERSION OUTPUT.msi" >&2; exit 2; }
stage=$(realpath "$1")
version=$2
output=$(realpath -m "$3")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-msi.sh: version '$version' is not MAJOR.MINOR.PATCH" >&2; exit 2; }
for program in qbd.exe qbd-gui.exe; do
  [ -f "$stage/$program" ] || { echo "make-msi.sh: no $program in $stage" >&2; exit 1; }
done
for tool in wixl wixl-heat msibuild; do
  command -v "$tool" >/dev/null || { echo "make-msi.sh: no $tool: apt-get install wixl msitools" >&2; exit 1; }
done
contact=$(sed -n 's/^set(QBD_SUPPORT_EMAIL "\([^"]*\)".*/\1/p' "$here/CMakeLists.txt")

# wixl takes no absolute source paths: it works in a folder of its own, where
# the stage and the icons are links.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$stage" "$work/stage"
ln -s "$here/packaging/windows" "$work/icons"
cd "$work"

# Top-level files first, then each subfolder's: wixl-heat makes one Directory
# element per run of files in the same folder.
{ find stage/ -maxdepth 1 -type f | LC_ALL=C sort; find stage/ -mindepth 2 -type f | LC_ALL=C sort; } |
  wixl-heat -p stage/ --component-group Payload --var var.Stage --directory-ref INSTALLDIR \
    -x stage/qbd.exe -x stage/qbd-gui.exe |
  sed 's/ Guid="\*">/ Guid="*" Win64="yes">/' >files.wxs

wixl -a x64 -D Version="$version" -D Stage=stage -D Icons=icons -D Contact="$contact" \
  -o package.msi "$here/packaging/windows/qbdconvert.wxs" files.wxs

# What wixl cannot write. HKMU (-1: HKEY_LOCAL_MACHINE for all users,
# HKEY_CURRENT_USER for one), which wixl writes as 4; which of the two PATH
# components fits the installation's context.
q() { msibuild package.msi -q "$1" || { echo "make-msi.sh: msibuild failed: $1" >&2; exit 1; }; }
per_machine="ALLUSERS=1 OR (ALLUSERS=2 AND NOT (MSIINSTALLPERUSER=1))"
per_user="NOT ALLUSERS OR (ALLUSERS=2 AND MSIINSTALLPERUSER=1)"
q "UPDATE \`Registry\` SET \`Root\` = -1 WHERE \`Root\` = 4"
q "UPDATE \`Component\` SET \`Condition\` = '$per_machine' WHERE \`Component\` = 'PathForMachine'"
q "UPDATE \`Component\` SET \`Condition\` = '$per_user' WHERE \`Component\` = 'PathForUser'"
# The Environment table of the PATH feature: "=-" sets the variable and
# takes the part back off at uninstall, "*" is the system's; "[~];" appends
# to what is there.
q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)"
q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('PathForMachine', '=-*Path', '[~];[INSTALLDIR]', 'PathForMachine')"
q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('PathForUser', '=-Path', '[~];[INSTALLDIR]', 'PathForUser')"
q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)"
q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
# A package of the same version replaces the installed one too, rather than
# installing beside it (a rebuilt package has a new product code).
# (Attributes 513: feature states carried over, VersionMax inclusive; the
# attributes are part of the table's key, hence a new row.)
upgrade_code=$(msiinfo export package.msi Property | sed -n 's/^UpgradeCode\t//p' | tr -d '\r')
q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"

mkdir -p "$(dirname "$output")"
mv package.msi "$output"
