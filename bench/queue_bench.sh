#!/usr/bin/env bash
# Measures the console's queue against a local nginx and prints three tables:
#   (a) ten files of 64 MiB, `lumio-cli -j 2 -i LIST` against `aria2c -j 2 -x 5 -i LIST` (and
#       aria2c with -k1M, its pieces as small as the job's), the tools alternating run by run:
#       wall time, CPU time (user+sys) of the tool and the CPU time of nginx's worker (on
#       loopback the kernel's TCP work lands on either side, so the sum is the fair figure);
#   (b) one 512 MiB file with the task store and its resume records against the same download
#       with the store unavailable (XDG_DATA_HOME below a regular file), alternating: CPU time;
#   (c) one 64 MiB file with --limit-rate 8M: wall time against the 8 s the rate gives.
# Every output is checked by SHA-256; files, outputs, the store and the temporary folder live
# on tmpfs. Each part prints /proc/loadavg before it starts. Needs nginx, aria2c, curl,
# python3, GNU time and a built lumio-cli (default build/bin). Listens on 127.0.0.1 only.
#
#   bench/queue_bench.sh [bin dir] [runs] [parts, e.g. abc]
set -euo pipefail

BIN_DIR=${1:-build/bin}
RUNS=${2:-5}
PARTS=${3:-abc}
CLI="$(realpath "$BIN_DIR")/lumio-cli"
[ -x "$CLI" ] || { echo "missing $CLI (build the target lumio-cli)" >&2; exit 2; }
for tool in nginx aria2c curl /usr/bin/time sha256sum python3; do
    command -v "$tool" >/dev/null || [ -x "$tool" ] || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool" >&2; exit 2; }
done
. "$(dirname "$0")/bench_nginx.sh"

WORK=$(mktemp -d /dev/shm/lumio-qbench.XXXXXX)
cleanup() {
    bench_nginx_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

MIB=$((1024 * 1024))
mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/home" "$WORK/tmp"
for i in $(seq 10); do
    head -c "$((64 * MIB))" /dev/urandom > "$WORK/www/q$i.mp4"
done
head -c "$((512 * MIB))" /dev/urandom > "$WORK/www/large.mp4"

# The job downloads an address of no site when it answers with a media type.
bench_nginx_start "$WORK" "  types { video/mp4 mp4; }
  default_type application/octet-stream;
  server { listen 127.0.0.1:$PORT; root $WORK/www; }"

URL="http://127.0.0.1:$PORT"
for i in $(seq 10); do echo "$URL/q$i.mp4"; done > "$WORK/list"

# Every tool reads and writes only below WORK: settings, the store, partial and temporary files.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_CACHE_HOME="$WORK/home/cache" \
    XDG_DATA_HOME="$WORK/home/data" TMPDIR="$WORK/tmp"
LUMIO=("$CLI" -q -f 3 -o "$WORK/out")

# run <name> <files...> -- <command...>: prints "name wall cpu peakKiB serverCpu" after checking
# that every named file in WORK/out equals its source in WORK/www.
run() {
    local name=$1
    shift
    local files=()
    while [ "$1" != "--" ]; do files+=("$1"); shift; done
    shift
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    local ticks_before
    ticks_before=$(server_ticks)
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" > "$WORK/stdout" 2> "$WORK/stderr" || {
        echo "$name failed:" >&2; cat "$WORK/stderr" >&2; return 1; }
    local ticks_after
    ticks_after=$(server_ticks)
    for file in "${files[@]}"; do
        cmp -s "$WORK/out/$file" "$WORK/www/$file" ||
            { echo "$name: $file differs from the source" >&2; return 1; }
    done
    local wall user sys peak
    read -r wall user sys peak < "$WORK/time"
    echo "$name $wall $(awk "BEGIN { print $user + $sys }") $peak" \
        "$(awk "BEGIN { print ($ticks_after - $ticks_before) / $(getconf CLK_TCK) }")"
}

