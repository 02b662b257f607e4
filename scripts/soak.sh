#!/usr/bin/env bash
# Soak run of both faces against the demo site on 127.0.0.1 (docs/development.md, Soak). Not
# part of scripts/test.sh: it takes minutes and its figures are read by a person.
#
#   1. The window program `lumio` runs on the Qt offscreen platform with the test hook
#      LUMIO_START_HANDED_URL=1; each task is a second start `lumio URL`, which hands the
#      address to the running window, and that starts it. Each task downloads a watch page's
#      clip and converts it to AVI; the script waits for the AVI file and removes it.
#   2. Short tasks through the console: one `lumio-cli` process each, alternately saving the
#      clip as it is and converting it to MP3.
#
# Every SOAK_EVERY tasks it prints, from /proc/PID: the window's resident memory (VmRSS), open
# descriptors, threads and memory mappings, sampled with the window idle (no pop-up left on
# screen); for the console, the largest peak resident memory, descriptors and threads of the
# last processes and what they left behind (processes, files in the temporary download and
# data folders); for both, the demo site's own figures.
# It ends with the verdict: after the first SOAK_EVERY tasks the window's memory grows less
# than 2 MiB, and its descriptors and threads are back at their idle counts.
#
# Usage: scripts/soak.sh [BIN_DIR]   (default build/bin: lumio, lumio-cli, lumio-demo-site)
#   SOAK_WINDOW_TASKS   tasks through the window (default 200)
#   SOAK_CONSOLE_TASKS  tasks through the console (default 1000)
#   SOAK_EVERY          tasks between two reports (default 20)
#   SOAK_TASK_SECONDS   longest wait for one task (default 60)
# Everything (settings, temporary folders, the instance socket, outputs) lives in a folder of
# its own that is removed at the end; the user's settings and windows are never touched.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
window_tasks=${SOAK_WINDOW_TASKS:-200}
console_tasks=${SOAK_CONSOLE_TASKS:-1000}
every=${SOAK_EVERY:-20}
task_seconds=${SOAK_TASK_SECONDS:-60}

for program in lumio lumio-cli lumio-demo-site; do
  [[ -x $bin/$program ]] || { echo "soak: $bin/$program is missing (build it first)" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "soak: the ffmpeg command line is missing" >&2; exit 2; }

work=$(mktemp -d)
server=""
window=""

stop() {
  for pid in $window $server; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

out="$work/out"
mkdir -p "$work/site" "$work/config" "$work/cache" "$work/data" "$work/runtime" "$out"
chmod 700 "$work/runtime"
# Settings, folders and the instance socket (in the runtime folder, named after the settings
# folder) of its own: the window and its hand-over starts find each other and nobody else.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY LUMIO_START_HANDED_URL
temp_download_folder="$XDG_CACHE_HOME/Lumio Software/YouTube"

# ---- /proc figures ---------------------------------------------------------------------------

# figures PID: "RSS_KIB FDS THREADS MAPPINGS" of a running process. The memory mappings show
# what the others miss, such as the stacks of ended threads that nobody joined.
figures() {
  local key value unit rss=0 threads=0 maps=0 line
  while read -r key value unit; do
    case $key in
      VmRSS:) rss=$value ;;
      Threads:) threads=$value ;;
    esac
  done <"/proc/$1/status"
  while read -r line; do maps=$((maps + 1)); done <"/proc/$1/maps"
  local fds=("/proc/$1/fd/"*)
  echo "$rss ${#fds[@]} $threads $maps"
}

# ---- the demo site ---------------------------------------------------------------------------

# One second of small H.264/AAC per site: the tasks are about the program, not the bytes.
for site in youtube dailymotion metacafe; do
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc=size=160x120:rate=15" \
    -f lavfi -i "sine=frequency=440:sample_rate=22050" -t 1 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -c:a aac -b:a 32k "$work/site/$site.mp4"
done
"$bin/lumio-demo-site" --media "$work/site" --rate 0 >"$work/announcement" &
server=$!
for _ in $(seq 100); do
  grep -q '^metacafe=' "$work/announcement" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "soak: the demo site did not start" >&2; exit 1; }
  sleep 0.1
