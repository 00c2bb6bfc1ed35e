#!/usr/bin/env bash
# The timeline's picture of a time, from the hover to the picture shown, on disk and through a
# kalmor on loopback: 4 cameras of 720x576 frames (about 60 KB, as recorders write them) at 2 a
# second for an hour. Goals: medians under 50 ms on disk and under 100 ms remote.
# bench/preview_latency.sh [BUILD_DIR] [ARCHIVE_DIR] [HOVERS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
archive=${2:-${TMPDIR:-/tmp}/tovira-bench-preview}
hovers=${3:-60}
date=01-02-2025

if [ ! -f "$archive/$date/cam3/269.idx" ]; then
  rm -rf "$archive"
  "$build/bin/tovira-archive" demo "$archive" --date "$date" --cameras 4 --fps 2 --size 720x576 --minutes 60 --no-gaps --quality 90 --grain 4 >&2
fi
echo "load: $(uptime)"
QT_QPA_PLATFORM=offscreen TOVIRA_LOOPBACK_ONLY=1 "$build/bin/bench_preview_latency" "$archive" "$date" "$hovers"
echo "load: $(uptime)"
