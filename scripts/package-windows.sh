#!/usr/bin/env bash
# Packs the cross-built vantiso-server.exe with a sample vantiso.ini and a README into a zip.
#   scripts/package-windows.sh [build folder]       (default build/windows, as build-windows.sh)
# Prints the zip's path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/windows}" && pwd)
exe=$build/vantiso/app/vantiso-server.exe
[ -f "$exe" ] || { echo "no $exe: run scripts/build-windows.sh first" >&2; exit 1; }
version=$(sed -n 's/^project(Vantiso VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vantiso-server-$version-windows-x64
stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"
cp "$exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/vantiso-server.exe"
# Windows editors expect CRLF line ends in text files.
for f in vantiso.ini README.txt; do sed 's/$/\r/' "packaging/windows/$f" >"$stage/$f"; done
(cd "$build" && cmake -E tar cf "$name.zip" --format=zip "$name")
rm -rf "$stage"
echo "$build/$name.zip"
