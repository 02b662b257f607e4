#!/usr/bin/env bash
# Starts the window under a virtual X server with its own session bus and accessibility bus,
# and prints its AT-SPI tree before and while the options menu is open (what a screen reader
# finds). Usage: scripts/atspi-tree.sh [BIN_DIR] (default build/bin). Needs xvfb, dbus,
# at-spi2-core, python3-gi and gir1.2-atspi-2.0.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/bin}")
if [[ -z ${LUMIO_ATSPI_INNER:-} ]]; then
  export LUMIO_ATSPI_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$bin"
fi
home=$(mktemp -d)
trap 'kill "${app:-}" "${launcher:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/runtime QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
mkdir -m 700 "$XDG_RUNTIME_DIR"
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
sleep 1
"$bin/lumio" >"$home/lumio.log" 2>&1 &
app=$!
/usr/bin/python3 scripts/atspi_tree.py lumio dump press 'Options>>' dump
