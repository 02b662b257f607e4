#!/usr/bin/env bash
# The control record's cost: one large file from a local nginx with the downloading job, plain
# and resumable (control record every 0.5 s or 4 MiB, with its syncs), alternating, each run's
# CPU time (user+sys) and wall time from GNU time. Everything on 127.0.0.1.
#
#   bench/resume_record_bench.sh [bin dir] [MiB] [runs] [partial folder]
#
# The partial folder decides what a sync costs: tmpfs (the default, /dev/shm) shows the
# record's own CPU, a disk folder adds the write-back the syncs force.
set -euo pipefail
BIN_DIR=${1:-build/bin}
MIB=${2:-512}
RUNS=${3:-3}
FETCH="$BIN_DIR/bench_download_fetch"
[ -x "$FETCH" ] || { echo "missing $FETCH" >&2; exit 2; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WORK=$(mktemp -d /dev/shm/lumio-resume-bench.XXXXXX)
PARTIALS=$(mktemp -d "${4:-/dev/shm}/lumio-resume-partial.XXXXXX")
NGINX_PID=""
cleanup() {
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK" "$PARTIALS"
}
trap cleanup EXIT
mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/out"
head -c "$((MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/large.mp4"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
USER_LINE=""
[ "$(id -u)" = 0 ] && USER_LINE="user root;"
cat > "$WORK/nginx/nginx.conf" <<CONF
$USER_LINE
worker_processes 1;
error_log $WORK/nginx/error.log warn;
pid $WORK/nginx/nginx.pid;
events { worker_connections 256; }
http {
  access_log off; sendfile on; tcp_nopush on;
  types { video/mp4 mp4; }
  server { listen 127.0.0.1:$PORT; root $WORK/www; }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$PORT))" 2>/dev/null && break; sleep 0.1; done

run() {  # run <label> [partial path]
    rm -rf "$WORK/out"/* "$PARTIALS"/*
    local times
    times=$( { LUMIO_BENCH_PARTIAL="${2:-}" /usr/bin/time -f '%U %S %e' \
        "$FETCH" "http://127.0.0.1:$PORT/large.mp4" "$WORK/out" > /dev/null; } 2>&1 | tail -1)
    echo "$1 $times" | awk '{printf "%-10s cpu %.2f s (user %.2f, sys %.2f)  wall %.2f s\n", $1, $2+$3, $2, $3, $4}'
}
for i in $(seq "$RUNS"); do
    run plain
    run resumable "$PARTIALS/task-1.part"
done
