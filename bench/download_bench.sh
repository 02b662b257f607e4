#!/usr/bin/env bash
# Downloads the same files from a local nginx with the downloading job and with curl,
# aria2c (-x5 -s5 -k1M) and axel (-n 5), checks every output by hash and prints a table:
#   (a) a large file unthrottled, written to tmpfs: wall time, CPU time (user+sys), peak memory,
#       and the CPU time nginx spent serving it (on loopback the kernel's TCP work lands on
#       either side, so the sum of the two is the fair figure);
#   (b) a smaller file from a location with "limit_rate 4m": wall time and throughput.
# Needs nginx, curl, aria2c, axel and GNU time (scripts/deps.sh --bench) and a built
# bench_download_fetch (default build/bin). Everything listens on 127.0.0.1 only.
#
# With --https nginx speaks TLS with a certificate of a CA made here by the openssl command
# line, and every tool verifies against that CA (the job through SSL_CERT_FILE); axel, which
# cannot be pointed at a CA, and part (b) are left out.
#
#   bench/download_bench.sh [--https] [bin dir] [large MiB] [small MiB]
set -euo pipefail

HTTPS=0
if [ "${1:-}" = "--https" ]; then
    HTTPS=1
    shift
fi
BIN_DIR=${1:-build/bin}
LARGE_MIB=${2:-512}
SMALL_MIB=${3:-64}
FETCH="$BIN_DIR/bench_download_fetch"
[ -x "$FETCH" ] || { echo "missing $FETCH (build the target bench_download_fetch)" >&2; exit 2; }
for tool in nginx curl aria2c axel openssl /usr/bin/time sha256sum python3; do
    command -v "$tool" >/dev/null || [ -x "$tool" ] || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool" >&2; exit 2; }
done
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

WORK=$(mktemp -d /dev/shm/lumio-bench.XXXXXX)
NGINX_PID=""
cleanup() {
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/out"
head -c "$((LARGE_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/large.mp4"
head -c "$((SMALL_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/small.mp4"
LARGE_SUM=$(sha256sum < "$WORK/www/large.mp4" | cut -d' ' -f1)
SMALL_SUM=$(sha256sum < "$WORK/www/small.mp4" | cut -d' ' -f1)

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
    CA_ARGS_CURL=(--cacert "$WORK/ca/ca.pem")
    CA_ARGS_ARIA=(--ca-certificate="$WORK/ca/ca.pem")
    export SSL_CERT_FILE="$WORK/ca/ca.pem"
fi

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
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/cb; proxy_temp_path $WORK/nginx/px;
  fastcgi_temp_path $WORK/nginx/fc; uwsgi_temp_path $WORK/nginx/uw; scgi_temp_path $WORK/nginx/sc;
  server {
    listen 127.0.0.1:$PORT$LISTEN_TLS;
    root $WORK/www;
    location /slow/ { alias $WORK/www/; limit_rate 4m; }
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 100); do curl -s "${CA_ARGS_CURL[@]}" -o /dev/null "$SCHEME://127.0.0.1:$PORT/" && break; sleep 0.05; done

WORKER_PID=$(pgrep -P "$NGINX_PID" | head -1)
server_ticks() { awk '{ print $14 + $15 }' "/proc/$WORKER_PID/stat"; }

# run <name> <expected sum> <output file> <command...>: prints "name wall cpu peakKiB serverCpu"
run() {
    local name=$1 sum=$2 out=$3
    shift 3
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    local ticks_before
    ticks_before=$(server_ticks)
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" > "$WORK/stdout" 2> "$WORK/stderr" || {
        echo "$name failed:" >&2; cat "$WORK/stderr" >&2; return 1; }
    [ "$out" = "@fetch" ] && out=$(cut -f1 "$WORK/stdout")
    local got
    got=$(sha256sum < "$out" | cut -d' ' -f1)
    [ "$got" = "$sum" ] || { echo "$name: output differs from the source" >&2; return 1; }
    read -r wall user sys peak < "$WORK/time"
    local server
    server=$(awk "BEGIN { print ($(server_ticks) - $ticks_before) / $(getconf CLK_TCK) }")
    echo "$name $wall $(awk "BEGIN { print $user + $sys }") $peak $server"
}

tools() {  # <path> <sum> <file name>
    local url="$SCHEME://127.0.0.1:$PORT$1" sum=$2 file=$3
    run lumio "$sum" @fetch "$FETCH" "$url" "$WORK/out"
    run curl "$sum" "$WORK/out/$file" curl -s "${CA_ARGS_CURL[@]}" -o "$WORK/out/$file" "$url"
    run aria2c "$sum" "$WORK/out/$file" aria2c -q "${CA_ARGS_ARIA[@]}" -x5 -s5 -k1M \
        -d "$WORK/out" -o "$file" "$url"
    [ "$HTTPS" = 1 ] || run axel "$sum" "$WORK/out/$file" axel -q -n 5 -o "$WORK/out/$file" "$url"
}

echo "(a) ${LARGE_MIB} MiB unthrottled over $SCHEME to tmpfs"
printf "%-8s %8s %8s %10s %12s\n" tool wall_s cpu_s peak_MiB server_cpu_s
tools /large.mp4 "$LARGE_SUM" large.mp4 | while read -r name wall cpu peak server; do
    printf "%-8s %8.2f %8.2f %10.1f %12.2f\n" "$name" "$wall" "$cpu" \
        "$(awk "BEGIN { print $peak / 1024 }")" "$server"
done
[ "$HTTPS" = 1 ] && exit 0
echo
echo "(b) ${SMALL_MIB} MiB at limit_rate 4m per request"
printf "%-8s %8s %12s\n" tool wall_s MiB_per_s
tools /slow/small.mp4 "$SMALL_SUM" small.mp4 | while read -r name wall _ _ _; do
    printf "%-8s %8.2f %12.1f\n" "$name" "$wall" "$(awk "BEGIN { print $SMALL_MIB / $wall }")"
done