done
pages=()
while IFS='=' read -r key value; do
  case $key in
    LUMIO_*) export "$key=$value" ;;
    youtube | dailymotion | metacafe) pages+=("$value") ;;
  esac
done <"$work/announcement"
((${#pages[@]} == 3)) || { echo "soak: the demo site did not announce its pages" >&2; exit 1; }

# ---- the window --------------------------------------------------------------------------------

# The settings the window starts with: the output folder, AVI (output format 9), no update
# check. The layout is the settings store's (docs/settings.md).
seed_window_settings() {
  local key='HKEY_CURRENT_USER\Software\Lumio Software\lumio'
  mkdir -p "$XDG_CONFIG_HOME/Lumio Software"
  printf '%s\n' 'REGEDIT4' '' "[$key\\SaveDirectory]" "\"Corvex Save Dir\"=\"$out\"" '' \
    "[$key\\QualityAndFormat]" '"Output Format"=dword:00000009' '' \
    "[$key\\Update]" '"Corvex Check Update"=dword:00000000' \
    >"$XDG_CONFIG_HOME/Lumio Software/settings.reg"
}

count_files() {
  local files=("$@")
  [[ -e ${files[0]} ]] && echo "${#files[@]}" || echo 0
}

# hand URL: a second start hands the address to the window and ends. A start that runs on
# (the window did not answer) is a fault of its own.
hand() {
  if ! timeout 20 "$bin/lumio" "$1" >/dev/null 2>&1; then
    echo "soak: the hand-over start of $1 did not end by itself" >&2
    exit 1
  fi
}

# window_task N: one task; waits for its AVI file (handing the address again when the window
# was still busy with the previous one and dropped it), then removes it.
window_task() {
  local url=${pages[$(($1 % 3))]} waited=0
  hand "$url"
  while (($(count_files "$out"/*.avi) == 0)); do
    sleep 0.1
    waited=$((waited + 1))
    if ((waited % 100 == 0)); then
      hand "$url"
    fi
    if ((waited > task_seconds * 10)); then
      echo "soak: window task $1 made no AVI file in ${task_seconds}s" >&2
      exit 1
    fi
    kill -0 "$window" 2>/dev/null || { echo "soak: the window ended during task $1" >&2; exit 1; }
  done
  # The file is complete once the converter has renamed it; the window goes idle right after.
  while (($(count_files "$out"/*.lm\#) > 0)); do sleep 0.05; done
  rm -f "$out"/*.avi
}

report_header() {
  printf '%-8s %6s %10s %5s %7s %5s   %s\n' "$1" tasks "RSS KiB" fds threads maps \
    "demo site RSS KiB/fds/threads"
}

report() {
  local name=$1 tasks=$2 pid=$3
  read -r rss fds threads maps < <(figures "$pid")
  read -r site_rss site_fds site_threads _ < <(figures "$server")
  printf '%-8s %6d %10d %5d %7d %5d   %d/%d/%d\n' "$name" "$tasks" "$rss" "$fds" "$threads" \
    "$maps" "$site_rss" "$site_fds" "$site_threads"
}

# The window counts as idle once the pop-up of its last success has gone: one second of
# sliding in, five shown, half a second sliding out. Tasks come faster than that, so up to a
# score of pop-ups (each with its window and backing store) are on screen while they run.
settle_seconds=8
settle_window() { sleep "$settle_seconds"; }

verdict=0
if ((window_tasks > 0)); then
  seed_window_settings
  LUMIO_START_HANDED_URL=1 "$bin/lumio" >"$work/window.log" 2>&1 &
  window=$!
  for _ in $(seq 200); do
    [[ -n $(find "$XDG_RUNTIME_DIR" -type s -print -quit) ]] && break
    kill -0 "$window" 2>/dev/null || { echo "soak: the window did not start" >&2; exit 1; }
    sleep 0.1
  done
  settle_window
  echo "Window: $window_tasks download-and-convert tasks (AVI), offscreen platform"
  report_header window
  read -r idle_rss idle_fds idle_threads _ < <(figures "$window")
  report idle 0 "$window"
  started=$SECONDS
  first_rss=""
  for ((task = 1; task <= window_tasks; task++)); do
    window_task "$task"
    if ((task % every == 0 || task == window_tasks)); then
      settle_window
      report window "$task" "$window"
      read -r rss fds threads _ < <(figures "$window")
      [[ -n $first_rss ]] || first_rss=$rss
    fi
  done
  settled=$(((window_tasks + every - 1) / every * settle_seconds))
  echo "Window: $window_tasks tasks in $((SECONDS - started - settled)) s (without the settling)"
  growth=$((rss - first_rss))
  echo "Window memory after the first $every tasks: grew $growth KiB (goal: < 2048 KiB)"
  echo "Window idle descriptors/threads: $idle_fds/$idle_threads before, $fds/$threads after"
  if ((growth >= 2048 || fds != idle_fds || threads != idle_threads)); then
    echo "Window: GOAL MISSED"
    verdict=1
  else
    echo "Window: goal met"
  fi
  # SIGTERM closes the window without asking, as at the end of a desktop session.
  kill -TERM "$window"
  for _ in $(seq 300); do
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$window" 2>/dev/null; then
    echo "Window: still running 30 s after SIGTERM (FAULT); killed"
    kill -KILL "$window"
    verdict=1
  fi
  wait "$window" || true
  window=""
fi

# ---- the console --------------------------------------------------------------------------------

# console_task N: one lumio-cli process; its peak figures (resident memory from the kernel's
# account, descriptors and threads as sampled while it ran) go to $work/peaks.
console_task() {
  local url=${pages[$(($1 % 3))]} format=$((($1 % 2) * 12))
  /usr/bin/time -f '%M' -o "$work/hwm" "$bin/lumio-cli" -q -o "$out" -f "$format" "$url" \
    >/dev/null 2>"$work/cli.err" &
  local pid=$! child peak_fds=0 peak_threads=0
  while kill -0 "$pid" 2>/dev/null; do
    child=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null || true)
    if [[ -n $child && -r /proc/${child%% *}/status ]]; then
      read -r _ fds threads _ < <(figures "${child%% *}" 2>/dev/null || echo "0 0 0 0")
      ((fds > peak_fds)) && peak_fds=$fds
      ((threads > peak_threads)) && peak_threads=$threads
    fi
    sleep 0.02
  done
  if ! wait "$pid"; then
    echo "soak: console task $1 ($url, format $format) failed:" >&2
    cat "$work/cli.err" >&2
    exit 1
  fi
  echo "$(cat "$work/hwm") $peak_fds $peak_threads" >>"$work/peaks"
  rm -f "$out"/*
}

if ((console_tasks > 0)); then
  echo
  echo "Console: $console_tasks tasks (saved as they are, or converted to MP3), one lumio-cli each"
  printf '%-8s %6s %14s %9s %12s %9s %10s   %s\n' console tasks "peak RSS KiB" "peak fds" \
    "peak threads" "left: cli" "left: temp" "demo site RSS KiB/fds/threads"
  started=$SECONDS
  for ((task = 1; task <= console_tasks; task++)); do
    console_task "$task"
    if ((task % every == 0 || task == console_tasks)); then
      read -r hwm peak_fds peak_threads < <(sort -n "$work/peaks" | awk '
        { if ($1 > m) m = $1; if ($2 > f) f = $2; if ($3 > t) t = $3 } END { print m, f, t }')
      : >"$work/peaks"
      left_cli=$(pgrep -c -f "^$bin/lumio-cli" || true)
      left_temp=$({ find "$temp_download_folder" "$XDG_DATA_HOME" -type f 2>/dev/null || true; } | wc -l)
      read -r site_rss site_fds site_threads _ < <(figures "$server")
      printf '%-8s %6d %14d %9d %12d %9d %10d   %d/%d/%d\n' console "$task" "$hwm" \
        "$peak_fds" "$peak_threads" "$left_cli" "$left_temp" "$site_rss" "$site_fds" \
        "$site_threads"
    fi
  done
  echo "Console: $console_tasks tasks in $((SECONDS - started)) s"
fi
exit "$verdict"
