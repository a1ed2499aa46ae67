#!/bin/sh
# The benchmark on one thread against eight: the time to finish the bench
# positions' fixed depths and the nodes per second. The runs go in pairs,
# one thread then eight, BENCH_RUNS pairs (default 5), and the figures are
# the medians of the pairs' ratios: a virtual machine's speed drifts from
# minute to minute, and a ratio taken within one pair keeps the drift out.
# BENCH_SETUP holds commands run before each benchmark, one per line (a
# larger hash table, say). The machine's load average is shown: the figures
# mean something only while the eight processors are free.
#
#   tests/bench/smp_bench.sh build/release/tavlin
#   BENCH_RUNS=9 BENCH_SETUP="hash 96M" tests/bench/smp_bench.sh build/release/tavlin
set -e
engine=${1:?usage: smp_bench.sh <tavlin binary>}
runs=${BENCH_RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# One run: "<seconds> <nodes>".
run() {
  printf '%s\nmt %s\nbench\nquit\n' "${BENCH_SETUP:-}" "$1" |
    (cd "$work" && "$engine" 2>&1) |
    awk '/^Total nodes:/ {n = $3} /^Total elapsed time:/ {t = $4} END {print t, n}'
}

case $engine in /*) ;; *) engine=$(pwd)/$engine ;; esac
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
pairs=$work/pairs
i=0
while [ "$i" -lt "$runs" ]; do
  set -- $(run 1)
  t1=$1 n1=$2
  set -- $(run 8)
  t8=$1 n8=$2
  awk -v t1="$t1" -v n1="$n1" -v t8="$t8" -v n8="$n8" 'BEGIN {
    printf "one thread %6.2f s %6.2f Mnps   eight threads %6.2f s %6.2f Mnps %11d nodes   %5.2fx shorter %5.2fx nps\n",
      t1, n1 / t1 / 1e6, t8, n8 / t8 / 1e6, n8, t1 / t8, (n8 / t8) / (n1 / t1)
    print t1 / t8, (n8 / t8) / (n1 / t1) > "/dev/stderr"
  }' 2>>"$pairs"
  i=$((i + 1))
done
median() {
  sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
time_ratio=$(cut -d' ' -f1 "$pairs" | median)
nps_ratio=$(cut -d' ' -f2 "$pairs" | median)
printf 'median of %d pairs: time to depth %.2fx shorter; nodes per second %.2fx higher\n' \
  "$runs" "$time_ratio" "$nps_ratio"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
