#!/usr/bin/env bash
# Downloads the same files from a local nginx with the downloading job and with curl,
# aria2c (-x5 -s5 -k1M) and axel (-n 5), checks every output by hash and prints a table:
#   (a) a large file unthrottled, written to tmpfs: wall time, CPU time (user+sys), peak memory,
#       and the CPU time nginx spent serving it (on loopback the kernel's TCP work lands on
#       either side, so the sum of the two is the fair figure);
#   (b) a smaller file from a location with "limit_rate 4m": wall time and throughput.
# Every tool runs RUNS times (default 5), the tools taking turns run by run so that all of them
# meet the same load; each figure is the median, with the range of the runs beside it. The
# machine's load average is printed before and after.
# Needs nginx, curl, aria2c and axel (scripts/deps.sh --bench), python3 and a built
# bench_download_fetch (default build/bin). Everything listens on 127.0.0.1 only.
#
# With --https nginx speaks TLS with a certificate of a CA made here by the openssl command
# line, and every tool verifies against that CA (the job through SSL_CERT_FILE); axel, which
# cannot be pointed at a CA, and part (b) are left out. With TRUST=folder the CA is trusted as
# a system's store keeps it, in a folder of hashed names: for the job, SSL_CERT_DIR lists that
# folder before the system's own, with SSL_CERT_FILE unset, as on a system that trusts the CA;
# curl takes it with --capath (and reads its built-in bundle, as it does by default); aria2c
# still takes the file. Rows join the job's: the whole program
# (lumio-cli, built beside it) from an https watch page to the saved file, start-up included,
# and the same given the file's own https address (lumio-cli-direct, no page to fetch); (c)
# repeats everything for a file of 1 KiB, where only the fixed costs show.
# Over plain http a built lumio-cli joins too, given the media address itself.
#
#   [RUNS=5] [TRUST=file|folder] bench/download_bench.sh [--https] [bin dir] [large MiB] [small MiB]
set -euo pipefail

HTTPS=0
if [ "${1:-}" = "--https" ]; then
    HTTPS=1
    shift
fi
BIN_DIR=${1:-build/bin}
LARGE_MIB=${2:-512}
SMALL_MIB=${3:-64}
RUNS=${RUNS:-5}
FETCH="$BIN_DIR/bench_download_fetch"
CLI="$BIN_DIR/lumio-cli"
[ -x "$FETCH" ] || { echo "missing $FETCH (build the target bench_download_fetch)" >&2; exit 2; }
[ "$HTTPS" = 0 ] || [ -x "$CLI" ] || { echo "missing $CLI (build the target lumio-cli)" >&2; exit 2; }
for tool in nginx curl aria2c axel openssl sha256sum python3; do
    command -v "$tool" >/dev/null || [ -x "$tool" ] || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool" >&2; exit 2; }
done
. "$(dirname "$0")/bench_nginx.sh"

