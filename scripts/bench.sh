#!/usr/bin/env bash
# Measures the service against its floors in one run and prints the table of targets: installs
# what is missing and starts Firebird, builds in Release, creates a fixture database of 20,000
# rows, starts vantiso-server (with settings of its own) and a private nginx, runs the end-to-end
# benchmark and the micro-benchmarks, and removes everything it started or created on the way out.
#
# Needs port 8080 free (the service's port is fixed) and root or sudo (the fixture lives under the
# data root /srv/ZKR/, where the service finds it). Optional environment: BENCH_BUILD_DIR (default
# build/bench), BENCH_ROUNDS (measured rounds, default 20), BENCH_SERVER (the vantiso-server to
# measure, e.g. a candidate build; default the one built here).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD_DIR:-build/bench}
rounds=${BENCH_ROUNDS:-20}
server=${BENCH_SERVER:-$build/app/vantiso-server}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
say() { printf '\n== %s ==\n' "$*"; }

scripts/setup.sh >/dev/null

say "Build (Release) in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTISO_WITH_SHELL=OFF \
  -DVANTISO_WITH_BENCH=ON >/dev/null
cmake --build "$build" --target vantiso-server vantiso-bench vantiso-bench-floor \
  vantiso-microbench vantiso-bench-dashboard vantiso-bench-memory | tail -n 1

if port_open 8080; then
  echo "Port 8080 is in use: stop the service (or whatever holds it) and run again." >&2
  exit 1
fi

# shellcheck disable=SC1091
eval "$($SUDO grep -E '^ISC_(USER|PASSWORD)=' /etc/firebird/3.0/SYSDBA.password)"
export ISC_USER ISC_PASSWORD
isql() { isql-fb -q -ch UTF8 -user "$ISC_USER" -password "$ISC_PASSWORD" "$@"; }

work=$(mktemp -d /tmp/vantiso-bench.XXXXXX)
chmod 755 "$work"
name="HOSTBENCH_$$"
folder="/srv/ZKR/$name"
database="$folder/HOST.FDB"
created_root=""
database_created=""
server_pid=""
nginx_pid=""

stop_servers() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
  if [ -n "$nginx_pid" ]; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
}

cleanup() {
  stop_servers
  if [ -n "$database_created" ]; then
    echo "DROP DATABASE;" | isql "localhost:$database" >/dev/null 2>&1 || true
  fi
  $SUDO rm -rf "$folder"
  if [ -n "$created_root" ]; then $SUDO rmdir /srv/ZKR 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "Fixture: $database, 20,000 rows"
if [ ! -d /srv/ZKR ]; then
  $SUDO mkdir -p /srv/ZKR
  created_root=1
fi
$SUDO mkdir "$folder"
$SUDO chown firebird:firebird "$folder"
echo "CREATE DATABASE 'localhost:$database' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;" | isql
database_created=1
isql -i bench/fixture.sql "localhost:$database"

say "vantiso-server on port 8080, nginx"
mkdir -p "$work/config/vantiso"
(umask 077 && printf '[BANCO]\nUSUARIO=%s\nSENHA=%s\n' "$ISC_USER" "$ISC_PASSWORD" \
  >"$work/config/vantiso/vantiso.ini")
XDG_CONFIG_HOME="$work/config" "$server" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  if port_open 8080 || ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! port_open 8080 || ! grep -q "$name" "$work/server.log"; then
  echo "vantiso-server did not start with the fixture database:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

nginx_port=18080
while port_open "$nginx_port"; do nginx_port=$((nginx_port + 1)); done
mkdir -p "$work/nginx/www" "$work/nginx/temp"
# nginx serves the status document's bytes as a static file, with the service's extra headers,
# keep-alive off and its access log on, as the service logs every request.
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log $work/nginx/access.log;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  types { }
  default_type "application/json; charset=utf-8";
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/www;
    location / {
      try_files /status.json =404;
      add_header X-Content-Type-Options nosniff;
      add_header X-Frame-Options SAMEORIGIN;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 1 50); do
  if port_open "$nginx_port" || ! kill -0 "$nginx_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! port_open "$nginx_port"; then
  echo "nginx did not start:" >&2
  cat "$work/nginx/error.log" >&2
  exit 1
fi

say "End to end: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB, $(date -u '+%Y-%m-%d %H:%M UTC')"
"$build/bench/vantiso-bench" --service-pid="$server_pid" --database="$name" \
  --database-path="$database" --floor="$build/bench/vantiso-bench-floor" \
  --nginx-port="$nginx_port" --nginx-file="$work/nginx/www/status.json" --rounds="$rounds" |
  tee "$work/bench.txt"
stop_servers

say "Micro-benchmarks"
"$build/bench/vantiso-microbench" --benchmark_min_time=0.3 "$database"

say "Dashboard: 8 queries at once on two databases; a healthy database beside a black-holed one"
# Runs the service in process on a free port, with fixture databases of its own.
"$build/bench/vantiso-bench-dashboard" 10 | tee "$work/dashboard.txt"

say "Memory held for slow readers: the default answer limit, and 32 MiB"
"$build/bench/vantiso-bench-memory" | tee "$work/memory.txt"
"$build/bench/vantiso-bench-memory" 32 | tee -a "$work/memory.txt"

say "Targets"
sed -n '/^Target /,$p' "$work/bench.txt"
cat "$work/dashboard.txt"
grep -E "limit|peak|hold|another database" "$work/memory.txt"
