#!/usr/bin/env bash
# Export of 1,000 frames of 720x576 by tovira-archive export against ffmpeg doing the same work
# from the same JPEG frames: decode, scale to 720x576 by dropping pixels, draw the camera name and
# the time, MPEG-4 (DIVX) at the same size into AVI. Prints frames per second and the ratio
# ours / ffmpeg's (goal at least 1). Both may use every core (the export compresses on a
# thread of its own with two slice threads while the next picture is decoded; ffmpeg chooses its
# threads); ffmpeg's single-threaded rate is printed for information. The three runs take turns
# for ROUNDS rounds (default 5) and the medians are compared, so that a busy moment of a shared
# machine does not decide the ratio.
# bench/export_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/tovira-bench-export}
tool="$build/bin/tovira-archive"
date=01-02-2025
frames=1000

. "$top/bench/support/export_frames.sh"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
rounds=${ROUNDS:-5}
run_ours() {
  local s
  rm -rf "$work/out"
  s=$(date +%s.%N)
  XDG_DATA_HOME="$logs" "$tool" export --root "$work/archive" --date "$date" --camera 0 \
    --range 08:00:20-08:00:39 --out "$work/out" 2>/dev/null >/dev/null
  awk -v s="$s" -v e="$(date +%s.%N)" -v n="$frames" 'BEGIN { print n / (e - s) }'
}

font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
filter="scale=720:576:flags=neighbor,drawtext=fontfile=$font:fontsize=26:fontcolor=0xC8C832:x=10:y=10:text=Camera 0,"
filter+="drawtext=fontfile=$font:fontsize=26:fontcolor=0xC8C832:x=10:y=40:text='%{pts\:hms}'"
run_ffmpeg() {  # $1: thread count (0 = ffmpeg's choice)
  local s
  s=$(date +%s.%N)
  ffmpeg -v error -y -threads "$1" -f mjpeg -framerate 25 -i "$work/frames.mjpeg" -filter_threads "${1/#0/4}" \
    -vf "$filter" -c:v mpeg4 -vtag DIVX -q:v 3 -threads "$1" "$work/ffmpeg.avi"
  awk -v s="$s" -v e="$(date +%s.%N)" -v n="$frames" 'BEGIN { print n / (e - s) }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_all=() theirs_all=() theirs1_all=()
for ((r = 0; r < rounds; ++r)); do
  ours_all+=("$(run_ours)")
  theirs_all+=("$(run_ffmpeg 0)")
  theirs1_all+=("$(run_ffmpeg 1)")
done
written=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/out"/*.avi)
ours=$(printf '%s\n' "${ours_all[@]}" | median)
theirs_mt=$(printf '%s\n' "${theirs_all[@]}" | median)
theirs=$(printf '%s\n' "${theirs1_all[@]}" | median)
printf 'rounds: %d, medians\n' "$rounds"
printf 'tovira-archive export: %d frames written, %.1f frames/s\n' "$written" "$ours"
printf 'ffmpeg:                %.1f frames/s (one thread: %.1f frames/s)\n' "$theirs_mt" "$theirs"
printf 'ratio ours / ffmpeg: %.3f (goal at least 1); against ffmpeg on one thread: %.3f\n' \
  "$(awk -v a="$ours" -v b="$theirs_mt" 'BEGIN { print a / b }')" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
