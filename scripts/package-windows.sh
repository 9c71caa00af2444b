#!/usr/bin/env bash
# Packs the cross-built programs for 64-bit Windows: vantiso.exe (the tray program),
# vantiso-server.exe (the service without a window) and vantiso-senha.exe (sets the log-view
# password), stripped, with a README and, for the portal's authors, docs\vantiso.js (the module
# portal pages import), docs\portal.md (its guide) and examples\portal.html, into
#   vantiso-<version>-windows-x64.zip          the programs, the README, the portal's files and a
#                                              sample vantiso.ini
#   vantiso-setup-<version>.exe                the setup program for one machine (NSIS)
#   vantiso-<version>.msi                      the package for deploying to many machines (wixl)
# Both installers also carry vantiso-acoes.dll (packaging/windows/installer_actions.cpp, built with
# the programs), which closes a running tray program before its files are replaced or removed and
# writes the settings given at install into the machine's settings file. No package
# holds fbclient.dll: it comes with the back-office's Firebird installation.
# Installs nsis, msitools and wixl from Debian's packages when missing.
#   scripts/package-windows.sh [build folder] [output folder]
# The build folder is build-windows.sh's (default build/windows); the packages go to the output
# folder (default: the build folder), and their paths are printed. VANTISO_VERSION replaces the
# version of CMakeLists.txt (the install test builds a later version to upgrade to).
source "$(dirname "$0")/windows-common.sh"
repo=$PWD
build=$(cd "${1:-build/windows}" && pwd)
mkdir -p "${2:-$build}"
out=$(cd "${2:-$build}" && pwd)
app=$build/vantiso/app
programs=(vantiso.exe vantiso-server.exe vantiso-senha.exe)
require_built "${programs[@]/#/$app/}" "$app/../packaging/windows/vantiso-acoes.dll"
version=${VANTISO_VERSION:-$(sed -n 's/^project(Vantiso VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "version '$version' is not x.y.z" >&2; exit 1; }

packages=(nsis msitools wixl g++-mingw-w64-x86-64-posix)
install_missing "${packages[@]}"

stage=$(mktemp -d "$out/.vantiso-pacote.XXXXXX")
trap 'rm -rf "$stage"' EXIT
for p in "${programs[@]}"; do x86_64-w64-mingw32-strip -o "$stage/$p" "$app/$p"; done
# Windows editors expect CRLF line ends in text files; the README's byte-order mark tells every
# Notepad that it is UTF-8.
sed 's/$/\r/' packaging/windows/vantiso.ini >"$stage/vantiso.ini"
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' packaging/windows/README.txt; } >"$stage/README.txt"
# The portal's files keep the repository's layout, so that the example page's import of
# ../docs/vantiso.js finds the module; the module and the page are copied byte for byte (they are
# served to browsers as on Linux), the guide gets CRLF like the README.
mkdir "$stage/docs" "$stage/examples"
cp docs/vantiso.js "$stage/docs/"
sed 's/$/\r/' docs/portal.md >"$stage/docs/portal.md"
cp examples/portal.html "$stage/examples/"
cp shell/win32/vantiso.ico "$stage/"
cp "$build/vantiso/packaging/windows/vantiso-acoes.dll" "$stage/"

zipname=vantiso-$version-windows-x64
mkdir "$stage/$zipname"
cp "$stage"/*.exe "$stage/vantiso.ini" "$stage/README.txt" "$stage/$zipname/"
cp -r "$stage/docs" "$stage/examples" "$stage/$zipname/"
rm -f "$out/$zipname.zip"
(cd "$stage" && cmake -E tar cf "$out/$zipname.zip" --format=zip "$zipname")

setup=$out/vantiso-setup-$version.exe
# The script names its files relative to the folder makensis runs in (/NOCD): the stage.
(cd "$stage" && makensis -V2 -WX -NOCD -DVERSAO="$version" -DSAIDA="$setup" \
  "$repo/packaging/windows/vantiso.nsi" >&2)

msi=$out/vantiso-$version.msi
# wixl finds the files named in the source relative to the folder it runs in: the stage.
(cd "$stage" && wixl -a x64 -D Versao="$version" -o "$msi" "$repo/packaging/windows/vantiso.wxs")

echo "$out/$zipname.zip"
echo "$setup"
echo "$msi"
