#!/usr/bin/env bash
# tovira-archive verify (JPEG sampling off) of a demo archive of at least 1 GB against cat of the
# same files to /dev/null, both with a warm page cache. Prints the times and the ratio.
# bench/verify_vs_cat.sh [BUILD_DIR] [ARCHIVE_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
archive=${2:-${TMPDIR:-/tmp}/tovira-bench-archive}
tool="$build/bin/tovira-archive"
date=07-04-2005

size_of() { du -sb "$archive" 2>/dev/null | cut -f1; }
if [ "$(size_of || echo 0)" -lt 1000000000 ]; then
  rm -rf "$archive"
  "$tool" demo "$archive" --date "$date" --cameras 4 --from 08:00 --minutes 66 --fps 3 --size 720x576 --no-gaps >&2
fi
echo "archive: $archive, $(size_of) bytes in $(find "$archive" -type f | wc -l) files" >&2

files=$(mktemp)
find "$archive" -type f -print0 > "$files"
run_cat() { xargs -0 cat < "$files" > /dev/null; }
run_verify() { "$tool" verify --root "$archive" --sample 0 > /dev/null 2>&1; }
seconds() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }
median() { sort -g | sed -n 3p; }

run_cat; run_verify  # warm the page cache
cat_t=$(for i in 1 2 3 4 5; do seconds run_cat; done | median)
verify_t=$(for i in 1 2 3 4 5; do seconds run_verify; done | median)
rm -f "$files"
printf 'cat: %.3f s   verify --sample 0: %.3f s   ratio verify/cat: %.3f (must be at most 2)\n' \
  "$cat_t" "$verify_t" "$(awk -v v="$verify_t" -v c="$cat_t" 'BEGIN { print v / c }')"
