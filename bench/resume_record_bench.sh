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
. "$(dirname "$0")/bench_nginx.sh"
WORK=$(mktemp -d /dev/shm/lumio-resume-bench.XXXXXX)
PARTIALS=$(mktemp -d "${4:-/dev/shm}/lumio-resume-partial.XXXXXX")
cleanup() {
    bench_nginx_stop
    rm -rf "$WORK" "$PARTIALS"
}
trap cleanup EXIT
mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/out"
head -c "$((MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/large.mp4"
bench_nginx_start "$WORK" "  types { video/mp4 mp4; }
  server { listen 127.0.0.1:$PORT; root $WORK/www; }"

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
