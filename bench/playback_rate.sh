#!/usr/bin/env bash
# Positions per second of tovira-archive play at normal speed (speed 0): 20 cameras of 720x576
# frames recorded at every frame number, each drawn into its own tile, as a ratio to 25, the
# archive's own time base. Goal: at least 0.9.
# bench/playback_rate.sh [BUILD_DIR] [ARCHIVE_DIR] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
archive=${2:-${TMPDIR:-/tmp}/tovira-bench-play}
seconds=${3:-30}
tool="$build/bin/tovira-archive"
date=01-02-2025

# Two minutes from 08:00: slot 240, 3000 frames of each camera (about 1.4 GB).
if [ ! -f "$archive/$date/cam19/240.idx" ]; then
  rm -rf "$archive"
  "$tool" demo "$archive" --date "$date" --cameras 20 --fps 25 --size 720x576 --minutes 2 --no-gaps >&2
fi
cat "$archive/$date"/cam*/240.vid > /dev/null  # a warm page cache, as for a slot played before

# The engine's log of the run goes to a folder of its own, removed afterwards.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
out=$(XDG_DATA_HOME="$logs" "$tool" play --root "$archive" --date "$date" --seconds "$seconds")
rate=$(awk '{ print $6 }' <<< "$out")
printf '%s\nratio positions per second / 25: %.3f (goal at least 0.9)\n' "$out" \
  "$(awk -v r="$rate" 'BEGIN { print r / 25 }')"