WORK=$(mktemp -d /dev/shm/lumio-bench.XXXXXX)
cleanup() {
    bench_nginx_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www" "$WORK/pages" "$WORK/nginx" "$WORK/out" "$WORK/xdg"
head -c "$((LARGE_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/large.mp4"
head -c "$((SMALL_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/small.mp4"
head -c 1024 /dev/urandom > "$WORK/www/tiny.mp4"
LARGE_SUM=$(sha256sum < "$WORK/www/large.mp4" | cut -d' ' -f1)
SMALL_SUM=$(sha256sum < "$WORK/www/small.mp4" | cut -d' ' -f1)
TINY_SUM=$(sha256sum < "$WORK/www/tiny.mp4" | cut -d' ' -f1)

SCHEME=http
LISTEN_TLS=""
CA_ARGS_CURL=()
CA_ARGS_ARIA=()
if [ "$HTTPS" = 1 ]; then
    mkdir -p "$WORK/ca"
    (
        cd "$WORK/ca"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
            -subj /CN=bench-ca -keyout ca.key -out ca.pem
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
            -keyout server.key -out server.csr
        echo "subjectAltName=IP:127.0.0.1" > server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.pem
    ) > "$WORK/ca/openssl.log" 2>&1
    SCHEME=https
    LISTEN_TLS=" ssl; ssl_certificate $WORK/ca/server.pem; ssl_certificate_key $WORK/ca/server.key"
    CA_ARGS_ARIA=(--ca-certificate="$WORK/ca/ca.pem")
    if [ "${TRUST:-file}" = folder ]; then
        mkdir -p "$WORK/ca/trusted" && cp "$WORK/ca/ca.pem" "$WORK/ca/trusted/"
        openssl rehash "$WORK/ca/trusted"
        CA_ARGS_CURL=(--capath "$WORK/ca/trusted")
        unset SSL_CERT_FILE
        system_certs="$(openssl version -d | sed -n 's/^OPENSSLDIR: "\(.*\)"$/\1/p')/certs"
        export SSL_CERT_DIR="$WORK/ca/trusted:$system_certs"
    else
        CA_ARGS_CURL=(--cacert "$WORK/ca/ca.pem")
        export SSL_CERT_FILE="$WORK/ca/ca.pem"
    fi
fi

# A YouTube watch page per file, /watch?v=<file>, gzip-compressed as the sites send their pages;
# the program finds the site at this server through LUMIO_YOUTUBE_HOST.
for file in large tiny; do
    python3 - "$SCHEME://127.0.0.1:$PORT/$file.mp4" > "$WORK/pages/$file.html" <<'PAGE'
import sys, urllib.parse
q = lambda text: urllib.parse.quote(text, safe="")
stream = ("url=" + q(sys.argv[1]) + "&quality=medium&fallback_host=cache.example&type=" +
          q("video/mp4") + "&itag=18")
print('<!DOCTYPE html>\n<html><head>\n<meta name="title" content="Bench Clip">\n'
      '<meta name="description" content="a video">\n</head><body>\n'
      '<embed type="application/x-shockwave-flash" flashvars="fexp=1&amp;'
      'url_encoded_fmt_stream_map=' + q(stream) + '&amp;watermark=none">\n</body></html>')
PAGE
    gzip -kf "$WORK/pages/$file.html"
done
# Every tool with settings and caches of this run only; lumio-cli finds the site at this server
# (the timer sets NAME=value words before a command in its environment, so no env program's
# start is counted)
export XDG_CONFIG_HOME="$WORK/xdg/config" XDG_CACHE_HOME="$WORK/xdg/cache" \
    XDG_DATA_HOME="$WORK/xdg/data" XDG_RUNTIME_DIR="$WORK/xdg" HOME="$WORK/xdg"
CLI_RUN=(LUMIO_YOUTUBE_HOST="127.0.0.1:$PORT" "$CLI" -q -f 0 -o)
# a media address as it is: this server is no site then
CLI_MEDIA_RUN=("$CLI" -q -f 0 -o)

bench_nginx_start "$WORK" "  types { video/mp4 mp4; text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$PORT$LISTEN_TLS;
    root $WORK/www;
    location /slow/ { alias $WORK/www/; limit_rate 4m; }
    location = /watch {
      default_type text/html; gzip_static always; root $WORK/pages; try_files /\$arg_v.html =404;
    }
  }"

