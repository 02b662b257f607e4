#!/usr/bin/env bash
# Converting while downloading against its two parts, with lumio-cli and a local nginx.
# A 60 s 720p H.264+AAC clip made with `-movflags +faststart` (the index first, so it streams
# from its head) is served by nginx with byte ranges, 2 MiB/s in total over the program's five
# connections. The total is held by the program's own limit for all connections together
# (--limit-rate 2M, one token bucket): nginx's limit_rate counts per request and lets every new
# request send a second's worth at once, so the short requests of the in-order allocation
# would slip past a per-connection limit of 410k (5 x 410 KiB/s) that the long requests of a
# plain download keep to. For each output entry (9 AVI, 12 MP3) three figures, each the
# median of RUNS runs (default 3) taken in turns so that all meet the same load, with the
# range beside:
#   download  lumio-cli -f 0 URL     the download alone (entry 0 keeps the MP4 as it came)
#   convert   lumio-cli --convert    the conversion alone, of the finished file
#   overlap   lumio-cli -f N URL     download and conversion, the conversion reading the
#                                    download as it arrives
# (both downloads with --limit-rate 2M)
# and overlap / max(download, convert), the goal being at most 1.1. The machine's load
# average is printed before and after. Needs nginx, ffmpeg, python3 and lumio-cli (default
# build/bin). Everything listens on 127.0.0.1 only.
#
#   [RUNS=3] [SECONDS_OF_CLIP=60] bench/follow_convert_bench.sh [bin dir]
set -euo pipefail

BIN_DIR=${1:-build/bin}
RUNS=${RUNS:-3}
CLIP_SECONDS=${SECONDS_OF_CLIP:-60}
CLI="$BIN_DIR/lumio-cli"
[ -x "$CLI" ] || { echo "missing $CLI (build the target lumio-cli)" >&2; exit 2; }
for tool in nginx ffmpeg python3 curl; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool" >&2; exit 2; }
done
. "$(dirname "$0")/bench_nginx.sh"
CLI=$(realpath "$CLI")

WORK=$(mktemp -d /tmp/lumio-follow-bench.XXXXXX)
cleanup() {
    bench_nginx_stop
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/out" "$WORK/xdg"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$CLIP_SECONDS" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$CLIP_SECONDS" \
    -c:v libx264 -preset veryfast -b:v 2M -maxrate 2M -bufsize 4M -pix_fmt yuv420p \
    -c:a aac -b:a 128k -ac 2 -movflags +faststart "$WORK/www/clip.mp4"
CLIP_BYTES=$(stat -c %s "$WORK/www/clip.mp4")
echo "clip: ${CLIP_SECONDS} s 1280x720 H.264+AAC, faststart, $((CLIP_BYTES / 1024)) KiB"

bench_nginx_start "$WORK" "  types { video/mp4 mp4; }
  server {
    listen 127.0.0.1:$PORT;
    location /media/ { alias $WORK/www/; }
  }"
URL="http://127.0.0.1:$PORT/media/clip.mp4"

# lumio-cli with settings, caches and task store of this run only
CLI_RUN=(env XDG_CONFIG_HOME="$WORK/xdg/config" XDG_CACHE_HOME="$WORK/xdg/cache"
    XDG_DATA_HOME="$WORK/xdg/data" XDG_RUNTIME_DIR="$WORK/xdg" HOME="$WORK/xdg" "$CLI" -q)

# timed <output extension> <arguments...>: the wall time in seconds; fails without the output
timed() {
    local extension=$1
    shift
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    local start end
    start=$(date +%s.%N)
    "${CLI_RUN[@]}" -o "$WORK/out" "$@" > "$WORK/log" 2>&1 || { cat "$WORK/log" >&2; return 1; }
    end=$(date +%s.%N)
    ls "$WORK/out"/*"$extension" > /dev/null 2>&1 || { echo "no $extension made" >&2; return 1; }
    python3 -c "print(f'{$end - $start:.2f}')"
}

# summary <name> <figures...>: "name median (min-max)"
summary() {
    local name=$1
    shift
    python3 - "$name" "$@" <<'PY'
import statistics, sys
values = [float(v) for v in sys.argv[2:]]
print(f"{sys.argv[1]:<10} {statistics.median(values):7.2f} s  ({min(values):.2f}-{max(values):.2f})")
PY
}
median() { python3 -c 'import statistics,sys; print(statistics.median(float(v) for v in sys.argv[1:]))' "$@"; }

for entry in 9 12; do
    [ "$entry" = 9 ] && extension=.avi || extension=.mp3
    download=() convert=() overlap=()
    for run in $(seq "$RUNS"); do
        download+=("$(timed .mp4 --limit-rate 2M -f 0 "$URL")")
        convert+=("$(timed "$extension" -f "$entry" --convert "$WORK/www/clip.mp4")")
        overlap+=("$(timed "$extension" --limit-rate 2M -f "$entry" "$URL")")
    done
    echo "entry $entry ($extension), $RUNS runs:"
    summary download "${download[@]}"
    summary convert "${convert[@]}"
    summary overlap "${overlap[@]}"
    python3 - "$(median "${download[@]}")" "$(median "${convert[@]}")" "$(median "${overlap[@]}")" <<'PY'
import sys
download, convert, overlap = (float(v) for v in sys.argv[1:])
print(f"overlap / max(download, convert) = {overlap / max(download, convert):.2f}"
      f"   (overlap / (download + convert) = {overlap / (download + convert):.2f})")
PY
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
