#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program. Arguments go to the program.
# With --demo, or with no arguments and no display, it runs the demo (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
display=0
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  display=1
fi
if [[ $# -eq 1 && $1 == --demo ]] || (($# == 0 && display == 0)); then
  exec scripts/demo.sh build/bin
fi
if [[ -x build/bin/lumio ]] && ((display)); then
  exec build/bin/lumio "$@"
fi
if (($# == 0)); then
  exec build/bin/lumio-cli --help
fi
exec build/bin/lumio-cli "$@"
