#!/usr/bin/env bash
# Sets everything up and runs every test: the test suite, the same suite built with address and
# undefined-behaviour sanitizers, and each fuzz target for a short time.
# scripts/test.sh [--quick]   (--quick: the plain suite only)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export TOVIRA_LOOPBACK_ONLY=1 QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

"$top/scripts/install-deps.sh"

echo "== test suite" >&2
build=$("$top/scripts/build.sh" release)
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300

[ "${1:-}" = "--quick" ] && exit 0

echo "== test suite with address and undefined-behaviour sanitizers" >&2
asan=$("$top/scripts/build.sh" asan)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan" -j "$jobs" --output-on-failure --timeout 600

echo "== threaded tests with the thread sanitizer" >&2
# The engine's threads, the log's writer, and the windows' worker threads (day loading, subnet
# scan, export), the playback threads drawing into the video grid and its full-screen window, and
# the motion search window with its search and picture threads.
threaded=(test_playback test_slotcache test_common test_motion)
windows=(test_dayload test_netdlg test_export_dialog test_timeline test_videoview test_motionsearch test_framekeys)
tsan=$("$top/scripts/build.sh" tsan "${threaded[@]}" "${windows[@]}" kalmor tovira-archive)
for program in "${threaded[@]}"; do
  TSAN_OPTIONS="suppressions=$top/tests/engine/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    "$tsan/bin/$program" --gtest_brief=1
done
for program in "${windows[@]}"; do
  TSAN_OPTIONS="suppressions=$top/tests/ui/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    "$tsan/bin/$program" --gtest_brief=1
done

echo "== fuzz targets" >&2
fuzz=$("$top/scripts/build.sh" fuzz fuzzers)
seconds=${TOVIRA_FUZZ_SECONDS:-15}
# One target a core at a time; each runs for `seconds` on a corpus of its own.
run_fuzzer() {
  local target=$1 seconds=$2 corpus status=0
  corpus=$(mktemp -d)
  if "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
       >"$corpus.log" 2>&1; then
    echo "fuzz $(basename "$target"): clean after ${seconds}s" >&2
  else
    echo "fuzz $(basename "$target"): FAILED" >&2
    tail -n 40 "$corpus.log" >&2
    status=1
  fi
  rm -rf "$corpus" "$corpus.log"
  return "$status"
}
export -f run_fuzzer
failed=0
printf '%s\0' "$fuzz"/bin/fuzz_* |
  xargs -0 -P "$jobs" -I{} bash -c 'run_fuzzer "$1" "$2"' _ {} "$seconds" || failed=1
[ "$failed" -eq 0 ] || exit 1
echo "all tests passed" >&2
