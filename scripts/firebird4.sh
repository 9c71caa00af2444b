#!/usr/bin/env bash
# The Firebird 4 server the tests use beside the host's Firebird 3: a Debian 13 root holding
# Debian's firebird4.0 packages, built once per machine, whose server listens on 127.0.0.1:3051.
#
#   scripts/firebird4.sh        builds the root unless it is complete, then starts its server
#                               unless port 3051 already answers
#   scripts/firebird4.sh stop   stops the server this script started and releases the root's mounts
#
# The root is $VANTISO_FB4_ROOT (default /var/lib/vantiso-test/fb4-root). Its
# /etc/firebird/4.0/SYSDBA.password holds the SYSDBA password (ISC_PASSWORD="..."), which the tests
# read there. The server sees only the root's files: a test database lives under <root>/tmp and is
# named to the server by its path inside the root.
#
# The root is complete once its marker file holds this script's recipe; a build that was cut off
# (no marker) or made by an older recipe is resumed: an unfinished debootstrap starts over, every
# later step is safe to run again. Runs as root; otherwise again through sudo.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo env VANTISO_FB4_ROOT="${VANTISO_FB4_ROOT:-}" "$0" "$@"
fi

root=$(realpath -m "${VANTISO_FB4_ROOT:-/var/lib/vantiso-test/fb4-root}")
suite=trixie
packages=(firebird4.0-server firebird4.0-utils)
port=3051
password=vantiso-fb4
conf=/etc/firebird/4.0
# What the root is made of: a root whose marker holds anything else is configured again.
recipe="$suite ${packages[*]} port=$port bind=127.0.0.1 password=$password"

