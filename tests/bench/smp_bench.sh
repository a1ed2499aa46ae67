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
# Then more threads than processors: one thread, then two, both held on one
# processor (BENCH_CPU, by default the last this script may use), search
# the bench positions for BENCH_ST seconds each (default 1), in pairs too;
# the figure is the nodes of two threads against those of one. Waiting
# threads must give the processor to the one that works, so it should stay
# near 1.
#
#   tests/bench/smp_bench.sh build/release/tavlin
#   BENCH_RUNS=9 BENCH_SETUP="hash 96M" tests/bench/smp_bench.sh build/release/tavlin
set -e
engine=${1:?usage: smp_bench.sh <tavlin binary>}
runs=${BENCH_RUNS:-5}
search_time=${BENCH_ST:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The bench command's positions.
positions='3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -
rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq -
4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -
r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -
2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -
r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq -'

# One run: "<seconds> <nodes>".
run() {
  printf '%s\nmt %s\nbench\nquit\n' "${BENCH_SETUP:-}" "$1" |
    (cd "$work" && "$engine" 2>&1) |
    awk '/^Total nodes:/ {n = $3} /^Total elapsed time:/ {t = $4} END {print t, n}'
}

# One fixed-time run on processor $cpu: the nodes of all the searches.
run_pinned() {
  {
    printf '%s\nmt %s\nst %s\n' "${BENCH_SETUP:-}" "$1" "$search_time"
    echo "$positions" | while read -r fen; do printf 'setboard %s\nmove\n' "$fen"; done
    echo quit
  } | (cd "$work" && taskset -c "$cpu" "$engine" 2>&1) |
    awk '/ n=[0-9]/ {for (i = 1; i <= NF; i++) if ($i ~ /^n=/) n += substr($i, 3)} END {print n + 0}'
}

median() {
  sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

case $engine in /*) ;; *) engine=$(pwd)/$engine ;; esac
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*[ ,-]//')}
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
time_ratio=$(cut -d' ' -f1 "$pairs" | median)
nps_ratio=$(cut -d' ' -f2 "$pairs" | median)
printf 'median of %d pairs: time to depth %.2fx shorter; nodes per second %.2fx higher\n' \
  "$runs" "$time_ratio" "$nps_ratio"

shared_pairs=$work/shared_pairs
i=0
while [ "$i" -lt "$runs" ]; do
  n1=$(run_pinned 1)
  n2=$(run_pinned 2)
  awk -v n1="$n1" -v n2="$n2" -v cpu="$cpu" -v st="$search_time" 'BEGIN {
    r = n1 > 0 ? n2 / n1 : 0
    printf "processor %s, st %s: one thread %11d nodes   two threads %11d nodes   %5.2fx\n",
      cpu, st, n1, n2, r
    print r > "/dev/stderr"
  }' 2>>"$shared_pairs"
  i=$((i + 1))
done
printf 'median of %d pairs: two threads on one processor reach %.2fx the nodes of one\n' \
  "$runs" "$(median <"$shared_pairs")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
