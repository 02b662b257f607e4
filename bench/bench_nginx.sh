# Sourced by the benchmark scripts: an nginx of the run's own, its files below a work folder,
# on a free loopback port. Call bench_nginx_stop from the script's EXIT trap.

NGINX=$(command -v nginx || echo /usr/sbin/nginx)
NGINX_PID=""
WORKER_PID=""
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# bench_nginx_start <work folder> <directives of the http block>
# Writes <work folder>/nginx/nginx.conf (one worker, no access log, sendfile, every temporary
# path below the folder) around the script's own directives, starts nginx and waits until the
# port takes connections.
bench_nginx_start() {
    local work=$1 directives=$2 user_line=""
    [ "$(id -u)" = 0 ] && user_line="user root;"
    mkdir -p "$work/nginx"
    cat > "$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
error_log $work/nginx/error.log warn;
pid $work/nginx/nginx.pid;
events { worker_connections 256; }
http {
  access_log off; sendfile on; tcp_nopush on;
  client_body_temp_path $work/nginx/cb; proxy_temp_path $work/nginx/px;
  fastcgi_temp_path $work/nginx/fc; uwsgi_temp_path $work/nginx/uw; scgi_temp_path $work/nginx/sc;
$directives
}
CONF
    "$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    NGINX_PID=$!
    for _ in $(seq 100); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT))" 2>/dev/null && break
        sleep 0.05
    done
    WORKER_PID=$(pgrep -P "$NGINX_PID" | head -1)
}

bench_nginx_stop() {
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
}

# The CPU ticks nginx's worker has spent so far (on loopback the kernel's TCP work lands there).
server_ticks() { awk '{ print $14 + $15 }' "/proc/$WORKER_PID/stat"; }
