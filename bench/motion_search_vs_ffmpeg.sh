#!/usr/bin/env bash
# Motion search of one camera over MINUTES (default 10) of 25 frames-per-second 720x576 footage
# by tovira-archive search, against ffmpeg decoding the same JPEG frames (fed as an MJPEG stream
# written before timing) through crop to the same area and scdet. Both on the same cores in the
# same run: ours at 1, 2, 4, 8 and 15 threads, ffmpeg with its own thread choice and with one.
# Prints frames per second, the ratio ours / ffmpeg (goal at least 5), frames per second per
# core, the scaling from 1 to 15 threads, the projected time for a camera-day (2,160,000 frames)
# and the machine's load, which other work on a shared machine raises. Each figure is the median
# of ROUNDS rounds (default 3), the runs taking turns. With COMPARE set to another
# tovira-archive (an earlier build), that one runs at 15 threads in the same rounds too, so that
# a change is measured against the same load of a shared machine.
# bench/motion_search_vs_ffmpeg.sh [BUILD_DIR] [WORK_DIR] [MINUTES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/tovira-bench-motion}
minutes=${3:-10}
tool="$build/bin/tovira-archive"
date=01-02-2025
first_slot=240  # 08:00:00
area=240,144,240,288  # X,Y,W,H: a doorway in the middle of the picture
IFS=, read -r ax ay aw ah <<<"$area"

if [ ! -f "$work/$minutes.done" ]; then
  rm -rf "$work"
  mkdir -p "$work/archive"
  "$build/bin/bench_motion_footage" "$work/archive" "$date" "$first_slot" "$minutes" >&2
  touch "$work/$minutes.done"
fi
frames=$(( minutes / 2 * 3000 ))
# The same JPEG frames, back to back, for ffmpeg's JPEG stream reader.
if [ ! -f "$work/frames.mjpeg" ]; then
  python3 - "$work/archive/$date/cam0" "$work/frames.mjpeg" <<'PY'
import os, struct, sys
src, dst = sys.argv[1], sys.argv[2]
with open(dst, 'wb') as out:
    for name in sorted((n for n in os.listdir(src) if n.endswith('.vid')), key=lambda n: int(n[:-4])):
        data = open(os.path.join(src, name), 'rb').read()
        at = 0
        while at + 8 <= len(data):
            frame, length = struct.unpack_from('<iI', data, at)
            out.write(data[at + 8:at + 8 + length])
            at += 8 + length
PY
fi
cat "$work/archive/$date/cam0/"*.vid "$work/frames.mjpeg" > /dev/null  # warm the page cache

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
rounds=${ROUNDS:-3}
fps_of() { awk -v s="$1" -v e="$2" -v n="$frames" 'BEGIN { print n / (e - s) }'; }
run_ours() {  # $1: threads, $2: the tool (default ours)
  local s e
  s=$(date +%s.%N)
  XDG_DATA_HOME="$logs" "${2:-$tool}" search --root "$work/archive" --date "$date" --camera 0 --area "$area" \
    --threads "$1" >"$work/events" 2>"$work/summary" || true
  e=$(date +%s.%N)
  fps_of "$s" "$e"
}
run_ffmpeg() {  # $1: thread count (0 = ffmpeg's choice)
  local s e
  s=$(date +%s.%N)
  ffmpeg -v error -nostats -threads "$1" -f mjpeg -framerate 25 -i "$work/frames.mjpeg" -filter_threads "${1/#0/15}" \
    -vf "crop=$aw:$ah:$ax:$ay,scdet=threshold=10" -f null - 2>/dev/null
  e=$(date +%s.%N)
  fps_of "$s" "$e"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A ours
threads=(1 2 4 8 15)
theirs_all=() theirs1_all=() compared_all=()
for ((r = 0; r < rounds; ++r)); do
  for t in "${threads[@]}"; do ours[$t]+="$(run_ours "$t") "; done
  if [ -n "${COMPARE:-}" ]; then compared_all+=("$(run_ours 15 "$COMPARE")"); fi
  theirs_all+=("$(run_ffmpeg 0)")
  theirs1_all+=("$(run_ffmpeg 1)")
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
events=$(wc -l <"$work/events")

declare -A med
for t in "${threads[@]}"; do med[$t]=$(printf '%s\n' ${ours[$t]} | median); done
theirs=$(printf '%s\n' "${theirs_all[@]}" | median)
theirs1=$(printf '%s\n' "${theirs1_all[@]}" | median)
printf 'footage: %d frames of 720x576 (%d minutes), area %s, %d rounds, medians, %s cores\n' \
  "$frames" "$minutes" "$area" "$rounds" "$(nproc)"
printf 'load average before: %s, after: %s\n' "$load_before" "$load_after"
printf 'last summary: %s; %d events\n' "$(tail -1 "$work/summary")" "$events"
for t in "${threads[@]}"; do
  printf 'tovira-archive search, %2d threads: %8.0f frames/s  (%6.0f per thread, x%.2f of one thread)\n' "$t" \
    "${med[$t]}" "$(awk -v a="${med[$t]}" -v t="$t" 'BEGIN { print a / t }')" \
    "$(awk -v a="${med[$t]}" -v b="${med[1]}" 'BEGIN { print a / b }')"
done
printf 'ffmpeg crop+scdet:                %8.0f frames/s  (one thread: %.0f frames/s)\n' "$theirs" "$theirs1"
printf 'ratio ours (15 threads) / ffmpeg: %.2f (goal at least 5); one thread against one thread: %.2f\n' \
  "$(awk -v a="${med[15]}" -v b="$theirs" 'BEGIN { print a / b }')" \
  "$(awk -v a="${med[1]}" -v b="$theirs1" 'BEGIN { print a / b }')"
printf 'projected camera-day (2,160,000 frames) on 15 threads: %.1f s (goal under 60 s); the rounds: %s\n' \
  "$(awk -v a="${med[15]}" 'BEGIN { print 2160000 / a }')" \
  "$(printf '%s\n' ${ours[15]} | awk '{ printf "%s%.1f s", (NR > 1 ? ", " : ""), 2160000 / $1 }')"
if [ -n "${COMPARE:-}" ]; then
  compared=$(printf '%s\n' "${compared_all[@]}" | median)
  printf 'compared build %s, 15 threads: %.0f frames/s, camera-day %.1f s; ours is x%.2f of it\n' "$COMPARE" \
    "$compared" "$(awk -v a="$compared" 'BEGIN { print 2160000 / a }')" \
    "$(awk -v a="${med[15]}" -v b="$compared" 'BEGIN { print a / b }')"
fi
