#!/usr/bin/env bash
# Checks what a Linux desktop and Debian see of Lumio, on a built tree: the menu entry, the
# AppStream data, the manual pages, the installation layout, the bash completion and the
# Debian package, which is then unpacked and run from its own root.
# Usage: scripts/check-desktop.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
app_id=io.lumio.Lumio

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "ok:   $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Runs a validator; any output or a non-zero status is a failure.
quiet_check() {
  local what=$1 out
  shift
  if out=$("$@" 2>&1) && [[ -z $out ]]; then
    pass "$what"
  else
    fail "$what"
    echo "$out" >&2
  fi
}

# Only what man says on stderr counts; the formatted page goes away.
man_warnings() {
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" >/dev/null
}

cmake --build "$build" >"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
has_window=0
[[ -x $build/bin/lumio ]] && has_window=1

# --- the files as written ----------------------------------------------------------------
quiet_check "desktop-file-validate $app_id.desktop" desktop-file-validate "dist/$app_id.desktop"
if out=$(appstreamcli validate --no-net --no-color "$build/dist/$app_id.metainfo.xml" 2>&1); then
  pass "appstreamcli validate $app_id.metainfo.xml: ${out##*$'\n'}"
else
  fail "appstreamcli validate $app_id.metainfo.xml"
  echo "$out" >&2
fi
for page in dist/lumio.1 dist/lumio-cli.1; do
  quiet_check "groff -ww $page" groff -ww -t -man -z "$page"
  quiet_check "man --warnings $page" man_warnings "$page"
done

# --- cmake --install ---------------------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
  bin/lumio-cli lib/lumio/lumio-transcoder.so share/man/man1/lumio-cli.1.gz share/bash-completion/completions/lumio-cli
  share/lumio/Languages/English.ini share/lumio/Sounds share/lumio/Styles
  share/lumio/icons/lumio.svg share/doc/lumio/copyright share/doc/lumio/changelog.Debian.gz
)
if ((has_window)); then
  expected+=(
    bin/lumio share/man/man1/lumio.1.gz "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml" "share/icons/hicolor/scalable/apps/$app_id.svg"
  )
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  done
fi
missing=()
for path in "${expected[@]}"; do
  [[ -e $prefix/$path ]] || missing+=("$path")
