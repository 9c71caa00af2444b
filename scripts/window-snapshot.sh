#!/usr/bin/env bash
# Takes docs/window.png from a real run: the tray program's window with its log unlocked, the
# service on port 8080 with the demo database under /srv/ZKR/ (scripts/run-demo.sh creates it),
# a portal domain set, in a virtual X server. Port 8080 must be free.
set -euo pipefail
cd "$(dirname "$0")/.."
demo_settings=${XDG_CONFIG_HOME:-$HOME/.config}/vantiso/vantiso.ini
[ -f /srv/ZKR/HOST/HOST.FDB ] && [ -f "$demo_settings" ] || {
  echo "run scripts/run-demo.sh first" >&2
  exit 1
}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTISO_WITH_BENCH=OFF >/dev/null
cmake --build build/release --target vantiso_window_snapshot vantiso-senha

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/vantiso"
(umask 077 && {
  printf '[SERVICO]\nDOMINIO_PERMITIDO=portal.exemplo.com.br\n'
  printf 'ENDERECO_PORTAL=https://portal.exemplo.com.br/\n[BANCO]\n'
  grep -E '^(USUARIO|SENHA)=' "$demo_settings"
} >"$config/vantiso/vantiso.ini")
password=$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n%s\n' "$password" "$password" |
  XDG_CONFIG_HOME="$config" build/release/app/vantiso-senha 2>/dev/null
XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/release/shell/qt/vantiso_window_snapshot docs/window.png "$password"
echo "docs/window.png written"
