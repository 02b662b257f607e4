#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, but only those
# that are missing, so that a second run costs a dpkg query and nothing else.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libsodium-dev libssl-dev openssl libsqlite3-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  qt6-base-dev qt6-svg-dev qt6-multimedia-dev libgl-dev xvfb xauth dbus-daemon
  nginx-light tinyproxy python3 curl
  desktop-file-utils appstream man-db groff-base lintian dpkg-dev file librsvg2-bin
)
if [[ "${1:-}" == "--bench" ]]; then
  PACKAGES+=(aria2 axel hyperfine time)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
