#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
if [[ -x build/bin/lumio && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  exec build/bin/lumio "$@"
fi
if (($# == 0)); then
  exec build/bin/lumio-cli --help
fi
exec build/bin/lumio-cli "$@"
