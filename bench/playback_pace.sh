#!/usr/bin/env bash
# Positions per second of tovira-archive play at normal speed: 20 cameras of 720x576 frames
# recorded at every frame number, on an idle machine and beside one busy process per core, the
# runs of the two alternating. The reference is 25, the archive's own time base. Goal: at least
# 0.98 of it in both.
# bench/playback_pace.sh [BUILD_DIR] [ARCHIVE_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
archive=${2:-${TMPDIR:-/tmp}/tovira-bench-pace}
seconds=${3:-30}
rounds=${4:-3}
tool="$build/bin/tovira-archive"

source "$top/bench/support/play_bench.sh"
make_demo_day

logs=$(mktemp -d)
busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_load; rm -rf "$logs"' EXIT

start_load() {
  for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=("$!")
  done
}

# One run: its rate, and the machine's load averages as it ended.
play() {
  cat "$archive/$date"/cam*/240.vid > /dev/null  # a warm page cache, as for a slot played before
  local load out
  out=$(XDG_DATA_HOME="$logs" "$tool" play --root "$archive" --date "$date" --seconds "$seconds")
  load=$(uptime | sed 's/.*load average: //')
  rm -rf "${logs:?}"/*
  printf '%s %s\n' "$(awk '{ print $6 }' <<< "$out")" "$load"
}

idle=() loaded=()
for round in $(seq "$rounds"); do
  read -r rate load <<< "$(play)"
  idle+=("$rate")
  echo "round $round idle: $rate positions/s (load $load)" >&2
  start_load
  sleep 1
  read -r rate load <<< "$(play)"
  stop_load
  loaded+=("$rate")
  echo "round $round beside $(nproc) busy processes: $rate positions/s (load $load)" >&2
done

printf 'figure\tours\tanchor\tratio\tspread\n'
summary "positions/s, 20 cameras, idle" 25 2 "${idle[@]}"
summary "positions/s, 20 cameras, $(nproc) busy processes" 25 2 "${loaded[@]}"
