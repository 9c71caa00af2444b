#!/usr/bin/env bash
# Builds a 64-bit Windows Firebird client library (fbclient.dll) from Debian's own source of the
# Firebird 3 installed here, with the mingw-w64 cross compiler, for the Windows build's tests under
# Wine. A test fixture: no package ever contains it.
#   scripts/build-fbclient-dll.sh [cache folder]    (default /var/lib/vantiso-test/fbclient)
# Prints the DLL's path on its last line. The DLL is kept per source version in the cache folder,
# so only the first run on a machine pays for the build (about two minutes on two cores).
# Needs root (the server's SYSDBA password, a folder the server may write to) and the Firebird 3
# server of scripts/setup.sh on 127.0.0.1:3050, which makes the metadata database that two of the
# client's sources are preprocessed against.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$@"; fi
source "$(dirname "$0")/windows-common.sh"
cache=${1:-/var/lib/vantiso-test/fbclient}

# The client to build is the one of the server the tests use: the same Debian source version.
version=$(dpkg-query -W -f='${source:Version}' libfbclient2)
out=$cache/$version
dll=$out/fbclient.dll
if [ -s "$dll" ]; then
  echo "$dll"
  exit 0
fi

packages=(g++-mingw-w64-x86-64-posix firebird-dev firebird3.0-utils libicu-dev dpkg-dev gcc make
          ninja-build xz-utils)
install_missing "${packages[@]}"

work=$out/work
rm -rf "$work"
mkdir -p "$work"
exec 3>&1 1>&2  # everything but the DLL's path goes to stderr

echo "== fbclient.dll $version: Debian's source =="
# A source list of its own, beside the machine's: the same archive and suites, as deb-src.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
archive=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null ||
  true)
suites=$(awk '/^Suites:/ { $1 = ""; print; exit }' /etc/apt/sources.list.d/debian.sources \
  2>/dev/null || true)
cat >"$apt_dir/deb-src.sources" <<EOF
Types: deb-src
URIs: ${archive:-http://deb.debian.org/debian}
Suites: ${suites:-bookworm bookworm-updates}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/deb-src.sources" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o Debug::NoLocking=1 -q)
apt-get "${apt_options[@]}" update >/dev/null
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "firebird3.0=$version" \
  libtommath >/dev/null 2>&1)
(cd "$work" && dpkg-source -q -x firebird3.0_*.dsc fb >/dev/null)
# Debian's repack of Firebird leaves libtommath out; its own package has it.
mkdir -p "$work/tommath"
tar -C "$work/tommath" --strip-components=1 -xf "$(ls "$work"/libtommath_*.orig.tar.*z | head -1)"
fb=$work/fb
# The interfaces' header is generated from the IDL; firebird-dev's must come from the same one.
cmp -s /usr/include/firebird/FirebirdInterface.idl "$fb/src/include/firebird/FirebirdInterface.idl" ||
  { echo "firebird-dev's interfaces differ from the source's" >&2; exit 1; }

# A Debian patch signals a parent process from the server's listener with kill(); Windows has no
# kill(), and the client never takes that path.
perl -0pi -e 's/(\n\tchar \*parent_pid;\n.*?kill\(atoi\(parent_pid\), SIGUSR1\);\n\t\}\n)/\n#ifndef WIN_NT$1#endif\n/s' \
  "$fb/src/remote/inet.cpp"
grep -q '#ifndef WIN_NT' "$fb/src/remote/inet.cpp"

echo "== Generated headers and sources =="
gen=$work/gen
mkdir -p "$gen/include/gen" "$gen/include/firebird" "$gen/icu" "$gen/yvalve"
cp /usr/include/firebird/IdlFbInterfaces.h "$gen/include/firebird/"
ln -s /usr/include/unicode "$gen/icu/unicode"  # headers only: the client loads ICU at run time
cat >"$gen/include/gen/autoconfig.h" <<'EOF'
// The configuration of the Microsoft build, told that this compiler's target is x64, and without
// zlib (no wire compression).
#pragma once
#if defined(__x86_64__) && !defined(_M_AMD64)
#define _M_AMD64 100
#endif
#include <gen/autoconfig_msvc.h>
#undef HAVE_ZLIB_H
EOF
# The sources spell Windows headers as Microsoft's SDK does; mingw's are lower case.
for h in Security WinSock2 Windows Winsock2 Ws2tcpip Wspiapi; do
  echo "#include <${h,,}.h>" >"$gen/include/$h.h"
done

# The SQL parser's token numbers (gen/parse.h), from the grammar with the bundled btyacc, as the
# source's own build does.
cp -r "$fb/extern/btyacc" "$work/btyacc"
make -s -C "$work/btyacc" CC=gcc btyacc >/dev/null 2>&1
mkdir -p "$work/parse"
(
  cd "$work/parse"
  sed -n '/%type .*/p' <"$fb/src/dsql/parse.y" >types.y
  sed 's/%type .*//' <"$fb/src/dsql/parse.y" >y.y
  ../btyacc/btyacc -l -d -S "$fb/src/dsql/btyacc_fb.ske" y.y >/dev/null 2>&1
)
cp "$work/parse/y_tab.h" "$gen/include/gen/parse.h"

