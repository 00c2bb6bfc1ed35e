#!/usr/bin/env bash
# MP4 export of 1,000 frames of 720x576 by tovira-archive export --format mp4 against ffmpeg doing
# the same work from the same JPEG frames: decode, scale to 720x576 by dropping pixels, draw the
# camera name and the time, H.264 by libx264 at the export's settings (preset veryfast, rate
# factor 23, a key frame at least every 250 frames, 4 threads) into MP4 with faststart. ffmpeg
# decodes and draws on one thread, as the export does while its encoder runs beside it. The two
# take turns, each going first in every other round, for ROUNDS rounds (default 5); the medians
# of frames per second are compared, and the machine's load is printed before and after.
# bench/export_mp4_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/tovira-bench-export}
tool="$build/bin/tovira-archive"
date=01-02-2025
frames=1000

. "$top/bench/support/rounds.sh"
. "$top/bench/support/export_frames.sh"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
rounds=${ROUNDS:-5}
elapsed() { awk -v s="$1" -v e="$(date +%s.%N)" -v n="$frames" 'BEGIN { print n / (e - s) }'; }
run_ours() {
  local s
  rm -rf "$work/out"
  s=$(date +%s.%N)
  XDG_DATA_HOME="$logs" "$tool" export --root "$work/archive" --date "$date" --camera 0 \
    --range 08:00:20-08:00:39 --format mp4 --out "$work/out" 2>/dev/null >/dev/null
  elapsed "$s"
}

run_ffmpeg() {
  local s
  s=$(date +%s.%N)
  ffmpeg -v error -y -threads 1 -f mjpeg -framerate 25 -i "$work/frames.mjpeg" -filter_threads 1 \
    -filter_complex_threads 1 -vf "$filter" -pix_fmt yuv420p -c:v libx264 -preset veryfast -crf 23 -g 250 \
    -threads 4 -movflags +faststart "$work/ffmpeg.mp4"
  elapsed "$s"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

printf 'load average before: %s (%d cores)\n' "$(load)" "$(nproc)"
alternate_rounds "$rounds" run_ours run_ffmpeg
printf 'load average after:  %s\n' "$(load)"
written=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/out"/*.mp4)
ours=$(printf '%s\n' "${ours_all[@]}" | summary | cut -d' ' -f1)
theirs=$(printf '%s\n' "${theirs_all[@]}" | summary | cut -d' ' -f1)
printf 'rounds: %d, medians\n' "$rounds"
printf 'tovira-archive export --format mp4: %d frames written, %.1f frames/s, %d bytes\n' "$written" "$ours" \
  "$(stat -c %s "$work/out"/*.mp4)"
printf 'ffmpeg with libx264 set alike:      %.1f frames/s, %d bytes\n' "$theirs" "$(stat -c %s "$work/ffmpeg.mp4")"
printf 'ratio ours / ffmpeg: %.3f (goal at least 1)\n' "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
