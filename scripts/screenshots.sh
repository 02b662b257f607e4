#!/usr/bin/env bash
# Pictures of the window after a finished download, in English and in Deutsch, made under a
# virtual X server against the test site server: docs/screenshot-en.png, docs/screenshot-de.png;
# then Preferences, the pop-up, the update notice and the exit wait window; then the list of
# downloads and the history (docs/task-list-*.png, docs/history-*.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target lumio_screenshot lumio_dialog_shots lumio_task_list_shots
dialogs=$(mktemp -d)
trap 'rm -rf "$dialogs"' EXIT
shoot() {
  xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" build/bin/lumio_screenshot "$1" "$2" "$dialogs"
}
shoot docs/screenshot-en.png English
shoot docs/screenshot-de.png Deutsch
LUMIO_SHOT_THEME=system shoot docs/screenshot-system-light.png English
LUMIO_SHOT_THEME=dark shoot docs/screenshot-system-dark.png English
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x1600x24 -dpi 96" \
  build/bin/lumio_screenshot docs/screenshot-hidpi.png English
# Of the dialogs shot in each language, the stream picker goes into the docs.
cp "$dialogs/stream-picker-English.png" docs/stream-picker-en.png
cp "$dialogs/stream-picker-Deutsch.png" docs/stream-picker-de.png
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" build/bin/lumio_dialog_shots docs
for language in English Deutsch; do
  xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" build/bin/lumio_task_list_shots docs "$language"
done
echo "written: docs/screenshot-en.png docs/screenshot-de.png, docs/stream-picker-{en,de}.png, docs/task-list-*.png, docs/history-*.png and the dialogs' pictures in docs/"
