#!/usr/bin/env bash
# Runs the cross-built vantiso-server.exe under Wine and talks to it from the Linux side with curl:
# the status document, the preflight, a foreign page's refusal and a query refused by the guard;
# then stops it as a console stop would and checks its log. As root it runs in a private network
# namespace, so port 8080 of the machine stays free; otherwise on a free port.
#   scripts/windows-smoke.sh [build folder]         (default build/windows, as build-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/windows}" && pwd)
exe=$build/vantiso/app/vantiso-server.exe
[ -f "$exe" ] || { echo "no $exe: run scripts/build-windows.sh first" >&2; exit 1; }

export WINEPREFIX=$build/wine WINEDEBUG=-all
if [ "$(id -u)" -eq 0 ] && [ -z "${VANTISO_SMOKE_INSIDE:-}" ]; then
  # Wine's server opens the program's sockets on its behalf, so it must run inside the namespace:
  # end one left running outside it (the build's) first.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  exec env VANTISO_SMOKE_INSIDE=1 unshare -n -- bash -c 'ip link set lo up && exec "$0" "$1"' \
    "$0" "$build"
fi
port=8080
if [ -z "${VANTISO_SMOKE_INSIDE:-}" ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
fi

work=$(mktemp -d)
# An empty data root and settings of its own: the program finds no database, which is enough to
# show the HTTP side; queries through fbclient.dll need a Windows machine with Firebird.
mkdir -p "$work/ZKR"
printf '[SERVICO]\nDOMINIO_PERMITIDO=portal.exemplo.test\n' >"$work/vantiso.ini"
log=$work/server.log
wine "$exe" --config "$(winepath -w "$work/vantiso.ini")" --data-root "$(winepath -w "$work/ZKR")\\" \
  --port "$port" 2>"$log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

url=http://127.0.0.1:$port/
# Wine may first have to start its own services: allow it two minutes.
up=0
for _ in $(seq 240); do
  if curl -s -o /dev/null "$url"; then up=1; break; fi
  kill -0 "$server" 2>/dev/null || { echo "vantiso-server.exe ended:"; cat "$log"; exit 1; }
  sleep 0.5
done
[ "$up" -eq 1 ] || { echo "vantiso-server.exe does not answer on $url:"; cat "$log"; exit 1; }

fail=0
check() {  # name, expected text, actual text
  if [[ $3 == *"$2"* ]]; then echo "ok    $1"; else echo "FAIL  $1: expected '$2' in:"; echo "$3"; fail=1; fi
}
status=$(curl -s -i "$url" || true)
check "status document" '"status":"running"' "$status"
check "status document is JSON" 'Content-Type: application/json' "$status"
preflight=$(curl -s -i -X OPTIONS -H 'Origin: https://app.portal.exemplo.test' \
  -H 'Access-Control-Request-Method: POST' "$url" || true)
check "preflight from the portal" 'Access-Control-Allow-Origin: https://app.portal.exemplo.test' \
  "$preflight"
foreign=$(curl -s -i -X POST -H 'Origin: https://outro.test' -H 'Content-Type: application/json' \
  --data '{"sql":"SELECT 1 FROM RDB$DATABASE","database":"HOST"}' "$url" || true)
check "a foreign page is refused" 'HTTP/1.1 403' "$foreign"
guard=$(curl -s -i -X POST -H 'Content-Type: application/json' \
  --data '{"sql":"DELETE FROM PRODUTOS","database":"HOST"}' "$url" || true)
check "a statement that writes is refused" '"success":false' "$guard"
# The log reaches a redirected standard error line by line, while the program runs.
check "log written while running" "Escutando em" "$(cat "$log")"

kill -INT "$server"
for _ in $(seq 40); do kill -0 "$server" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$server" 2>/dev/null; then
  echo "FAIL  stop: vantiso-server.exe still runs 10 s after Ctrl+C"; fail=1
else
  wait "$server" && rc=0 || rc=$?
  check "orderly stop on Ctrl+C" "Parando servidor" "$(cat "$log")"
  [ "$rc" -eq 0 ] && echo "ok    exit code 0" || { echo "FAIL  exit code $rc"; fail=1; }
fi
[ "$fail" -eq 0 ] || { echo "--- server log"; cat "$log"; }
exit "$fail"
