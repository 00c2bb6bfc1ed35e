#!/usr/bin/env bash
# First frame and positions per second of a remote day with the cache on (cameras copied one
# after another, and several at once) and off: 20 cameras of 720x576 frames, two minutes at 25
# frames per second (one slot, about 1.4 GB), served by a kalmor on loopback. Goals: the first
# frame within 1 s, and positions per second with a cold cache at least 0.9 of those uncached.
# bench/remote_first_frame.sh [BUILD_DIR] [ARCHIVE_DIR] [SECONDS] [REPEATS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
archive=${2:-${TMPDIR:-/tmp}/tovira-bench-remote}
seconds=${3:-20}
repeats=${4:-3}
date=01-02-2025

if [ ! -f "$archive/$date/cam19/240.idx" ]; then
  rm -rf "$archive"
  "$build/bin/tovira-archive" demo "$archive" --date "$date" --cameras 20 --fps 25 --size 720x576 --minutes 2 --no-gaps >&2
fi
cat "$archive/$date"/cam*/240.vid > /dev/null  # the server's page cache warm: the link is measured, not its disk
echo "load: $(uptime)"
QT_QPA_PLATFORM=offscreen TOVIRA_LOOPBACK_ONLY=1 "$build/bin/bench_remote_first_frame" "$archive" "$date" "$seconds" "$repeats"
echo "load: $(uptime)"
