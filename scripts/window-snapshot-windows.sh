#!/usr/bin/env bash
# Takes a picture of the Windows tray program's window, restored with its log, as Wine draws it:
# tray_ui_test.exe --snapshot drives vantiso.exe up to that state and tells where the window is;
# ImageMagick's import reads the virtual X server's screen and the picture is cropped to the window.
#   scripts/window-snapshot-windows.sh [build folder] [picture]
#       (defaults: build/windows, docs/window-windows.png)
source "$(dirname "$0")/windows-common.sh"
build=$(cd "${1:-build/windows}" && pwd)
picture=$(realpath -m "${2:-docs/window-windows.png}")
exe=$build/vantiso/app/vantiso.exe
driver=$build/vantiso/shell/win32/tray_ui_test.exe
require_built "$exe" "$driver"
command -v import >/dev/null || { echo "ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; }

use_wine_prefix "$build"
if [ "$(id -u)" -eq 0 ] && [ -z "${VANTISO_UI_INSIDE:-}" ]; then
  # As in windows-ui-test.sh: the program takes port 8080, inside a namespace of its own.
  end_wine_server
  exec env VANTISO_UI_INSIDE=1 unshare -n -- bash -c 'ip link set lo up && exec "$0" "$1" "$2"' \
    "$0" "$build" "$picture"
fi

work=$(mktemp -d)
# Wine's virtual desktop, as in windows-ui-test.sh.
explorer_key='HKCU\Software\Wine\Explorer'
wine reg add "$explorer_key" /v Desktop /d Default /f >/dev/null 2>&1
wine reg add "$explorer_key\\Desktops" /v Default /d 1024x768 /f >/dev/null 2>&1
wineserver -w
cleanup() {
  end_wine_server
  wine reg delete "$explorer_key" /v Desktop /f >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }
mkdir -p "$(dirname "$picture")"
# The virtual desktop fills the X screen at 0,0, so the window's desktop rectangle is its place on
# the screen.
timeout 180 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  wine "$0" --snapshot "$1" "$2" "$3" "$4" >"$5/driver.log" 2>&1 &
  driver=$!
  for _ in $(seq 600); do [ -s "$5/rect" ] && break; sleep 0.1; done
  [ -s "$5/rect" ] || { cat "$5/driver.log"; exit 1; }
  read -r x y w h <"$5/rect"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$6"
  touch "$5/done"
  wait "$driver"
  wineserver -k
' "$driver" "$(winpath "$exe")" "$(winpath "$work")" "$(winpath "$work/rect")" \
  "$(winpath "$work/done")" "$work" "$picture"
echo "wrote $picture"
