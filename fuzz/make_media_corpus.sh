#!/usr/bin/env bash
# Writes the seed corpus of fuzz_convert_media into OUT_DIR: one tiny file per container and
# codec pair the converter reads (the sites' downloads and the usual files handed to it), each
# twice, behind the target's first byte: 0 converts to the audio-only profile, 1 to the video
# one. A fifth of a second of test picture and tone keeps every file a few KiB.
# Usage: fuzz/make_media_corpus.sh OUT_DIR
set -euo pipefail
out="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

picture=(-f lavfi -i "testsrc=size=32x24:rate=8:duration=0.25")
tone=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.25")

# name (with the container's extension), then the codec options.
media=(
  "flv1-mp3.flv|-c:v flv -c:a libmp3lame -ar 11025"
  "h264-aac.flv|-c:v libx264 -preset ultrafast -c:a aac"
  "h264-aac.mp4|-c:v libx264 -preset ultrafast -c:a aac"
  "mpeg4-aac.mp4|-c:v mpeg4 -c:a aac"
  "h263-aac.3gp|-c:v h263 -s 128x96 -c:a aac"
  "vp8-vorbis.webm|-c:v libvpx -deadline realtime -c:a libvorbis"
  "vp9-opus.webm|-c:v libvpx-vp9 -deadline realtime -c:a libopus -ar 48000"
  "msmpeg4v2-mp3.avi|-c:v msmpeg4v2 -c:a libmp3lame -ar 11025"
  "wmv2-wmav2.wmv|-c:v wmv2 -c:a wmav2"
  "mjpeg-pcm.mov|-c:v mjpeg -c:a pcm_s16le"
  "mpeg1-mp2.mpg|-c:v mpeg1video -r 25 -c:a mp2 -ar 32000"
  "theora-vorbis.ogv|-c:v libtheora -c:a libvorbis"
  "mp3.mp3|-vn -c:a libmp3lame -ar 11025"
  "aac.m4a|-vn -c:a aac"
  "pcm.wav|-vn -c:a pcm_s16le"
)

mkdir -p "$work/out"
for entry in "${media[@]}"; do
  name="${entry%%|*}"
  read -r -a options <<<"${entry#*|}"
  ffmpeg -hide_banner -loglevel error -nostdin -y "${picture[@]}" "${tone[@]}" \
    -shortest "${options[@]}" "$work/$name"
  printf '\0' | cat - "$work/$name" >"$work/out/audio-$name"
  printf '\1' | cat - "$work/$name" >"$work/out/video-$name"
done

rm -rf "$out"
mkdir -p "$(dirname "$out")"
mv "$work/out" "$out"
