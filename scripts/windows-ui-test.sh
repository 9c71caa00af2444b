#!/usr/bin/env bash
# Runs the cross-built tray program vantiso.exe under Wine, in Wine's virtual desktop on a virtual
# X server, and drives it through window messages with tray_ui_test.exe: start-up in the tray, the
# counters after real requests, the restart, the portal button, the log password, the tray's
# double click and menu, the close box, a second start, the Startup shortcut and "Sair", and the
# end an installer's Restart Manager asks for (ENDSESSION_CLOSEAPP). A portal
# page's query is answered with rows of a database made for the run on this machine's Firebird 3,
# read through the Windows client library (scripts/build-fbclient-dll.sh) put beside vantiso.exe.
# The program takes port 8080 and the data root C:\ZKR\ of the Wine prefix; the run gets a private
# network namespace (scripts/private-network.sh, as root), so the machine's port 8080 stays free.
#   scripts/windows-ui-test.sh [build folder]       (default build/windows, as build-windows.sh)
source "$(dirname "$0")/windows-common.sh"
build=$(cd "${1:-build/windows}" && pwd)
exe=$build/vantiso/app/vantiso.exe
driver=$build/vantiso/shell/win32/tray_ui_test.exe
require_built "$exe" "$driver"
for p in xvfb-run wine; do
  command -v "$p" >/dev/null || { echo "$p is missing (apt-get install xvfb wine64)" >&2; exit 1; }
done

use_wine_prefix "$build"
if [ "$(id -u)" -eq 0 ] && [ -z "${VANTISO_UI_INSIDE:-}" ]; then
  # Wine's server opens the program's sockets on its behalf, so it must run inside the namespace:
  # end one left running outside it (the build's) first.
  end_wine_server
  # The client library first: building it needs the machine's network.
  dll=$(scripts/build-fbclient-dll.sh | tail -1)
  exec env VANTISO_UI_INSIDE=1 VANTISO_UI_FBCLIENT="$dll" scripts/private-network.sh "$0" "$build"
fi
if [ -z "${VANTISO_UI_INSIDE:-}" ] && (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then
  echo "port 8080 is taken and this user cannot get a network namespace of its own" >&2
  exit 1
fi

work=$(mktemp -d)
# The database of the scenario's query, with the server's own SYSDBA (root may read its password).
if [ -n "${VANTISO_UI_FBCLIENT:-}" ]; then
  cp "$VANTISO_UI_FBCLIENT" "$(dirname "$exe")/fbclient.dll"
  scripts/make-test-database.sh "$work"
  set -a
  # shellcheck disable=SC1091
  . /etc/firebird/3.0/SYSDBA.password
  set +a
  export VANTISO_UI_DATABASE=$work/HOST.FDB VANTISO_UI_DB_USER=$ISC_USER
  export VANTISO_UI_DB_PASSWORD=$ISC_PASSWORD
fi
# Wine's virtual desktop is much faster to drive than windows on the bare X server. Wine reads its
# settings when a Wine server starts, so they are written first and the server let go.
explorer_key='HKCU\Software\Wine\Explorer'
desktop_key='HKCU\Control Panel\Desktop'
wine reg add "$explorer_key" /v Desktop /d Default /f >/dev/null 2>&1
wine reg add "$explorer_key\\Desktops" /v Default /d 1024x768 /f >/dev/null 2>&1
wineserver -w
cleanup() {
  rm -f "$(dirname "$exe")/fbclient.dll"
  end_wine_server
  # Other users of the prefix (the build's tests) run without a display, at the usual density.
  wine reg delete "$explorer_key" /v Desktop /f >/dev/null 2>&1 || true
  wine reg delete "$desktop_key" /v LogPixels /f >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine's drive Z: is the root of the Linux file system.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
drive() {  # the driver's arguments; Wine's programs end before the X server does
  timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" \
    sh -c 'wine "$@"; rc=$?; wineserver -k; exit $rc' sh "$driver" "$@"
}
start=$(date +%s%N)
rc=0
drive "$(winpath "$exe")" "$(winpath "$work")" || rc=$?
# The same window at 150 % (144 dpi): the layout scaled.
wine reg add "$desktop_key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wineserver -w
drive --dpi "$(winpath "$exe")" "$(winpath "$work")" 144 || rc=$?
# Closed by an installer's Restart Manager: the program ends by itself.
drive --restart-manager "$(winpath "$exe")" "$(winpath "$work")" || rc=$?
echo "UI test under Wine: $((($(date +%s%N) - start) / 1000000)) ms"
exit "$rc"
