#!/usr/bin/env bash
# Installs the Debian package on this machine, checks what it installed and how its programs run
# from /usr/bin, verifies the systemd unit, and purges the package again (also on failure).
#   scripts/check-package.sh build/package/vantiso_1.0.0-1_amd64.deb
# As root. With the demo database of scripts/run-demo.sh present, --check must reach it.
set -euo pipefail
deb=$(realpath "$1")
version=$(dpkg-deb -f "$deb" Version)

purge() { apt-get -o DPkg::Lock::Timeout=300 purge -y -q vantiso >/dev/null; }
fail() { echo "package check: $*" >&2; exit 1; }
# The program itself as the service's user (no supervising process between it and a signal).
as_vantiso() { setpriv --reuid=vantiso --regid=vantiso --init-groups -- "$@"; }

echo "== install $deb =="
apt-get -o DPkg::Lock::Timeout=300 install -y -q "$deb" >/dev/null
trap purge EXIT

for program in vantiso vantiso-server vantiso-senha; do
  [ -x /usr/bin/$program ] || fail "/usr/bin/$program missing"
  [ -f /usr/share/man/man1/$program.1.gz ] || fail "manual page of $program missing"
done
[ -f /usr/share/applications/vantiso.desktop ] || fail "desktop entry missing"
[ -f /usr/share/icons/hicolor/64x64/apps/vantiso.png ] || fail "icon missing"
# The portal's files, laid out so that the example page's import finds the module.
for f in docs/vantiso.js docs/portal.md examples/portal.html; do
  [ -f /usr/share/doc/vantiso/$f ] || fail "/usr/share/doc/vantiso/$f missing"
done
getent passwd vantiso >/dev/null || fail "system user vantiso missing"
[ "$(stat -c '%U:%G %a' /etc/vantiso/vantiso.ini)" = "vantiso:vantiso 600" ] ||
  fail "/etc/vantiso/vantiso.ini: $(stat -c '%U:%G %a' /etc/vantiso/vantiso.ini)"

[ "$(/usr/bin/vantiso-server --version)" = "vantiso-server ${version%-*}" ] ||
  fail "--version: $(/usr/bin/vantiso-server --version)"
/usr/bin/vantiso-server --help | grep -q -- "--check" || fail "--help names no --check"

# --check as the service's own user with the service's settings: with the demo's credentials
# (when the demo database exists) every database connects; without them it still reads the
# settings and lists what it found.
demo_settings=${XDG_CONFIG_HOME:-$HOME/.config}/vantiso/vantiso.ini
if [ -f /srv/ZKR/HOST/HOST.FDB ] && [ -f "$demo_settings" ]; then
  grep -E '^(USUARIO|SENHA)=' "$demo_settings" | sed '1i [BANCO]' >/etc/vantiso/vantiso.ini
  echo "--check against the demo database:"
  as_vantiso /usr/bin/vantiso-server --check --config /etc/vantiso/vantiso.ini ||
    fail "--check did not connect to the demo database"
else
  echo "--check without the demo database (no database to reach):"
  set +e
  out=$(as_vantiso /usr/bin/vantiso-server --check --config /etc/vantiso/vantiso.ini 2>&1)
  code=$?
  set -e
  echo "$out"
  [ "$code" = 1 ] && [ -n "$out" ] || fail "--check: exit code $code"
fi

# The service as the unit runs it: its user, its settings; SIGTERM stops it in order.
log=$(mktemp)
setpriv --reuid=vantiso --regid=vantiso --init-groups -- \
  /usr/bin/vantiso-server --config /etc/vantiso/vantiso.ini --port 0 2>"$log" &
server=$!
for _ in $(seq 100); do
  grep -q "Porta em uso nesta execução" "$log" && break
  sleep 0.1
done
grep -q "Porta em uso nesta execução" "$log" ||
  fail "the service did not start: $(cat "$log")"
kill -TERM "$server"
wait "$server" || fail "the service ended with $? on SIGTERM"
rm -f "$log"

echo "== systemd-analyze verify =="
systemd-analyze verify /lib/systemd/system/vantiso-server.service

trap - EXIT
purge
[ ! -e /usr/bin/vantiso-server ] && [ ! -e /etc/vantiso ] || fail "purge left files behind"
echo "package check passed"
