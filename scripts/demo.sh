#!/usr/bin/env bash
# Shows the main job on any machine: lumio-demo-site plays the three video sites on 127.0.0.1
# and the program is pointed at it through the site host variables, with settings and
# temporary files of its own (the user's settings are never read or written).
#
# Usage: scripts/demo.sh [BIN_DIR]   (default: build/bin; scripts/run.sh --demo builds it)
# With a display and BIN_DIR/lumio, the window opens with the first demo address filled in;
# otherwise lumio-cli saves one video as it is and converts one to MP3 and one to AVI.
#
#   LUMIO_DEMO_DIR   where the files land (default ~/Lumio-demo)
#   LUMIO_DEMO_RATE  bytes per second of each media connection (default 65536; 0: no limit)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
demo=${LUMIO_DEMO_DIR:-$HOME/Lumio-demo}
rate=${LUMIO_DEMO_RATE:-65536}
seconds=6

server=""
child=""
work=""

stop() {
  if [[ -n $child ]]; then
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  if [[ -n $server ]]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    echo "The demo site has stopped."
  fi
  if [[ -n $work ]]; then
    rm -rf "$work"
  fi
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a program in the background and waits for it, so that a signal to this script is
# handled at once (the EXIT trap stops the program) instead of after the program ends. The
# program is tied to this script: killed outright (no trap runs then), the script still takes
# it along.
run() {
  "$bin/lumio-demo-tie" "$$" "$@" &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}

# make_clip NAME VIDEO_SOURCE TONE_HZ: a few seconds of H.264/AAC at a steady 1 Mbit/s, made
# once; written under a temporary name so an interrupted run leaves no half clip.
make_clip() {
  local target="$demo/.site/$1.mp4"
  [[ -s $target ]] && return 0
  run ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "$2=size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=$3:sample_rate=44100" -t "$seconds" -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -b:v 1000k -minrate 1000k -maxrate 1000k -bufsize 500k -x264-params nal-hrd=cbr \
    -c:a aac -b:a 128k -movflags +faststart "$target.part.mp4"
  mv -f "$target.part.mp4" "$target"
}

# Starts lumio-demo-site and takes the host variables and the page addresses it announces.
start_site() {
  local announcement="$work/site"
  "$bin/lumio-demo-site" --media "$demo/.site" --rate "$rate" >"$announcement" &
  server=$!
  for _ in $(seq 100); do
    grep -q '^metacafe=' "$announcement" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { server=""; echo "The demo site did not start." >&2; exit 1; }
    sleep 0.1
  done
  local key value
  while IFS='=' read -r key value; do
    case $key in
      LUMIO_*) export "$key=$value" ;;
      youtube) youtube=$value ;;
      dailymotion) dailymotion=$value ;;
      metacafe) metacafe=$value ;;
    esac
  done <"$announcement"
  [[ -n ${metacafe:-} ]] || { echo "The demo site did not start." >&2; exit 1; }
  echo "Demo site on 127.0.0.1 (${LUMIO_YOUTUBE_HOST}), media at $rate bytes/s per connection:"
  echo "  YouTube      $youtube"
  echo "  DailyMotion  $dailymotion"
  echo "  MetaCafe     $metacafe"
}

# A settings store for the window: the demo folder as save directory, no update check.
seed_window_settings() {
  local folder="$XDG_CONFIG_HOME/Lumio Software"
  local key='HKEY_CURRENT_USER\Software\Lumio Software\lumio'
  local quoted=${demo//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  (
    umask 077
    mkdir -p "$folder"
    printf '%s\n' 'REGEDIT4' '' "[$key\\SaveDirectory]" "\"Corvex Save Dir\"=\"$quoted\"" '' \
      "[$key\\Update]" '"Corvex Check Update"=dword:00000000' >"$folder/settings.reg"
  )
}

# save URL FORMAT TEXT: one START as the console does it; prints the finished file's path.
save() {
  echo
  echo "$3: $1"
  run "$bin/lumio-cli" -o "$demo" -f "$2" "$1" >"$work/saved"
  tail -n 1 "$work/saved"
}

mkdir -p "$demo/.site" "$demo/.config" "$demo/.cache"
demo=$(cd "$demo" && pwd)
# In the demo folder: a script killed outright leaves nothing elsewhere.
work=$(mktemp -d "$demo/.work.XXXXXX")
export XDG_CONFIG_HOME="$demo/.config" XDG_CACHE_HOME="$demo/.cache" XDG_DATA_HOME="$demo/.local/share"

echo "Lumio demo: files land in $demo"
make_clip youtube testsrc2 440
make_clip dailymotion smptehdbars 550
make_clip metacafe mandelbrot 660
start_site

if [[ -x $bin/lumio && ( -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ) ]]; then
  seed_window_settings
  echo
  echo "The window opens with the YouTube demo page filled in: press START."
  echo "The other two pages above work as well. Close the window to end the demo."
  # The demo's settings folder makes the window a program of its own: a window of yours that
  # is already open neither takes the demo's address nor hands over its own settings.
  run "$bin/lumio" "$youtube"
  exit 0
fi

save "$youtube" 0 "YouTube page, saved as it is"
save "$dailymotion" 12 "DailyMotion page, converted to MP3"
save "$metacafe" 9 "MetaCafe page, converted to AVI"
echo
echo "Done: the three files are in $demo"
