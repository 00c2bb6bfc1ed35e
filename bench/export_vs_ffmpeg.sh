#!/usr/bin/env bash
# Export of 1,000 frames of 720x576 by tovira-archive export against ffmpeg doing the same work
# from the same JPEG frames: decode, scale to 720x576 by dropping pixels, draw the camera name and
# the time, MPEG-4 (DIVX) at the same size into AVI. Prints frames per second and the ratio
# ours / ffmpeg's (goal at least 1). Both may use every core (the export compresses on a
# thread of its own with two slice threads while the next picture is decoded; ffmpeg chooses its
# threads); ffmpeg's single-threaded rate is printed for information. The three runs take turns
# for ROUNDS rounds (default 5) and the medians are compared, so that a busy moment of a shared
# machine does not decide the ratio.
# With FORMAT=mp4 (bench/export_mp4_vs_ffmpeg.sh) both write H.264 into MP4 instead, with libx264 at
# the export's preset, rate factor and thread count, and the two runs take turns; the machine's
# load is printed before and after.
# bench/export_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/tovira-bench-export}
tool="$build/bin/tovira-archive"
date=01-02-2025
frames=1000

# One minute from 08:00 at 25 frames a second (slot 240); the export starts at 08:00:20, so the
# 1,000 frames up to 08:00:59.96 are written (the slot's earlier records are read and skipped).
if [ ! -f "$work/archive/$date/cam0/240.idx" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  "$tool" demo "$work/archive" --date "$date" --cameras 1 --fps 25 --size 720x576 --minutes 1 --no-gaps >&2
fi
# The same JPEG frames, back to back, for ffmpeg's JPEG stream reader.
python3 - "$work/archive/$date/cam0/240.vid" "$work/frames.mjpeg" "$frames" <<'PY'
import struct, sys
src, dst, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
records = []
with open(src, 'rb') as f:
    data = f.read()
at = 0
while at + 8 <= len(data):
    frame, length = struct.unpack_from('<iI', data, at)
    records.append((frame, data[at + 8:at + 8 + length]))
    at += 8 + length
first = 240 * 3000 + 20 * 25
with open(dst, 'wb') as out:
    out.write(b''.join(j for t, j in records if t >= first and j)[:])
assert sum(1 for t, j in records if t >= first and j) == count, 'unexpected frame count'
PY
cat "$work/archive/$date/cam0/240.vid" "$work/frames.mjpeg" > /dev/null  # warm page cache for both

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
rounds=${ROUNDS:-5}
format=${FORMAT:-avi}
case "$format" in
  avi) encode=(-c:v mpeg4 -vtag DIVX -q:v 3) ;;
  # The export's own settings: preset veryfast, rate factor 23 (medium), 4 threads.
  mp4) encode=(-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -movflags +faststart) ;;
  *) echo "FORMAT must be avi or mp4" >&2; exit 2 ;;
esac
run_ours() {
  local s
  rm -rf "$work/out"
  s=$(date +%s.%N)
  XDG_DATA_HOME="$logs" "$tool" export --root "$work/archive" --date "$date" --camera 0 \
    --range 08:00:20-08:00:39 --format "$format" --out "$work/out" 2>/dev/null >/dev/null
  awk -v s="$s" -v e="$(date +%s.%N)" -v n="$frames" 'BEGIN { print n / (e - s) }'
}

font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
filter="scale=720:576:flags=neighbor,drawtext=fontfile=$font:fontsize=26:fontcolor=0xC8C832:x=10:y=10:text=Camera 0,"
filter+="drawtext=fontfile=$font:fontsize=26:fontcolor=0xC8C832:x=10:y=40:text='%{pts\:hms}'"
run_ffmpeg() {  # $1: thread count (0 = ffmpeg's choice)
  local s
  s=$(date +%s.%N)
  ffmpeg -v error -y -threads "$1" -f mjpeg -framerate 25 -i "$work/frames.mjpeg" -filter_threads "${1/#0/4}" \
    -vf "$filter" "${encode[@]}" -threads "$1" "$work/ffmpeg.$format"
  awk -v s="$s" -v e="$(date +%s.%N)" -v n="$frames" 'BEGIN { print n / (e - s) }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
printf 'load average before: %s (%d cores)\n' "$(load)" "$(nproc)"
ours_all=() theirs_all=() theirs1_all=()
for ((r = 0; r < rounds; ++r)); do
  ours_all+=("$(run_ours)")
  if [ "$format" = mp4 ]; then
    theirs_all+=("$(run_ffmpeg 4)")
  else
    theirs_all+=("$(run_ffmpeg 0)")
    theirs1_all+=("$(run_ffmpeg 1)")
  fi
done
printf 'load average after:  %s\n' "$(load)"
written=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/out"/*."$format")
ours=$(printf '%s\n' "${ours_all[@]}" | median)
theirs_mt=$(printf '%s\n' "${theirs_all[@]}" | median)
printf 'rounds: %d, medians, %s\n' "$rounds" "$format"
if [ "$format" = mp4 ]; then
  printf 'tovira-archive export: %d frames written, %.1f frames/s\n' "$written" "$ours"
  printf 'ffmpeg (libx264, 4 threads): %.1f frames/s\n' "$theirs_mt"
  printf 'ratio ours / ffmpeg: %.3f (goal at least 1)\n' "$(awk -v a="$ours" -v b="$theirs_mt" 'BEGIN { print a / b }')"
  exit 0
fi
theirs=$(printf '%s\n' "${theirs1_all[@]}" | median)
printf 'tovira-archive export: %d frames written, %.1f frames/s\n' "$written" "$ours"
printf 'ffmpeg:                %.1f frames/s (one thread: %.1f frames/s)\n' "$theirs_mt" "$theirs"
printf 'ratio ours / ffmpeg: %.3f (goal at least 1); against ffmpeg on one thread: %.3f\n' \
  "$(awk -v a="$ours" -v b="$theirs_mt" 'BEGIN { print a / b }')" \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
