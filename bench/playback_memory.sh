#!/usr/bin/env bash
# Peak resident memory of tovira-archive play of 720x576 cameras for a few seconds: one camera of
# a 20-camera day, and all 20, alternating, the median of the runs. The anchors are the goals:
# 60 MB for one camera, and for 20 the 191 MB measured before a camera's buffers were made when
# it is first shown.
# bench/playback_memory.sh [BUILD_DIR] [ARCHIVE_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
archive=${2:-${TMPDIR:-/tmp}/tovira-bench-pace}
seconds=${3:-5}
rounds=${4:-3}
tool="$build/bin/tovira-archive"

source "$top/bench/support/play_bench.sh"
make_demo_day

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Peak resident set of one run, in MB.
peak() {
  local report
  report=$( { XDG_DATA_HOME="$logs" /usr/bin/time -v "$tool" play --root "$archive" --date "$date" \
                --seconds "$seconds" "$@" > /dev/null; } 2>&1)
  rm -rf "${logs:?}"/*
  awk '/Maximum resident set size/ { printf "%.1f\n", $NF / 1024 }' <<< "$report"
}

one=() all=()
for round in $(seq "$rounds"); do
  one+=("$(peak --camera 0)")
  all+=("$(peak)")
  echo "round $round: one camera ${one[-1]} MB, 20 cameras ${all[-1]} MB (load $(uptime | sed 's/.*load average: //'))" >&2
done

printf 'figure\tours\tanchor\tratio\tspread\n'
summary "peak RSS MB, play of 1 camera" 60 1 "${one[@]}"
summary "peak RSS MB, play of 20 cameras" 191 1 "${all[@]}"
