#!/usr/bin/env bash
# Runs the cross-built vantiso-server.exe under Wine and talks to it from the Linux side with curl:
# the status document, the preflight, a foreign page's refusal and a query refused by the guard;
# then stops it as a console stop would and checks its log. As root it runs in a private network
# namespace that still reaches the Firebird server (scripts/private-network.sh), so port 8080 of the
# machine stays free; otherwise on a free port. As root it also queries a database made on this
# machine's Firebird 3 through the Windows client library built here
# (scripts/build-fbclient-dll.sh): rows, times written with the user's regional time separator
# (set in Wine's registry), and a stop while a request waits for a database server that accepts
# connections and never answers, which must end the program at once.
#   scripts/windows-smoke.sh [build folder]         (default build/windows, as build-windows.sh)
source "$(dirname "$0")/windows-common.sh"
build=$(cd "${1:-build/windows}" && pwd)
exe=$build/vantiso/app/vantiso-server.exe
require_built "$exe"

use_wine_prefix "$build"
if [ "$(id -u)" -eq 0 ] && [ -z "${VANTISO_SMOKE_INSIDE:-}" ]; then
  # Wine's server opens the program's sockets on its behalf, so it must run inside the namespace:
  # end one left running outside it (the build's) first.
  end_wine_server
  dll=$(scripts/build-fbclient-dll.sh | tail -1)
  exec env VANTISO_SMOKE_INSIDE=1 VANTISO_SMOKE_FBCLIENT="$dll" scripts/private-network.sh "$0" \
    "$build"
fi
port=8080
if [ -z "${VANTISO_SMOKE_INSIDE:-}" ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
fi

work=$(mktemp -d)
# Settings of its own. Without the client library the data root is empty, which is enough to show
# the HTTP side. With it: HOST, a database on the Firebird server, and HOSTMUDO, the same file named
# on a port where a listener accepts connections and never answers.
mkdir -p "$work/ZKR"
printf '[SERVICO]\nDOMINIO_PERMITIDO=portal.exemplo.test\n' >"$work/vantiso.ini"
international='HKCU\Control Panel\International'
declare -A saved=()
silent=""
db=""
if [ -n "${VANTISO_SMOKE_FBCLIENT:-}" ]; then
  cp "$VANTISO_SMOKE_FBCLIENT" "$(dirname "$exe")/fbclient.dll"
  db=$(mktemp -d /tmp/vantiso-smoke-db.XXXXXX)  # the server's user must reach it
  scripts/make-test-database.sh "$db"
  set -a
  # shellcheck disable=SC1091
  . /etc/firebird/3.0/SYSDBA.password
  set +a
  printf '[BANCO]\nUSUARIO=%s\nSENHA=%s\n' "$ISC_USER" "$ISC_PASSWORD" >>"$work/vantiso.ini"
  mkdir -p "$work/ZKR/HOST" "$work/ZKR/HOSTMUDO"
  printf '[CONEXAO]\r\nIP_SERVIDOR=127.0.0.1\r\nPORTA=3050\r\nRETAGUARDA=%s\r\n' \
    "$db/HOST.FDB" >"$work/ZKR/HOST/conexao.ini"
  printf '[CONEXAO]\r\nIP_SERVIDOR=127.0.0.1\r\nPORTA=3099\r\nRETAGUARDA=%s\r\n' \
    "$db/HOST.FDB" >"$work/ZKR/HOSTMUDO/conexao.ini"
  python3 -c '
import socket
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 3099))
listener.listen(16)
held = []
while True:
    held.append(listener.accept())
' </dev/null >/dev/null 2>&1 &
  silent=$!
  # The user's regional settings write times as 14.05.09, set as the Region settings set them:
  # the separator and the time format (from which Wine, like newer Windows, takes the separator).
  # The program reads them at start.
  for value in sTime sTimeFormat; do
    saved[$value]=$(wine reg query "$international" /v "$value" 2>/dev/null | tr -d '\r' |
      sed -n "s/^ *$value *REG_SZ *//p")
  done
  wine reg add "$international" /v sTime /d . /f >/dev/null 2>&1
  wine reg add "$international" /v sTimeFormat /d HH.mm.ss /f >/dev/null 2>&1
fi
log=$work/server.log
wine "$exe" --config "$(winepath -w "$work/vantiso.ini")" --data-root "$(winepath -w "$work/ZKR")\\" \
  --port "$port" 2>"$log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  if [ -n "$silent" ]; then kill "$silent" 2>/dev/null || true; fi
  if [ -n "${VANTISO_SMOKE_FBCLIENT:-}" ]; then
    rm -f "$(dirname "$exe")/fbclient.dll"
    for value in "${!saved[@]}"; do
      if [ -n "${saved[$value]}" ]; then
        wine reg add "$international" /v "$value" /d "${saved[$value]}" /f >/dev/null 2>&1 || true
      else
        wine reg delete "$international" /v "$value" /f >/dev/null 2>&1 || true
      fi
    done
  fi
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
  if [ -n "$db" ]; then rm -rf "$db"; fi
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

query() {  # database, statement: the whole answer
  curl -s -i --max-time 60 -X POST -H 'Origin: http://portal.exemplo.test' \
    -H 'Content-Type: application/json' --data "{\"sql\":\"$2\",\"database\":\"$1\"}" "$url" ||
    true
}
limit=10
if [ -n "${VANTISO_SMOKE_FBCLIENT:-}" ]; then
  check "the database's rows through fbclient.dll" \
    '"data":[{"ID":1,"NOME":"Café"},{"ID":2,"NOME":"Pão de queijo"},{"ID":3,"NOME":"Açúcar"}]' \
    "$(query HOST 'SELECT ID, NOME FROM PRODUTOS ORDER BY ID')"
  check "times with the user's regional separator" '"T":"1899-12-30 14.05.09"' \
    "$(query HOST "SELECT CAST('14:05:09' AS TIME) AS T FROM RDB\$DATABASE")"
  # A request that waits for the silent server; the stop must not wait for it.
  query HOSTMUDO 'SELECT 1 FROM RDB$DATABASE' >/dev/null &
  waiting=$!
  for _ in $(seq 40); do grep -q "HOSTMUDO" "$log" && break; sleep 0.25; done
  sleep 1
  limit=5
fi

kill -INT "$server"
stop_started=$(date +%s%N)
for _ in $(seq $((limit * 4))); do kill -0 "$server" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$server" 2>/dev/null; then
  echo "FAIL  stop: vantiso-server.exe still runs $limit s after Ctrl+C"; fail=1
else
  echo "      ended $((($(date +%s%N) - stop_started) / 1000000)) ms after Ctrl+C"
  wait "$server" && rc=0 || rc=$?
  check "orderly stop on Ctrl+C" "Parando servidor" "$(cat "$log")"
  [ "$rc" -eq 0 ] && echo "ok    exit code 0" || { echo "FAIL  exit code $rc"; fail=1; }
fi
if [ -n "${waiting:-}" ]; then wait "$waiting" 2>/dev/null || true; fi
[ "$fail" -eq 0 ] || { echo "--- server log"; cat "$log"; }
exit "$fail"
