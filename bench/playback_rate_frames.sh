#!/usr/bin/env bash
# Positions per second of tovira-archive play at normal speed with 20 cameras of 720x576 frames in
# 360 x 288 tiles, for frames of about 60, 150 and 270 KB (demo --quality and --grain), as a ratio
# to 25, the archive's own time base. With a reference build (another branch's build folder, such as
# the main branch's) both builds play each archive in turn, alternating, ROUNDS times; the table
# compares their medians. Each camera records 5 frames a second for a minute: every recorded frame
# is a position, each shown for 40 ms, so the work per position is that of 25 frames a second while
# the archives stay small (about 1.6 GB for the heaviest).
# bench/playback_rate_frames.sh [BUILD_DIR] [REFERENCE_BUILD_DIR] [SECONDS] [ROUNDS]
# Archives are kept below ${TMPDIR:-/tmp}/tovira-bench-frames-* for the next run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
reference=${2:-}
seconds=${3:-10}
rounds=${4:-2}
date=01-02-2025
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

rate() {  # build archive: positions per second
  XDG_DATA_HOME="$logs" "$1/bin/tovira-archive" play --root "$2" --date "$date" --seconds "$seconds" |
    awk '{ print $6 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() {  # standard deviation over mean
  awk '{ s += $1; q += $1 * $1 } END { m = s / NR; d = q / NR - m * m; print (d > 0 ? sqrt(d) : 0) / m }'
}

for weight in "90 4" "95 8" "97 15"; do
  read -r quality grain <<< "$weight"
  archive=${TMPDIR:-/tmp}/tovira-bench-frames-q$quality-g$grain
  if [ ! -f "$archive/$date/cam19/240.idx" ]; then
    rm -rf "$archive"
    "$build/bin/tovira-archive" demo "$archive" --date "$date" --cameras 20 --fps 5 --size 720x576 \
      --minutes 1 --no-gaps --quality "$quality" --grain "$grain" > /dev/null 2>&1
  fi
  kb=$(du -cb "$archive/$date"/cam*/240.vid | tail -1 | awk -v n="$(ls "$archive/$date"/cam*/240.vid | wc -l)" \
    '{ printf "%.0f", $1 / (n * 300) / 1000 }')
  cat "$archive/$date"/cam*/240.vid > /dev/null  # a warm page cache, as for a slot played before
  : > "$logs/ours"; : > "$logs/reference"
  for ((round = 1; round <= rounds; round++)); do
    ours=$(rate "$build" "$archive")
    echo "$ours" >> "$logs/ours"
    line="$kb KB frames, round $round ($(cut -d' ' -f1-3 /proc/loadavg)): ours $ours positions/s"
    if [ -n "$reference" ]; then
      theirs=$(rate "$reference" "$archive")
      echo "$theirs" >> "$logs/reference"
      line="$line, reference $theirs"
    fi
    echo "$line"
  done
  mine=$(median < "$logs/ours")
  printf 'ratio positions per second / 25, %s KB frames: %.3f (goal at least 0.98)\n' "$kb" \
    "$(awk -v r="$mine" 'BEGIN { print r / 25 }')"
  printf 'TABLE\tpositions/s, 20 cameras, %s KB frames / 25\t%s\t25\t%.3f\t%.3f / 0\n' "$kb" "$mine" \
    "$(awk -v r="$mine" 'BEGIN { print r / 25 }')" "$(spread < "$logs/ours")"
  if [ -n "$reference" ]; then
    theirs=$(median < "$logs/reference")
    printf 'TABLE\tpositions/s, 20 cameras, %s KB frames, reference build\t%s\t25\t%.3f\t%.3f / 0\n' "$kb" \
      "$theirs" "$(awk -v r="$theirs" 'BEGIN { print r / 25 }')" "$(spread < "$logs/reference")"
  fi
done
