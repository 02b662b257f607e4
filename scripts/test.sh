#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test twice: in the release build and in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests once more
# under ThreadSanitizer; the release build also passes the desktop and Debian package checks.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
status=0

scripts/build.sh build
(cd build && ctest --output-on-failure -j"$jobs") || status=1
scripts/check-desktop.sh build || status=1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIO_SANITIZE=ON -DLUMIO_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j"$jobs") || status=1

# ThreadSanitizer over the tests whose code runs on several threads. Only those targets are
# built: the tree is slow to compile and the single-threaded parsers gain nothing from it.
export TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
# The Qt widget tests stay out: Qt's libraries come without the instrumentation, their
# futex locks and unseen frees leave ThreadSanitizer reporting stale memory of Qt's as ours.
# The window's threading runs here all the same: the window logic (ui) drives the services
# from its helper thread, and the Qt face only posts to the GUI thread and waits on a
# condition variable of ours.
tsan_labels=(platform core net peek download convert engine ui)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIO_SANITIZE=thread \
  -DLUMIO_BENCH=OFF >/dev/null
cmake --build build-tsan --target "${tsan_labels[@]/#/test_}"
(cd build-tsan && ctest --output-on-failure -j"$jobs" -L "^($(IFS='|'; echo "${tsan_labels[*]}"))\$") || status=1

if ((status != 0)); then
  echo "TESTS FAILED" >&2
fi
exit "$status"