done
if ((${#missing[@]} == 0)); then
  pass "cmake --install lays out ${#expected[@]} expected paths"
else
  fail "cmake --install is missing: ${missing[*]}"
fi
if ((has_window)); then
  quiet_check "desktop-file-validate (installed)" \
    desktop-file-validate "$prefix/share/applications/$app_id.desktop"
  if out=$(appstreamcli validate-tree --no-net --no-color "$prefix" 2>&1); then
    pass "appstreamcli validate-tree: ${out##*$'\n'}"
  else
    fail "appstreamcli validate-tree"
    echo "$out" >&2
  fi
fi

# The media libraries come with the transcoder module alone: no program loads them at start.
for program in "$prefix"/bin/*; do
  if media=$(ldd "$program" | grep -E 'lib(av|sw)[a-z]*\.so'); then
    fail "$(basename "$program") loads the media libraries at start: $media"
  else
    pass "$(basename "$program") starts without the media libraries"
  fi
done

# --- bash completion ---------------------------------------------------------------------
completion=$(
  # shellcheck disable=SC1090,SC1091
  source "$prefix/share/bash-completion/completions/lumio-cli"
  complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _lumio_cli
    printf '%s|' "${COMPREPLY[@]}"
    echo
  }
  mkdir -p "$work/comp/videos"
  touch "$work/comp/clip.mp4"
  complete_words lumio-cli -f ''
  complete_words lumio-cli --format 1
  complete_words lumio-cli -f 12
  complete_words lumio-cli -f ip
  complete_words lumio-cli --save-dir "$work/comp/"
  complete_words lumio-cli --convert "$work/comp/c"
  complete_words lumio-cli --pro
)
expected_completion="0 mp4|1 webm|2 flv|3 auto|4 mp4-original|5 iphone|6 ipod-touch|7 ipod-classic|8 psp|9 avi|10 wmv|11 flv-convert|12 mp3|
1 webm|10 wmv|11 flv-convert|12 mp3|
12|
iphone|ipod-touch|ipod-classic|
$work/comp/videos|
$work/comp/clip.mp4|
--proxy|--proxy-user|--proxy-password|"
if [[ $completion == "$expected_completion" ]]; then
  pass "bash completion: formats with names, directories for -o, files for --convert"
else
  fail "bash completion"
  diff <(echo "$expected_completion") <(echo "$completion") >&2 || true
fi

# --- the Debian package ------------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  cat "$work/cpack.log" >&2
deb=$(echo "$work"/package/lumio_*.deb)
if [[ -f $deb ]]; then
  pass "cpack -G DEB: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
else
  fail "cpack -G DEB made no package"
  exit 1
fi
depends=$(dpkg-deb -f "$deb" Depends)
needed=(libavcodec libavformat libsodium)
((has_window)) && needed+=(libqt6widgets6)
for library in "${needed[@]}"; do
  [[ $depends == *"$library"* ]] || fail "package does not depend on $library: $depends"
done
pass "package depends on: $depends"
if out=$(lintian --fail-on error "$deb" 2>&1); then
  pass "lintian: no error ($(grep -c '^W:' <<<"$out" || true) warnings, $(grep -c '^I:' <<<"$out" || true) notes)"
  grep '^[EW]:' <<<"$out" || true
else
  fail "lintian"
  echo "$out" >&2
fi

# --- the package run from its own root ---------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
export TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" "$work/elsewhere" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$work/elsewhere" # the data must be found from the executable, never from here
cli=$root/usr/bin/lumio-cli

version=$("$cli" --version)
if [[ $version == 1.6.0.742 ]]; then pass "lumio-cli --version: $version"; else fail "lumio-cli --version: $version"; fi

# The language texts come from <root>/usr/share/lumio: with German chosen, a refused address
# reads as the build tree's German, not as the built-in English.
refusal() { { "$1" -q 'http://example.invalid/nothing' 2>&1 || true; } | tail -n 1; }
english=$(refusal "$cli")
mkdir -p "$XDG_CONFIG_HOME/Lumio Software"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Lumio Software\\lumio\\Language]\n"Language Path"="/Deutsch.ini"\n' \
  >"$XDG_CONFIG_HOME/Lumio Software/settings.reg"
german=$(refusal "$cli")
if [[ $german == "$(refusal "$build/bin/lumio-cli")" && $german != "$english" ]]; then
  pass "installed lumio-cli reads its language files from usr/share/lumio"
else
  fail "installed lumio-cli texts: German '$german', English '$english'"
fi
rm "$XDG_CONFIG_HOME/Lumio Software/settings.reg"

ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 1 \
  -c:v mpeg4 -c:a aac -shortest "$work/small.mp4"
mkdir -p "$work/out"
if converted=$("$cli" -q --convert "$work/small.mp4" -f 12 -o "$work/out") && [[ -s $converted ]]; then
  pass "lumio-cli --convert from the package: $(basename "$converted")"
else
  fail "lumio-cli --convert from the package"
fi

if [[ -x $root/usr/bin/lumio ]]; then
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/lumio" 'http://www.youtube.com/watch?v=abc' \
    >"$work/lumio.log" 2>&1 &
  pid=$!
  sleep 3
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
    status=0
    wait "$pid" || status=$?
    if ((status == 0 || status == 143)); then
      pass "lumio from the package starts offscreen and closes on SIGTERM (status $status)"
    else
      fail "lumio from the package ended with status $status on SIGTERM"
      cat "$work/lumio.log" >&2
    fi
  else
    status=0
    wait "$pid" || status=$?
    fail "lumio from the package did not stay up offscreen (status $status)"
    cat "$work/lumio.log" >&2
  fi
fi

if ((failures)); then
  echo "desktop checks: $failures failed" >&2
  exit 1
fi
echo "desktop checks: all passed"