# median <column> <name>: the median of a column of WORK/results over the rows of one tool.
median() {
    awk -v name="$2" -v col="$1" '$1 == name { print $col }' "$WORK/results" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# each <column> <name>: every run's figure of one tool, in the order of the runs.
each() { awk -v name="$2" -v col="$1" '$1 == name { printf "%s%s", sep, $col; sep = " " }' "$WORK/results"; }

QUEUE_FILES=()
for i in $(seq 10); do QUEUE_FILES+=("q$i.mp4"); done

part_a() {
    echo "(a) 10 files of 64 MiB, two at a time; $RUNS runs alternating; load $(cut -d' ' -f1-3 /proc/loadavg)"
    : > "$WORK/results"
    run warmup "${QUEUE_FILES[@]}" -- "${LUMIO[@]}" -j 2 -i "$WORK/list" > /dev/null
    for _ in $(seq "$RUNS"); do
        run lumio "${QUEUE_FILES[@]}" -- "${LUMIO[@]}" -j 2 -i "$WORK/list" >> "$WORK/results"
        run aria2c "${QUEUE_FILES[@]}" -- aria2c -q -j 2 -x 5 -d "$WORK/out" -i "$WORK/list" \
            >> "$WORK/results"
        run aria2c-k1M "${QUEUE_FILES[@]}" -- aria2c -q -j 2 -x 5 -k 1M -d "$WORK/out" \
            -i "$WORK/list" >> "$WORK/results"
    done
    printf "%-11s %8s %8s %9s %12s %14s\n" tool wall_s cpu_s peak_MiB nginx_cpu_s tool+nginx_s
    for name in lumio aria2c aria2c-k1M; do
        local cpu nginx
        cpu=$(median 3 "$name")
        nginx=$(median 5 "$name")
        printf "%-11s %8.2f %8.2f %9.1f %12.2f %14.2f\n" "$name" "$(median 2 "$name")" "$cpu" \
            "$(awk "BEGIN { print $(median 4 "$name") / 1024 }")" "$nginx" \
            "$(awk "BEGIN { print $cpu + $nginx }")"
    done
    for name in lumio aria2c aria2c-k1M; do
        echo "  $name wall: $(each 2 "$name"); cpu: $(each 3 "$name"); nginx: $(each 5 "$name")"
    done
}

part_b() {
    local pairs=$((RUNS * 2 - 1))
    echo "(b) 512 MiB with and without the task store; $pairs pairs alternating; load $(cut -d' ' -f1-3 /proc/loadavg)"
    : > "$WORK/results"
    : > "$WORK/blocker"  # a regular file: no folder can be made below it
    run warmup large.mp4 -- "${LUMIO[@]}" "$URL/large.mp4" > /dev/null
    for _ in $(seq "$pairs"); do
        run store large.mp4 -- "${LUMIO[@]}" "$URL/large.mp4" >> "$WORK/results"
        XDG_DATA_HOME="$WORK/blocker/data" run no-store large.mp4 -- "${LUMIO[@]}" "$URL/large.mp4" \
            >> "$WORK/results"
    done
    paste <(awk '$1 == "store" { print $3 }' "$WORK/results") \
        <(awk '$1 == "no-store" { print $3 }' "$WORK/results") |
        awk '{ print "ratio", 0, $1 / $2 }' >> "$WORK/results"
    printf "%-9s %8s %8s %12s\n" run wall_s cpu_s nginx_cpu_s
    for name in store no-store; do
        printf "%-9s %8.2f %8.2f %12.2f\n" "$name" "$(median 2 "$name")" "$(median 3 "$name")" \
            "$(median 5 "$name")"
    done
    echo "  CPU ratio store / no-store, pair by pair: median $(median 3 ratio) ($(each 3 ratio))"
    for name in store no-store; do echo "  $name cpu: $(each 3 "$name")"; done
}

part_c() {
    echo "(c) 64 MiB with --limit-rate 8M (8 s at the rate); $RUNS runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
    : > "$WORK/results"
    for _ in $(seq "$RUNS"); do
        run limited q1.mp4 -- "${LUMIO[@]}" --limit-rate 8M "$URL/q1.mp4" >> "$WORK/results"
    done
    printf "%-8s %14s %12s %8s\n" run wall_s_median MiB_per_s cpu_s
    local wall
    wall=$(median 2 limited)
    printf "%-8s %14.2f %12.2f %8.2f\n" limited "$wall" "$(awk "BEGIN { print 64 / $wall }")" \
        "$(median 3 limited)"
    echo "  wall: $(each 2 limited)"
}

for part in $(echo "$PARTS" | grep -o .); do
    "part_$part"
    echo
done
