#!/usr/bin/env bash
# tovira-archive verify of a demo archive of at least 1 GB against the same work done plainly
# (bench_verify_anchor), both with a warm page cache, in alternating rounds; medians and spreads.
#   structure   verify --sample 0 reads each index and each frame's 8-byte header (about 0.9 MB,
#               not the pictures): against reading exactly those bytes with pread
#   sampled     verify --sample N (default 100, as verify's own default) also reads and decodes
#               every Nth picture: against reading and decoding the same pictures with TurboJPEG
# cat of every file is printed for scale only; it reads a thousand times the bytes.
# bench/verify_vs_cat.sh [BUILD_DIR] [ARCHIVE_DIR]; ROUNDS (default 7), SAMPLE (default 100).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
archive=${2:-${TMPDIR:-/tmp}/tovira-bench-archive}
tool="$build/bin/tovira-archive"
anchor="$build/bin/bench_verify_anchor"
date=07-04-2005
rounds=${ROUNDS:-7}
sample=${SAMPLE:-100}
. "$top/bench/support/rounds.sh"

size_of() { du -sb "$archive" 2>/dev/null | cut -f1; }
if [ "$(size_of || echo 0)" -lt 1000000000 ]; then
  rm -rf "$archive"
  "$tool" demo "$archive" --date "$date" --cameras 4 --from 08:00 --minutes 66 --fps 3 --size 720x576 --no-gaps >&2
fi
echo "archive: $archive, $(size_of) bytes in $(find "$archive" -type f | wc -l) files" >&2

files=$(mktemp)
times=$(mktemp -d)
trap 'rm -rf "$files" "$times"' EXIT
find "$archive" -type f -print0 > "$files"
run_cat() { xargs -0 cat < "$files"; }
run_verify() { "$tool" verify --root "$archive" --sample "$1"; }
run_anchor() { "$anchor" "$archive" --sample "$1"; }

# The same records on both sides, or the comparison means nothing.
ours_frames=$("$tool" verify --root "$archive" --sample 0 2>&1 | grep -oE '[0-9]+ frames' | head -1 || true)
echo "verify: ${ours_frames:-? frames}; anchor: $(run_anchor 0)" >&2

run_cat > /dev/null; run_verify 0 > /dev/null 2>&1; run_anchor "$sample" > /dev/null  # warm the page cache
for ((r = 0; r < rounds; ++r)); do
  # Each round turns the order about, so neither side always runs first.
  if ((r % 2)); then order=(anchor verify); else order=(verify anchor); fi
  for side in "${order[@]}"; do
    seconds "run_$side" 0 >> "$times/$side.0"
    seconds "run_$side" "$sample" >> "$times/$side.$sample"
  done
  seconds run_cat >> "$times/cat"
done

verify0=$(summary < "$times/verify.0") anchor0=$(summary < "$times/anchor.0")
verifyN=$(summary < "$times/verify.$sample") anchorN=$(summary < "$times/anchor.$sample")
catT=$(summary < "$times/cat")
printf 'rounds: %d, medians (spread: standard deviation over mean)\n' "$rounds"
printf 'structure: verify --sample 0 %.3f s, the same reads plainly %.3f s, ratio %.3f\n' \
  "${verify0% *}" "${anchor0% *}" "$(awk -v a="${verify0% *}" -v b="${anchor0% *}" 'BEGIN { print a / b }')"
printf 'sampled:   verify --sample %d %.3f s, the same reads and decodes plainly %.3f s, ratio %.3f\n' \
  "$sample" "${verifyN% *}" "${anchorN% *}" "$(awk -v a="${verifyN% *}" -v b="${anchorN% *}" 'BEGIN { print a / b }')"
printf 'for scale: cat of every file %.3f s\n' "${catT% *}"
table_row "verify --sample 0 vs the same header reads (s)" s "$verify0" "$anchor0"
table_row "verify --sample $sample vs the same reads and decodes (s)" s "$verifyN" "$anchorN"
