# Sourced by the tovira-archive play benchmarks: the demo day they play and their table rows.

# The 20-camera day in $archive, made when missing: two minutes from 08:00 of 01-02-2025 (slot 240,
# 3000 frames of 720x576 for each camera, about 1.4 GB).
date=01-02-2025
make_demo_day() {
  if [ ! -f "$archive/$date/cam19/240.idx" ]; then
    rm -rf "$archive"
    "$tool" demo "$archive" --date "$date" --cameras 20 --fps 25 --size 720x576 --minutes 2 --no-gaps >&2
  fi
}

# One table row of VALUEs: figure, ours (their median), anchor, ratio, spread (lowest to highest).
# summary FIGURE ANCHOR DECIMALS VALUE...
summary() {
  local figure=$1 anchor=$2 decimals=$3
  shift 3
  printf '%s\n' "$@" | sort -g | awk -v figure="$figure" -v anchor="$anchor" -v d="$decimals" '
    { v[NR] = $1 }
    END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%s\t%.*f\t%s\t%.3f\t%.*f-%.*f\n", figure, d, m, anchor, m / anchor, d, v[1], d, v[NR]
    }'
}
