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

echo "== threaded engine tests with the thread sanitizer" >&2
threaded=(test_playback test_slotcache)
tsan=$("$top/scripts/build.sh" tsan "${threaded[@]}" kalmor tovira-archive)
for program in "${threaded[@]}"; do
  TSAN_OPTIONS="suppressions=$top/tests/engine/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    "$tsan/bin/$program" --gtest_brief=1
done

echo "== fuzz targets" >&2
fuzz=$("$top/scripts/build.sh" fuzz fuzzers)
seconds=${TOVIRA_FUZZ_SECONDS:-15}
failed=0
for target in "$fuzz"/bin/fuzz_*; do
  corpus=$(mktemp -d)
  if "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
       >"$corpus.log" 2>&1; then
    echo "fuzz $(basename "$target"): clean after ${seconds}s" >&2
  else
    echo "fuzz $(basename "$target"): FAILED" >&2
    tail -n 40 "$corpus.log" >&2
    failed=1
  fi
  rm -rf "$corpus" "$corpus.log"
done
[ "$failed" -eq 0 ] || exit 1
echo "all tests passed" >&2