# array.epp and blob.epp are embedded SQL: gpre reads the system tables' layout from a metadata
# database, made through the server from the source's metadata.sql in a folder the server owns.
scripts/start-firebird.sh >/dev/null
set -a
# shellcheck disable=SC1091
. /etc/firebird/3.0/SYSDBA.password
set +a
mkdir -p "$work/db"
chown firebird:firebird "$work/db"
metadata=localhost/3050:$work/db/metadata.fdb
sed "s#^CREATE DATABASE 'metadata.fdb'#CREATE DATABASE '$metadata' USER '$ISC_USER' PASSWORD '$ISC_PASSWORD'#" \
  "$fb/src/dbs/metadata.sql" | isql-fb -q
mkdir -p "$work/epp"
for f in array blob; do
  sed "s#\"yachts.lnk\"#\"$metadata\"#" "$fb/src/yvalve/$f.epp" >"$work/epp/$f.epp"
  (cd "$work/epp" && gpre -m -z -n "$f.epp" "$gen/yvalve/$f.cpp" >/dev/null)
done
echo "DROP DATABASE;" | isql-fb -q "$metadata" -user "$ISC_USER" -password "$ISC_PASSWORD"

echo "== Compiling =="
# The sources of the client are those of the source's own Windows projects: common, remote and
# yvalve (which names the two generated ones).
sources_of() {  # project name
  grep -o 'ClCompile Include="[^"]*"' "$fb/builds/win32/msvc12/$1.vcxproj" |
    sed -e 's/^ClCompile Include="//' -e 's/"$//' -e 's#\\#/#g' -e 's#^\.\./\.\./\.\./##'
}
mapfile -t cpp_sources < <(sources_of common; sources_of remote; sources_of yvalve)
[ "${#cpp_sources[@]}" -gt 90 ] || { echo "too few sources in the projects" >&2; exit 1; }

{
  cat <<EOF
cxx = x86_64-w64-mingw32-g++-posix
cc = x86_64-w64-mingw32-gcc-posix
ar = x86_64-w64-mingw32-ar
defines = -DMINGW -DWIN32 -DNDEBUG -DWIN32_LEAN_AND_MEAN -D_CRT_SECURE_NO_WARNINGS
includes = -I$gen/include -I$gen/include/firebird -I$fb/src/include -I$fb/src -I$work/tommath -I$gen/icu -I$fb/src/yvalve
cxxflags = -O2 -std=gnu++03 -mthreads -fno-lifetime-dse -fno-strict-aliasing -fno-delete-null-pointer-checks -w
rule cxx
  command = \$cxx \$cxxflags \$extra \$defines \$includes -c \$in -o \$out
rule cc
  command = \$cc -O2 -w -I$work/tommath -c \$in -o \$out
rule ar
  command = rm -f \$out && \$ar rcs \$out \$in
rule dll
  command = \$cxx -shared -mthreads -o \$out $fb/builds/win32/defs/firebird.def \$in -Wl,--enable-stdcall-fixup -static -lws2_32 -lmpr -lsecur32 -ladvapi32 -luser32 -lshell32 -lole32 -lversion
EOF
  objects=()
  for s in "${cpp_sources[@]}"; do
    o=obj/${s%.cpp}.o
    objects+=("$o")
    case $s in
      gen/*) echo "build $o: cxx $work/$s" ;;
      *) echo "build $o: cxx $fb/$s" ;;
    esac
    # The checksum's fast path uses SSE 4.2 where the processor has it, chosen at run time.
    if [[ $s == */CRC32C.cpp ]]; then echo "  extra = -msse4.2"; fi
  done
  tommath=()
  for c in "$work"/tommath/bn_*.c; do
    o=tommath/$(basename "${c%.c}").o
    tommath+=("$o")
    echo "build $o: cc $c"
  done
  echo "build libtommath.a: ar ${tommath[*]}"
  echo "build fbclient.dll: dll ${objects[*]} libtommath.a"
} >"$work/build.ninja"
ninja -C "$work" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; exit 1; }

# Only Windows' own DLLs may be imported: the DLL must work alone beside a program.
imports=$(x86_64-w64-mingw32-objdump -p "$work/fbclient.dll" | awk '/DLL Name:/ { print $3 }')
for i in $imports; do
  case ${i,,} in
    kernel32.dll | user32.dll | advapi32.dll | ws2_32.dll | mpr.dll | secur32.dll | shell32.dll | \
      ole32.dll | version.dll | msvcrt.dll) ;;
    *) echo "fbclient.dll imports $i" >&2; exit 1 ;;
  esac
done
x86_64-w64-mingw32-strip -o "$dll.part" "$work/fbclient.dll"
mv "$dll.part" "$dll"
rm -rf "$work"
echo "$dll" >&3