base_marker=$root/.vantiso-base    # debootstrap finished
ready_marker=$root/.vantiso-ready  # every step finished; holds the recipe
pid_file=$root/run/vantiso-firebird.pid
server_log=$root/var/log/vantiso-firebird.log
firebird_log=$root/var/log/firebird/firebird4.0.log

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# Mount points at or under the root, deepest first.
root_mounts() {
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

release_mounts() {
  local m
  for m in $(root_mounts); do
    umount "$m" || echo "firebird4.sh: cannot unmount $m (still in use?)" >&2
  done
}

mount_root() {
  mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
  mountpoint -q "$root/dev" || mount --bind /dev "$root/dev"
  # apt and dpkg open pseudo-terminals for their logs.
  mountpoint -q "$root/dev/pts" || mount --bind /dev/pts "$root/dev/pts"
}

# The archive apt already uses: the first non-security source (deb822 first, then the one-line
# format, whose options in brackets come before the address).
archive_uri() {
  local uri=""
  if [ -r /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -r /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" {
             i = 2
             if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
             if ($i !~ /security/) { print $i; exit }
           }' /etc/apt/sources.list)
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

# The uid and gid of the root's firebird user, as the root's own files name them: the host may
# give that name other numbers, or none.
firebird_ids() { awk -F: '$1 == "firebird" { print $3 ":" $4; exit }' "$root/etc/passwd"; }

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C "$@"; }

stop_server() {
  if [ -s "$pid_file" ]; then
    local pid
    pid=$(cat "$pid_file")
    # Only while that process is still a server of this root, not a later one that took its PID.
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
      kill -TERM "$pid"
      for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
      done
      if kill -0 "$pid" 2>/dev/null; then
        echo "firebird4.sh: the server (PID $pid) did not stop within 10 s" >&2
        return 1
      fi
      echo "Firebird 4 stopped"
    fi
    rm -f "$pid_file"
  fi
  release_mounts
}

build_root() {
  echo "Building the Firebird 4 root in $root"
  # A server left from an older recipe holds the security database the password goes into.
  stop_server
  if [ ! -e "$base_marker" ]; then
    if [ -e "$root" ]; then
      release_mounts
      if [ -n "$(root_mounts)" ]; then
        echo "firebird4.sh: $root still has mounts; not removing it" >&2
        exit 1
      fi
      echo "Removing the unfinished root"
      rm -rf --one-file-system "$root"
    fi
    if ! command -v debootstrap >/dev/null; then
      apt-get -o DPkg::Lock::Timeout=900 install -y -q debootstrap
    fi
    local uri include=()
    uri=$(archive_uri)
    # apt reaches an https archive only with the certificates.
    if [[ $uri == https:* ]]; then include=(--include=ca-certificates); fi
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase "${include[@]}" "$suite" "$root" "$uri"
    touch "$base_marker"
  fi

  # Package scripts start no service inside the root: this script starts the server itself.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  # localhost on both loopback addresses, as on an ordinary machine.
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"

  mount_root
  # A cut-off install leaves packages unpacked but not configured.
  in_root dpkg --configure -a
  in_root apt-get update -q
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${packages[@]}"

  # firebird.conf includes service-port.conf, where Debian keeps the port.
  echo "RemoteServicePort = $port" >"$root$conf/service-port.conf"
  # One address, not a name: the root's localhost is also ::1, where the server would not answer
  # a client that tries 127.0.0.1.
  sed -i -E '/^[[:space:]]*RemoteBindAddress[[:space:]]*=/d' "$root$conf/firebird.conf"
  echo "RemoteBindAddress = 127.0.0.1" >>"$root$conf/firebird.conf"

  # The password goes into the security database through the embedded engine (no server runs),
  # then into the file beside the configuration, where Debian keeps the one it chose.
  echo "CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp; COMMIT;" |
    chroot --userspec="$(firebird_ids)" "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C \
      HOME=/var/lib/firebird isql-fb -q -user SYSDBA /var/lib/firebird/4.0/system/security4.fdb
  if grep -q '^ISC_PASSWORD=' "$root$conf/SYSDBA.password" 2>/dev/null; then
    sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"$password\"/" "$root$conf/SYSDBA.password"
  else
    printf 'ISC_USER=SYSDBA\nISC_PASSWORD="%s"\n' "$password" >>"$root$conf/SYSDBA.password"
  fi
  chmod 600 "$root$conf/SYSDBA.password"

  release_mounts
  echo "$recipe" >"$ready_marker"
  echo "The Firebird 4 root is complete"
}

start_server() {
  if port_open; then
    echo "Firebird 4 is listening on port $port"
    return 0
  fi
  mount_root
  local ids
  ids=$(firebird_ids)
  # chroot and env exec the server, so the PID recorded is the server's own; setsid keeps it
  # running after the caller's session ends.
  setsid chroot --userspec="$ids" "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C HOME=/var/lib/firebird /usr/sbin/firebird </dev/null >"$server_log" 2>&1 &
  local pid=$!
  echo "$pid" >"$pid_file"
  for _ in $(seq 1 100); do
    if port_open; then
      echo "Firebird 4 is listening on port $port (PID $pid)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  {
    echo "firebird4.sh: the Firebird 4 server did not start listening on 127.0.0.1:$port."
    if ! kill -0 "$pid" 2>/dev/null; then
      local status=0
      wait "$pid" || status=$?
      echo "It ended with exit status $status."
    fi
    echo "Its output ($server_log):"
    if [ -s "$server_log" ]; then cat "$server_log"; else echo "(none)"; fi
    # Most of what the server has to say goes to its own log.
    if [ -s "$firebird_log" ]; then
      echo "The end of $firebird_log:"
      tail -n 20 "$firebird_log"
    fi
  } >&2
  return 1
}

mkdir -p "$(dirname "$root")"
# One run at a time per root: two setups at once would build and start it twice.
exec 9>"$root.lock"
flock 9

case "${1:-start}" in
  stop)
    stop_server
    ;;
  start)
    if [ "$(cat "$ready_marker" 2>/dev/null)" != "$recipe" ]; then build_root; fi
    start_server
    ;;
  *)
    echo "usage: $0 [start|stop]" >&2
    exit 2
    ;;
esac
