#!/usr/bin/env bash
# Starts the Firebird 3 server (there is no systemd here: its init script does it) and waits until
# it accepts connections on port 3050.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

if ! port_open; then
  $SUDO /etc/init.d/firebird3.0 start >/dev/null || true
fi
for _ in $(seq 1 50); do
  if port_open; then
    echo "Firebird is listening on port 3050"
    exit 0
  fi
  sleep 0.2
done
echo "Firebird did not start: see /var/log/firebird/firebird3.0.log" >&2
exit 1
