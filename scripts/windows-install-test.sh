#!/usr/bin/env bash
# Installs, upgrades and uninstalls both Windows packages silently under Wine, as an administrator
# would: the setup program (/S, then its QuietUninstallString) and the MSI (msiexec /i … /qn, then
# /x). Checks the files, the Start-menu entry, the Add/Remove Programs entry, that a later version
# replaces the installed one, that each package refuses while the other is installed, that the
# uninstall removes the user's Startup shortcut and keeps the user's vantiso.ini. Settings given on
# the installers' command lines land in the machine's settings file (%ProgramData%\Vantiso), an
# upgrade changes only what it is given again, the uninstall keeps the file unless asked; the
# installers put the Startup shortcut for every user, beside which the tray program writes none. When the build's
# vantiso.exe is the real tray program, it is started before each upgrade and uninstall, and must
# end by itself, with exit code 0, before any of its files goes. As root, with the Windows client
# library built here (scripts/build-fbclient-dll.sh), the installed programs query a database made
# on this machine's Firebird 3: the library is looked for beside the program, then in the Firebird
# installation the registry names, then in the system folder, and the tray program answers a
# portal page's query with rows read through it.
#   scripts/windows-install-test.sh [build folder]  (default build/windows; after package-windows.sh)
# Runs inside xvfb-run, in Wine's virtual desktop; as root in a private network namespace that
# still reaches the Firebird server (scripts/private-network.sh), so the tray program's service
# keeps off the machine's port 8080.
source "$(dirname "$0")/windows-common.sh"
build=$(cd "${1:-build/windows}" && pwd)
version=$(sed -n 's/^project(Vantiso VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$build/vantiso-setup-$version.exe
msi=$build/vantiso-$version.msi
for f in "$setup" "$msi"; do
  [ -f "$f" ] || { echo "no $f: run scripts/package-windows.sh first" >&2; exit 1; }
done

use_wine_prefix "$build"
if [ -z "${VANTISO_INSTALL_TEST_INSIDE:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -q
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q xvfb
  fi
  # Wine's server must start inside the namespace and with the virtual desktop set: end one left
  # running (the build's).
  end_wine_server
  export VANTISO_INSTALL_TEST_INSIDE=1
  if [ "$(id -u)" -eq 0 ]; then
    VANTISO_INSTALL_FBCLIENT=$(scripts/build-fbclient-dll.sh | tail -1)
    export VANTISO_INSTALL_FBCLIENT
    exec scripts/private-network.sh xvfb-run -a "$0" "$build"
  fi
  exec xvfb-run -a "$0" "$build"
fi

work=$(mktemp -d)
tray=""
desktop_set=0
settings=""
settings_created=0
cleanup() {
  [ -n "$tray" ] && kill "$tray" 2>/dev/null || true
  if [ -n "${zkr:-}" ]; then rm -rf "$zkr"; fi
  if [ -n "${db:-}" ]; then rm -rf "$db"; fi
  if [ -n "${system_dll:-}" ]; then rm -f "$system_dll"; fi
  if [ -n "${firebird_folder:-}" ]; then rm -rf "$firebird_folder"; fi
  if [ -n "${system_dll:-}" ]; then wine reg delete "$firebird_key" /f >/dev/null 2>&1 || true; fi
  # The prefix's own settings file, when it had one, comes back.
  if [ -e "$work/vantiso.ini" ]; then cp "$work/vantiso.ini" "$settings"; fi
  if [ "$settings_created" -eq 1 ]; then rm -f "$settings"; fi
  if [ "$desktop_set" -eq 1 ]; then
    wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
  fi
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
fail=0
ok() { echo "ok    $1"; }
bad() { echo "FAIL  $1"; fail=1; }
check() {  # name, command...
  local name=$1; shift
  if "$@"; then ok "$name"; else bad "$name"; fi
}

# Wine's virtual desktop: one window for every program, which starts them fastest here.
if ! wine reg query 'HKCU\Software\Wine\Explorer' /v Desktop >/dev/null 2>&1; then
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null
  desktop_set=1
  wineserver -w
fi

# The later version each package is upgraded to.
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
VANTISO_VERSION=$next scripts/package-windows.sh "$build" "$work" >/dev/null
next_setup=$work/vantiso-setup-$next.exe
next_msi=$work/vantiso-$next.msi
product_code() { msiinfo export "$1" Property | sed -n 's/^ProductCode\t\(.*\)\r\?$/\1/p' | tr -d '\r'; }
code=$(product_code "$msi")
next_code=$(product_code "$next_msi")

win_dir() { winepath -u "$1" 2>/dev/null | sed 's:/*$::'; }
appdata=$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')
installed=$(win_dir 'C:\Program Files')/Vantiso
common_menu=$(win_dir 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')/Vantiso.lnk
user_menu=$(win_dir "$appdata\\Microsoft\\Windows\\Start Menu\\Programs")/Vantiso.lnk
startup=$(win_dir "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Startup")/Vantiso.lnk
common_startup=$(win_dir 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Startup')/Vantiso.lnk
machine_settings=$(win_dir 'C:\ProgramData')/Vantiso/vantiso.ini
settings=$(win_dir "$appdata")/Vantiso/vantiso.ini
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
firebird_key='HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances'
exe_win='C:\Program Files\Vantiso\vantiso.exe'

# Whether the build's vantiso.exe is the tray program (it names its window class) or a stand-in.
real_tray=0
if strings -e l "$build/vantiso/app/vantiso.exe" | grep -qx VantisoFormServidor; then
  real_tray=1
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -municode -DUNICODE \
    -D_UNICODE -I. -static -s -o "$work/find-tray-window.exe" \
    packaging/windows/find_tray_window.cpp
else
  echo "skip  closing a running tray program: $build/vantiso/app/vantiso.exe is not the tray" \
    "program (it names no window class VantisoFormServidor)"
fi

reg_value() {  # key, value name: prints the value's data
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
reg_absent() { ! wine reg query "$1" >/dev/null 2>&1; }

# Leftovers of an earlier run that stopped half-way: any MSI product named Vantiso (each build
# has a product code of its own), the setup's entry, the files.
for c in $(wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
    /^ *DisplayName *REG_SZ *Vantiso$/ && key ~ /^\{/ { print key }'); do
  wine msiexec /x "$c" /qn >/dev/null 2>&1 || true
done
if ! reg_absent "$uninstall_key\\Vantiso"; then
  wine reg delete "$uninstall_key\\Vantiso" /f >/dev/null 2>&1 || true
fi
rm -rf "$installed" "$common_menu" "$user_menu" "$startup" "$common_startup" "$machine_settings"

# The user's own state, which an uninstall must keep: the settings file. A stand-in does not write
# the Startup shortcut, so it is put there as the tray program would have.
mkdir -p "$(dirname "$settings")"
if [ -e "$settings" ]; then cp "$settings" "$work/vantiso.ini"; else settings_created=1; fi
printf '[SERVICO]\r\nSOMENTE_LOCAL=1\r\n; teste de instalação\r\n' >"$settings"
# With a database to query: the portal's domain and the database user are given to the
# installers, which write them into the machine's settings file; the user's own file has neither.
ISC_USER=SYSDBA
ISC_PASSWORD=nenhuma
if [ -n "${VANTISO_INSTALL_FBCLIENT:-}" ]; then
  db=$(mktemp -d /tmp/vantiso-install-db.XXXXXX)  # the server's user must reach it
  scripts/make-test-database.sh "$db"
  set -a
  # shellcheck disable=SC1091
  . /etc/firebird/3.0/SYSDBA.password
  set +a
fi
settings_sum=$(md5sum <"$settings")
if [ "$real_tray" -eq 0 ]; then : >"$startup"; fi

start_tray() {
  wine "$exe_win" >/dev/null 2>&1 &
  tray=$!
  if wine "$work/find-tray-window.exe" 60 >/dev/null; then
    ok "$1: the tray program's window is up"
  else
    bad "$1: no window VantisoFormServidor within 60 s"
  fi
  local i
  for i in $(seq 50); do [ -e "$startup" ] && break; sleep 0.1; done
  if [ -e "$common_startup" ]; then
    check "$1: no Startup shortcut of the user's own beside the one for all users" \
      test ! -e "$startup"
  else
    check "$1: the user's Startup shortcut exists" test -e "$startup"
  fi
}

# Runs an installer while the tray program runs, watching that the tray program ends by itself,
# with exit code 0, before its vantiso.exe goes.
run_closing_tray() {  # name, command...
  local name=$1; shift
  "$@" >/dev/null 2>&1 &
  local installer=$! gone_early=0 i
  for i in $(seq 900); do
    kill -0 "$tray" 2>/dev/null || break
    [ -e "$installed/vantiso.exe" ] || gone_early=1
    sleep 0.1
  done
  if kill -0 "$tray" 2>/dev/null; then
    bad "$name: the tray program still runs after 90 s"
    kill "$tray" 2>/dev/null || true
  else
    local rc=0
    wait "$tray" || rc=$?
    [ "$rc" -eq 0 ] && ok "$name: the tray program ended by itself, exit code 0" ||
      bad "$name: the tray program ended with exit code $rc"
    [ "$gone_early" -eq 0 ] && ok "$name: its files stayed until it had ended" ||
      bad "$name: vantiso.exe went while the tray program still ran"
  fi
  tray=""
  local rc=0
  wait "$installer" || rc=$?
  return "$rc"
}

# Runs an upgrade or uninstall, with a running tray program when there is the real one.
run_step() {  # name, command...
  local name=$1; shift
  if [ "$real_tray" -eq 1 ]; then
    start_tray "$name"
    run_closing_tray "$name" "$@"
  else
    "$@" >/dev/null 2>&1
  fi
}

expect_installed() {  # package name, Add/Remove Programs key, version
  local name=$1 key=$2 ver=$3 f missing=""
  for f in vantiso.exe vantiso-server.exe vantiso-senha.exe README.txt docs/vantiso.js \
    docs/portal.md examples/portal.html; do
    [ -f "$installed/$f" ] || missing+=" $f"
  done
  [ -z "$missing" ] && ok "$name: programs, README and portal files in Program Files\\Vantiso" ||
    bad "$name: missing in Program Files\\Vantiso:$missing"
  check "$name: docs\\vantiso.js as in the repository" \
    cmp -s docs/vantiso.js "$installed/docs/vantiso.js"
  check "$name: README.txt has CRLF line ends" grep -q $'\r$' "$installed/README.txt"
  check "$name: no fbclient.dll installed" test ! -e "$installed/fbclient.dll"
  check "$name: Add/Remove Programs shows version $ver" \
    test "$(reg_value "$key" DisplayVersion)" = "$ver"
  check "$name: publisher Brivanta" test "$(reg_value "$key" Publisher)" = Brivanta
  check "$name: display name Vantiso" test "$(reg_value "$key" DisplayName)" = Vantiso
}

expect_removed() {  # package name, Add/Remove Programs key
  check "$1: Program Files\\Vantiso removed" test ! -e "$installed"
  check "$1: Start-menu entry removed" test ! -e "$common_menu" -a ! -e "$user_menu"
  check "$1: Add/Remove Programs entry removed" reg_absent "$2"
  check "$1: the user's Startup shortcut removed" test ! -e "$startup"
  check "$1: the user's vantiso.ini kept" test "$(md5sum <"$settings" 2>/dev/null)" = "$settings_sum"
}

# The installed programs with the client library where an administrator may put it: the
# --check of vantiso-server.exe names the library it loaded and reaches the database through it;
# the tray program answers a portal page's query with the database's rows.
# The installed tray program, started now, answers a portal page of the installers' domain with
# the rows of the database under C:\ZKR\HOST.
tray_answers() {  # name
  start_tray "$1"
  # The window comes up before the service listens: wait for its status document first.
  for _ in $(seq 300); do curl -s -o /dev/null http://127.0.0.1:8080/ && break; sleep 0.1; done
  local body='{"sql":"SELECT ID, NOME FROM PRODUTOS ORDER BY ID","database":"HOST"}' answer=""
  answer=$(curl -s --max-time 30 -H 'Origin: http://portal.exemplo.test' \
    -H 'Content-Type: application/json' --data "$body" http://127.0.0.1:8080/ || true)
  check "$1: the installed tray program answers a page's query with the database's rows" \
    grep -qF '"data":[{"ID":1,"NOME":"Café"},{"ID":2,"NOME":"Pão de queijo"},{"ID":3,"NOME":"Açúcar"}]' \
    <<<"$answer"
  [ -n "$answer" ] || echo "      (no answer)"
  kill "$tray" 2>/dev/null || true
  wait "$tray" 2>/dev/null || true
  tray=""
  for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null || break; sleep 0.1; done
}

query_installed() {
  echo "== queries through the installed programs =="
  zkr=$(win_dir 'C:\')/ZKR
  rm -rf "$zkr"
  mkdir -p "$zkr/HOST"
  printf '[CONEXAO]\r\nIP_SERVIDOR=127.0.0.1\r\nPORTA=3050\r\nRETAGUARDA=%s\r\n' \
    "$db/HOST.FDB" >"$zkr/HOST/conexao.ini"
  local out
  server_check() {
    wine "$installed/vantiso-server.exe" --check --data-root 'C:\ZKR\' 2>/dev/null |
      tr -d '\r' || true
  }
  out=$(server_check)
  check "--check names the machine's settings file, then the user's" \
    grep -qi '^Configurações: C:\\ProgramData\\Vantiso\\vantiso.ini, C:\\users\\.*\\Vantiso\\vantiso.ini$' \
    <<<"$out"
  check "no client library anywhere: --check says which places it tried" \
    grep -q "^Cannot load the Firebird client library fbclient.dll: tried C:.*Vantiso.fbclient.dll" \
    <<<"$out"
  check "no client library anywhere: --check says what to install" \
    grep -q "^Instale o cliente de 64 bits do Firebird 3, 4 ou 5 (fbclient.dll" <<<"$out"
  system_dll=$(win_dir 'C:\windows\system32')/fbclient.dll
  cp "$VANTISO_INSTALL_FBCLIENT" "$system_dll"
  out=$(server_check)
  check "in the system folder: loaded from there" \
    grep -qi '^Biblioteca cliente: C:\\windows\\system32\\fbclient.dll (' <<<"$out"
  check "in the system folder: the database answers" grep -q "HOST .* conectado" <<<"$out"
  firebird_folder=$(win_dir 'C:\')/Firebird_3_0
  mkdir -p "$firebird_folder"
  cp "$VANTISO_INSTALL_FBCLIENT" "$firebird_folder/fbclient.dll"
  wine reg add "$firebird_key" /v DefaultInstance /d 'C:\Firebird_3_0\' /f >/dev/null 2>&1
  out=$(server_check)
  check "in the registered Firebird installation: loaded from there before the system folder" \
    grep -qi '^Biblioteca cliente: C:\\Firebird_3_0\\fbclient.dll (' <<<"$out"
  cp "$VANTISO_INSTALL_FBCLIENT" "$installed/fbclient.dll"
  out=$(server_check)
  check "beside the program: loaded from there before the others" \
    grep -qi '^Biblioteca cliente: C:\\Program Files\\Vantiso\\fbclient.dll (' <<<"$out"
  check "beside the program: the database answers" grep -q "HOST .* conectado" <<<"$out"
  wine reg delete "$firebird_key" /f >/dev/null 2>&1 || true
  rm -rf "$system_dll" "$firebird_folder"
  if [ "$real_tray" -eq 1 ]; then tray_answers "query"; fi
  # The uninstall keeps what an administrator put in the folder; this one goes with the test.
  rm -f "$installed/fbclient.dll"
  rm -rf "$zkr"
}

# The machine's settings file holds KEY=VALUE in its section.
machine_has() {  # section, key, value
  awk -v s="[$1]" -v k="$2" -v v="$3" '{ sub(/\r$/, "") } /^\[/ { in_s = ($0 == s) }
    in_s && $0 == k "=" v { found = 1 } END { exit !found }' "$machine_settings" 2>/dev/null
}

echo "== setup program (NSIS) =="
nsis_key="$uninstall_key\\Vantiso"
rc=0
wine "$setup" /S /DOMINIO_PERMITIDO=portal.exemplo.test "/USUARIO_BANCO=$ISC_USER" \
  "/SENHA_BANCO=$ISC_PASSWORD" >/dev/null 2>&1 || rc=$?
check "setup /S exits 0" test "$rc" -eq 0
check "setup: the options given are in the machine's settings file" \
  machine_has SERVICO DOMINIO_PERMITIDO portal.exemplo.test
check "setup: the database user and password too" \
  eval 'machine_has BANCO USUARIO "$ISC_USER" && machine_has BANCO SENHA "$ISC_PASSWORD"'
check "setup: SOMENTE_LOCAL=1 by default" machine_has SERVICO SOMENTE_LOCAL 1
check "setup: the Startup shortcut for all users" test -e "$common_startup"
expect_installed setup "$nsis_key" "$version"
check "setup: Start-menu entry for all users" test -f "$common_menu"
check "setup: install location" \
  test "$(reg_value "$nsis_key" InstallLocation)" = 'C:\Program Files\Vantiso'
check "setup: icon is vantiso.exe" test "$(reg_value "$nsis_key" DisplayIcon)" = "$exe_win,0"
quiet=$(reg_value "$nsis_key" QuietUninstallString)
check "setup: quiet uninstall string" test "$quiet" = "\"C:\\Program Files\\Vantiso\\desinstalar.exe\" /S"
if [ -n "${VANTISO_INSTALL_FBCLIENT:-}" ]; then query_installed; fi
rc=0; wine msiexec /i "$msi" /qn >/dev/null 2>&1 || rc=$?
check "the MSI refuses to install over the setup's install" test "$rc" -ne 0
check "the refused MSI left no Add/Remove Programs entry" reg_absent "$uninstall_key\\$code"
rc=0; run_step "setup upgrade to $next" wine "$next_setup" /S /CONEXOES_POR_BANCO=2 || rc=$?
check "setup upgrade /S exits 0" test "$rc" -eq 0
expect_installed "setup upgrade" "$nsis_key" "$next"
check "setup upgrade: the Startup shortcut for all users kept" test -e "$common_startup"
check "setup upgrade: the option given again is written" machine_has BANCO CONEXOES_POR_BANCO 2
check "setup upgrade: the others kept" \
  eval 'machine_has SERVICO DOMINIO_PERMITIDO portal.exemplo.test && machine_has BANCO SENHA "$ISC_PASSWORD"'

# The uninstaller copies itself out of the folder it removes, starts the copy and returns at once.
uninstaller_win=${quiet%\" /S}
uninstaller_win=${uninstaller_win#\"}
run_step "setup uninstall" wine "$uninstaller_win" /S || true
for _ in $(seq 300); do
  [ ! -e "$installed" ] && reg_absent "$nsis_key" && break
  sleep 0.2
done
expect_removed "setup uninstall" "$nsis_key"
check "setup uninstall: the Startup shortcut for all users removed" test ! -e "$common_startup"
check "setup uninstall: the machine's settings kept" machine_has BANCO CONEXOES_POR_BANCO 2

echo "== MSI =="
msi_key="$uninstall_key\\$code"
next_msi_key="$uninstall_key\\$next_code"
rm -f "$machine_settings"
rc=0
wine msiexec /i "$msi" /qn /l*v 'C:\vantiso-msi.log' DOMINIO_PERMITIDO=portal.exemplo.test \
  "USUARIO_BANCO=$ISC_USER" "SENHA_BANCO=$ISC_PASSWORD" SOMENTE_LOCAL=0 >/dev/null 2>&1 || rc=$?
check "msiexec /i /qn exits 0" test "$rc" -eq 0
expect_installed msi "$msi_key" "$version"
check "msi: the properties given are in the machine's settings file" \
  eval 'machine_has SERVICO DOMINIO_PERMITIDO portal.exemplo.test && machine_has BANCO SENHA "$ISC_PASSWORD" && machine_has SERVICO SOMENTE_LOCAL 0'
# Windows writes "**********" for them in its log; Wine's msiexec does not read the list.
check "msi: the passwords and the action's data are listed as hidden from the log" \
  eval 'msiinfo export "$msi" Property | tr -d "\r" |
    grep -qx "MsiHiddenProperties	SENHA_BANCO;SENHA_HASH_LOG;GravarConfiguracaoMaquina"'
msi_log=$(win_dir 'C:\')/vantiso-msi.log
check "msi: without a client library anywhere, the log warns and says where it looked" \
  grep -aq "fbclient.dll) encontrada em C:.Program Files.Vantiso.fbclient.dll" "$msi_log"
rm -f "$msi_log"
# Wine puts a per-machine package's shortcut in the user's Start menu; Windows in All Users'.
check "msi: Start-menu entry" test -f "$common_menu" -o -f "$user_menu"
# A user who has never run the program (no settings file of their own): the machine's settings
# alone, from the MSI's properties, reach the database.
if [ -n "${VANTISO_INSTALL_FBCLIENT:-}" ] && [ "$real_tray" -eq 1 ]; then
  mv "$settings" "$work/user.ini"
  zkr=$(win_dir 'C:\')/ZKR
  mkdir -p "$zkr/HOST"
  printf '[CONEXAO]\r\nIP_SERVIDOR=127.0.0.1\r\nPORTA=3050\r\nRETAGUARDA=%s\r\n' \
    "$db/HOST.FDB" >"$zkr/HOST/conexao.ini"
  cp "$VANTISO_INSTALL_FBCLIENT" "$installed/fbclient.dll"
  tray_answers "msi, a fresh user"
  rm -f "$installed/fbclient.dll"
  rm -rf "$zkr"
  mv "$work/user.ini" "$settings"
fi
rc=0; wine "$setup" /S >/dev/null 2>&1 || rc=$?
check "the setup refuses to install over the MSI's install" test "$rc" -ne 0
check "the refused setup left no Add/Remove Programs entry" reg_absent "$nsis_key"
# Windows removes the older product of an upgrade with UPGRADINGPRODUCTCODE set, which keeps the
# user's Startup shortcut; Wine's RemoveExistingProducts does not set it, so that removal is
# checked here as Windows runs it.
[ -e "$startup" ] || : >"$startup"
rc=0; wine msiexec /x "$msi" /qn UPGRADINGPRODUCTCODE="$next_code" >/dev/null 2>&1 || rc=$?
check "msi: removed for an upgrade (UPGRADINGPRODUCTCODE) exits 0" test "$rc" -eq 0
check "msi: removed for an upgrade, the programs are gone" test ! -e "$installed/vantiso.exe"
check "msi: removed for an upgrade, the machine's settings kept" \
  machine_has SERVICO DOMINIO_PERMITIDO portal.exemplo.test
# A 32-bit library where the programs would find it: the install warns, and goes on. The stand-in
# is a 64-bit DLL with its header's machine changed, which is all the check reads.
stand_in=$(win_dir 'C:\windows\system32')/fbclient.dll
python3 - "$stand_in" "$build/vantiso/packaging/windows/vantiso-acoes.dll" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[2], "rb").read())
offset = struct.unpack_from("<I", data, 0x3C)[0]
struct.pack_into("<H", data, offset + 4, 0x14C)  # IMAGE_FILE_MACHINE_I386
open(sys.argv[1], "wb").write(data)
PY
rc=0; wine msiexec /i "$msi" /qn /l*v 'C:\vantiso-msi.log' >/dev/null 2>&1 || rc=$?
check "msiexec /i /qn again exits 0" test "$rc" -eq 0
# The log is in the ANSI code page: its accented letters are no UTF-8.
check "msi: a 32-bit client library is warned of, by its place" \
  env LC_ALL=C grep -aqi "Firebird C:.windows.system32.fbclient.dll n.*de 64 bits" "$msi_log"
rm -f "$stand_in" "$msi_log"
rc=0; run_step "msi upgrade to $next" wine msiexec /i "$next_msi" /qn || rc=$?
check "msi upgrade exits 0" test "$rc" -eq 0
expect_installed "msi upgrade" "$next_msi_key" "$next"
check "msi upgrade: the older product removed" reg_absent "$msi_key"
if [ ! -e "$startup" ]; then
  echo "note: the upgrade under Wine removed the Startup shortcut (no UPGRADINGPRODUCTCODE, see" \
    "above); the tray program writes it again at its next start"
  [ "$real_tray" -eq 0 ] && : >"$startup"
fi
rc=0; wine msiexec /i "$msi" /qn >/dev/null 2>&1 || rc=$?
check "msi: an older version is refused" test "$rc" -ne 0
check "msi: the refused older version changed nothing" \
  test "$(reg_value "$next_msi_key" DisplayVersion)" = "$next" -a -f "$installed/vantiso.exe"
rc=0; run_step "msi uninstall" wine msiexec /x "$next_msi" /qn REMOVER_CONFIGURACAO=1 || rc=$?
check "msiexec /x /qn exits 0" test "$rc" -eq 0
expect_removed "msi uninstall" "$next_msi_key"
check "msi uninstall with REMOVER_CONFIGURACAO=1: the machine's settings removed" \
  test ! -e "$machine_settings"

echo "($((SECONDS - started)) s)"
exit "$fail"
