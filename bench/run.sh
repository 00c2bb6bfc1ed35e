#!/usr/bin/env bash
# Runs the benchmarks one after another and prints one table: figure, ours, anchor, ratio (ours /
# anchor) and spread (standard deviation over mean of each side's rounds). Each benchmark runs
# both of its sides in the same run, alternating them; a benchmark that prints no table line of
# its own is shown by its ratio lines. The machine's load is printed before and after, since a
# shared machine moves every figure.
# bench/run.sh [BUILD_DIR] [NAME...]   NAME: log kalmor logins verify export mp4 jpeg draw framemap
# cpu rate frames pace memory remote motion preview, and connect (only when named: it compares with the
# kalmor of another build, KALMOR_ANCHOR_BIN) (all but connect when none is named); each benchmark's whole output is kept in $BENCH_LOGS (default a
# temporary folder, printed at the end).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] ||
  names=(log kalmor logins verify export mp4 jpeg draw framemap cpu rate frames pace memory remote motion preview)
logs=${BENCH_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/tovira-bench-run.XXXXXX")}
mkdir -p "$logs"
export TOVIRA_LOOPBACK_ONLY=1 QT_QPA_PLATFORM=offscreen TOVIRA_BIN_DIR="$build/bin"

run_one() {
  case "$1" in
    log)      "$build/bin/bench_log_lines" ;;
    kalmor)   "$build/bin/bench_kalmor_throughput" copy ;;
    verify)   "$top/bench/verify_vs_cat.sh" "$build" ;;
    export)   "$top/bench/export_vs_ffmpeg.sh" "$build" ;;
    jpeg)     "$build/bin/bench_jpeg_decode" ;;
    draw)     "$build/bin/bench_draw_vs_decode" ;;
    framemap) "$build/bin/bench_playback_framemap" ;;
    cpu)      "$build/bin/bench_playback_cpu" ;;
    rate)     "$top/bench/playback_rate.sh" "$build" ;;
    logins)   "$build/bin/bench_kalmor_logins" ;;
    mp4)      "$top/bench/export_mp4_vs_ffmpeg.sh" "$build" ;;
    frames)   "$top/bench/playback_rate_frames.sh" "$build" "${REFERENCE_BUILD:-}" ;;
    pace)     "$top/bench/playback_pace.sh" "$build" ;;
    memory)   "$top/bench/playback_memory.sh" "$build" ;;
    remote)   "$top/bench/remote_first_frame.sh" "$build" ;;
    motion)   "$top/bench/motion_search_vs_ffmpeg.sh" "$build" ;;
    preview)  "$top/bench/preview_latency.sh" "$build" ;;
    connect)  "$build/bin/bench_kalmor_connection" "${KALMOR_ANCHOR_BIN:?a kalmor of another build to compare with}" ;;
    *) echo "unknown benchmark $1" >&2; return 2 ;;
  esac
}

load() { echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"; }
before=$(load)
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for name in "${names[@]}"; do
  echo "== $name ($(load))" >&2
  if run_one "$name" > "$logs/$name.out" 2> "$logs/$name.err"; then status=""; else status=" (FAILED)"; fi
  if grep -q '^TABLE' "$logs/$name.out"; then
    grep '^TABLE' "$logs/$name.out" | cut -f2- | sed "s/\$/$status/" >> "$rows"
  else
    # Its own ratio lines, whole, in the figure's column.
    grep -iE '(^|[^a-z])ratio' "$logs/$name.out" | sed "s/\t/ /g; s/^/$name: /; s/\$/\t-\t-\t-\t-$status/" >> "$rows"
    grep -qiE '(^|[^a-z])ratio' "$logs/$name.out" || printf '%s: no figures%s\t-\t-\t-\t-\n' "$name" "$status" >> "$rows"
  fi
done
after=$(load)

{
  printf 'figure\tours\tanchor\tratio\tspread (ours / anchor)\n'
  cat "$rows"
} | column -t -s $'\t'
echo
echo "machine: before $before; after $after"
echo "outputs: $logs"
