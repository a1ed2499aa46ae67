#!/bin/sh
# The benchmark on one thread and on eight threads: the time to finish the
# bench positions' fixed depths and the nodes per second, each the best of
# BENCH_RUNS runs (default 3), and the ratios. BENCH_SETUP holds commands
# run before the benchmark, one per line (a larger hash table, say).
# The machine's load average is shown: the figures mean something only on a
# machine that has the eight processors free.
#
#   tests/bench/smp_bench.sh build/release/tavlin
#   BENCH_RUNS=5 BENCH_SETUP="hash 96M" tests/bench/smp_bench.sh build/release/tavlin
set -e
engine=${1:?usage: smp_bench.sh <tavlin binary>}
runs=${BENCH_RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# One run: "<seconds> <nodes>".
run() {
  printf '%s\nmt %s\nbench\nquit\n' "${BENCH_SETUP:-}" "$1" |
    (cd "$work" && "$engine" 2>&1) |
    awk '/^Total nodes:/ {n = $3} /^Total elapsed time:/ {t = $4} END {print t, n}'
}

best() {
  threads=$1
  best_time=
  best_nodes=
  i=0
  while [ "$i" -lt "$runs" ]; do
    set -- $(run "$threads")
    echo "  mt $threads: $1 s, $2 nodes" >&2
    if [ -z "$best_time" ] || awk "BEGIN {exit !($1 < $best_time)}"; then
      best_time=$1
      best_nodes=$2
    fi
    i=$((i + 1))
  done
  echo "$best_time $best_nodes"
}

case $engine in /*) ;; *) engine=$(pwd)/$engine ;; esac
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
set -- $(best 1)
t1=$1 n1=$2
set -- $(best 8)
t8=$1 n8=$2
awk -v t1="$t1" -v n1="$n1" -v t8="$t8" -v n8="$n8" 'BEGIN {
  printf "one thread:    %6.2f s  %11d nodes  %6.2f Mnps\n", t1, n1, n1 / t1 / 1e6
  printf "eight threads: %6.2f s  %11d nodes  %6.2f Mnps\n", t8, n8, n8 / t8 / 1e6
  printf "time to depth: %.2fx shorter; nodes per second: %.2fx higher\n", t1 / t8, (n8 / t8) / (n1 / t1)
}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
