# Shared by the benchmark scripts (sourced): timing a command, the median and spread of rounds,
# and the "TABLE" line bench/run.sh gathers, as bench/support/Rounds.h prints it.

# Seconds the command takes; its output is discarded.
seconds() {
  local s e
  s=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'
}

# The values on standard input: "MEDIAN SPREAD", the spread as standard deviation over mean.
summary() {
  sort -g | awk '{ v[NR] = $1; sum += $1 }
    END {
      if (NR == 0) { print "0 0"; exit }
      median = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      mean = sum / NR; sq = 0
      for (i = 1; i <= NR; ++i) sq += (v[i] - mean) ^ 2
      spread = (NR > 1 && mean != 0) ? sqrt(sq / (NR - 1)) / mean : 0
      print median, spread
    }'
}

# alternate_rounds N OURS THEIRS: runs the two commands N times, each going first in every other
# round, so that a change of the machine's load falls on both; their outputs go to the arrays
# ours_all and theirs_all.
alternate_rounds() {
  local n=$1 ours=$2 theirs=$3 r
  ours_all=() theirs_all=()
  for ((r = 0; r < n; ++r)); do
    if ((r % 2)); then
      theirs_all+=("$("$theirs")")
      ours_all+=("$("$ours")")
    else
      ours_all+=("$("$ours")")
      theirs_all+=("$("$theirs")")
    fi
  done
}

# table_row FIGURE UNIT "OURS_MEDIAN OURS_SPREAD" "ANCHOR_MEDIAN ANCHOR_SPREAD"
table_row() {
  awk -v f="$1" -v u="$2" -v o="$3" -v a="$4" 'BEGIN {
    split(o, x, " "); split(a, y, " ")
    printf "TABLE\t%s\t%.4g %s\t%.4g %s\t%.3f\t±%.1f%% / ±%.1f%%\n", f, x[1], u, y[1], u,
      (y[1] != 0 ? x[1] / y[1] : 0), 100 * x[2], 100 * y[2]
  }'
}