# run <name> <expected sum> <output file> <command...>: prints "name wall cpu peakKiB serverCpu"
run() {
    local name=$1 sum=$2 out=$3
    shift 3
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    local ticks_before
    ticks_before=$(server_ticks)
    python3 - "$WORK/time" "$WORK/stdout" "$WORK/stderr" "$@" <<'TIMER' || {
import os, re, subprocess, sys, time
# wall, user and system seconds and peak KiB of the command, to the microsecond
command, environment = sys.argv[4:], dict(os.environ)
while re.match(r"[A-Z_][A-Z0-9_]*=", command[0]):
    name, value = command.pop(0).split("=", 1)
    environment[name] = value
with open(sys.argv[2], "wb") as out, open(sys.argv[3], "wb") as err:
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=out, stderr=err, env=environment)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
with open(sys.argv[1], "w") as figures:
    figures.write("%.4f %.4f %.4f %d\n" % (wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
TIMER
        echo "$name failed:" >&2; cat "$WORK/stderr" >&2; return 1; }
    [ "$out" = "@printed" ] && out=$(tail -n 1 "$WORK/stdout" | cut -f1)
    local got
    got=$(sha256sum < "$out" | cut -d' ' -f1)
    [ "$got" = "$sum" ] || { echo "$name: output differs from the source" >&2; return 1; }
    read -r wall user sys peak < "$WORK/time"
    local server
    server=$(awk "BEGIN { print ($(server_ticks) - $ticks_before) / $(getconf CLK_TCK) }")
    echo "$name $wall $(awk "BEGIN { print $user + $sys }") $peak $server"
}

# One run of every tool, in turn: prints "name wall cpu peakKiB serverCpu" lines.
tools() {  # <path> <sum> <file name>
    local url="$SCHEME://127.0.0.1:$PORT$1" sum=$2 file=$3
    if [ "$HTTPS" = 1 ]; then
        run lumio-cli "$sum" @printed "${CLI_RUN[@]}" "$WORK/out" \
            "$SCHEME://127.0.0.1:$PORT/watch?v=${file%.mp4}"
        run lumio-cli-direct "$sum" @printed "${CLI_MEDIA_RUN[@]}" "$WORK/out" "$url"
    elif [ -x "$CLI" ]; then
        run lumio-cli "$sum" @printed "${CLI_MEDIA_RUN[@]}" "$WORK/out" "$url"
    fi
    run lumio "$sum" @printed "$FETCH" "$url" "$WORK/out"
    run curl "$sum" "$WORK/out/$file" curl -s "${CA_ARGS_CURL[@]}" -o "$WORK/out/$file" "$url"
    run aria2c "$sum" "$WORK/out/$file" aria2c -q "${CA_ARGS_ARIA[@]}" -x5 -s5 -k1M \
        -d "$WORK/out" -o "$file" "$url"
    [ "$HTTPS" = 1 ] || run axel "$sum" "$WORK/out/$file" axel -q -n 5 -o "$WORK/out/$file" "$url"
}

# RUNS rounds of tools, then per tool and column: "name median(min-max) ..." for columns 2..5.
rounds() {  # <path> <sum> <file name>
    local round
    for round in $(seq "$RUNS"); do
        tools "$@"
    done > "$WORK/rounds"
    python3 - "$WORK/rounds" <<'MEDIANS'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, *figures = line.split()
    rows.setdefault(name, []).append([float(f) for f in figures])
for name, runs in rows.items():
    columns = list(zip(*runs))
    print(name, *("%g %g %g" % (statistics.median(c), min(c), max(c)) for c in columns))
MEDIANS
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

table_a() {  # <title> <path> <sum> <file name>
    echo "$1"
    printf "%-16s %-20s %-20s %8s %16s\n" tool "wall s (range)" "CPU s (range)" peak_MiB nginx_cpu_s
    rounds "$2" "$3" "$4" | while read -r name w w0 w1 c c0 c1 p _ _ n _ _; do
        printf "%-16s %-20s %-20s %8.1f %16.3f\n" "$name" \
            "$(printf "%.3f (%.3f-%.3f)" "$w" "$w0" "$w1")" \
            "$(printf "%.3f (%.3f-%.3f)" "$c" "$c0" "$c1")" \
            "$(awk "BEGIN { print $p / 1024 }")" "$n"
    done
}

trust_note=""
[ "$HTTPS" = 1 ] && trust_note="; CA trusted as a ${TRUST:-file}"
echo "load average before: $(load); $RUNS runs per tool, taking turns; medians (min-max)$trust_note"
table_a "(a) ${LARGE_MIB} MiB unthrottled over $SCHEME to tmpfs" /large.mp4 "$LARGE_SUM" large.mp4
if [ "$HTTPS" = 1 ]; then
    echo
    table_a "(c) 1 KiB over $SCHEME to tmpfs: the fixed costs" /tiny.mp4 "$TINY_SUM" tiny.mp4
    echo "load average after: $(load)"
    exit 0
fi
echo
echo "(b) ${SMALL_MIB} MiB at limit_rate 4m per request"
printf "%-10s %-20s %12s\n" tool "wall s (range)" MiB_per_s
rounds /slow/small.mp4 "$SMALL_SUM" small.mp4 | while read -r name w w0 w1 _; do
    printf "%-10s %-20s %12.1f\n" "$name" "$(printf "%.2f (%.2f-%.2f)" "$w" "$w0" "$w1")" \
        "$(awk "BEGIN { print $SMALL_MIB / $w }")"
done
echo "load average after: $(load)"
