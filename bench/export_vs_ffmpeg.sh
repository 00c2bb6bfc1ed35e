#!/usr/bin/env bash
# Export of 1,000 frames of 720x576 by tovira-archive export against ffmpeg doing the same work
# from the same JPEG frames: decode, scale to 720x576 by dropping pixels, draw the camera name and
# the time, MPEG-4 (DIVX) at the same size into AVI. Both are set alike: the export's constant
# quantizer, key frame distance and encoder threads (as the export dialog's encoder settings
# show them: quantizer 3, a key frame at least every 12 s, two slice threads) on ffmpeg's encoder, and one
# thread for ffmpeg's decoder and filters, as the export decodes and draws on one thread while its
# encoder runs beside it. The two take turns for ROUNDS rounds (default 5), and the medians of
# frames per second are compared, with their spreads and the files' sizes.
# bench/export_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/tovira-bench-export}
tool="$build/bin/tovira-archive"
. "$top/bench/support/rounds.sh"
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

gop=$((12 * 25))
run_ffmpeg() {
  local s
  s=$(date +%s.%N)
  ffmpeg -v error -y -threads 1 -f mjpeg -framerate 25 -i "$work/frames.mjpeg" -filter_threads 1 \
    -filter_complex_threads 1 -vf "$filter" -c:v mpeg4 -vtag DIVX -q:v 3 -g "$gop" -bf 0 \
    -threads 2 -thread_type slice "$work/ffmpeg.avi"
  awk -v s="$s" -v e="$(date +%s.%N)" -v n="$frames" 'BEGIN { print n / (e - s) }'
}

alternate_rounds "$rounds" run_ours run_ffmpeg
written=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/out"/*.avi)
ours=$(printf '%s\n' "${ours_all[@]}" | summary)
theirs=$(printf '%s\n' "${theirs_all[@]}" | summary)
printf 'rounds: %d, medians (spread: standard deviation over mean)\n' "$rounds"
printf 'tovira-archive export: %d frames written, %.1f frames/s (±%.1f %%), %d bytes\n' "$written" "${ours% *}" \
  "$(awk -v x="${ours#* }" 'BEGIN { print 100 * x }')" "$(stat -c %s "$work/out"/*.avi)"
printf 'ffmpeg, set alike:     %.1f frames/s (±%.1f %%), %d bytes\n' "${theirs% *}" \
  "$(awk -v x="${theirs#* }" 'BEGIN { print 100 * x }')" "$(stat -c %s "$work/ffmpeg.avi")"
printf 'ratio ours / ffmpeg: %.3f (goal at least 1)\n' "$(awk -v a="${ours% *}" -v b="${theirs% *}" 'BEGIN { print a / b }')"
table_row "export of 1,000 frames vs ffmpeg set alike (frames/s)" "frames/s" "$ours" "$theirs"
