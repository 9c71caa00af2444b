#!/usr/bin/env bash
# Runs a command in a network namespace of its own (its own loopback, so its own port 8080) where
# 127.0.0.1:3050 still reaches this machine's Firebird server: socat carries each connection over a
# Unix socket, which a namespace does not separate. Needs root and socat.
#   scripts/private-network.sh COMMAND [ARGUMENTS...]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "a network namespace needs root" >&2; exit 2; }
command -v socat >/dev/null || { echo "socat is missing (scripts/setup.sh installs it)" >&2; exit 2; }
bridge=$(mktemp -d)
chmod 700 "$bridge"
socat "UNIX-LISTEN:$bridge/firebird,fork,mode=600" TCP:127.0.0.1:3050 &
outside=$!
trap 'kill "$outside" 2>/dev/null || true; rm -rf "$bridge"' EXIT
for _ in $(seq 50); do [ -S "$bridge/firebird" ] && break; sleep 0.1; done
rc=0
unshare -n -- bash -c '
  set -e
  ip link set lo up
  socat TCP4-LISTEN:3050,bind=127.0.0.1,fork,reuseaddr "UNIX-CONNECT:$0" &
  inside=$!
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null && break; sleep 0.1; done
  rc=0
  "$@" || rc=$?
  kill "$inside" 2>/dev/null || true
  exit "$rc"' "$bridge/firebird" "$@" || rc=$?
exit "$rc"
