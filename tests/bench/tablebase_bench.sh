#!/bin/sh
# What the tablebase check costs: generates the all-draw tables of every
# material of 3 to 5 men (gaviota-draw-tables, about 200 MB, in a temporary
# directory) and checks each alone, printing the processor time per block
# and each table against kqrbk. Debian's real 3-man tables, when they are
# installed, show what decoding real data costs per block against the
# generated ones of the same materials (each checked 200 times: they have
# a few blocks, and a child's start weighs as much).
#
#   tests/bench/tablebase_bench.sh build/release/tests/tablebase_bench SOURCE_DIR [MATERIAL...]
set -u
bench=${1:?usage: tablebase_bench.sh <tablebase_bench binary> <source directory> [material...]}
source=${2:?usage: tablebase_bench.sh <tablebase_bench binary> <source directory> [material...]}
shift 2
tool=""
# The shared tools sit beside the clone (or beside its worktrees).
for tools in "${TAVLIN_TOOLS:-}" "$source/../shared/tools" "$source/../../shared/tools"; do
  if [ -n "$tools" ] && [ -f "$tools/gaviota-draw-tables" ]; then
    tool="$tools/gaviota-draw-tables"
    break
  fi
done
if [ -z "$tool" ]; then
  echo "gaviota-draw-tables not found beside the clone (shared/tools); set TAVLIN_TOOLS"
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlin-bench-tb-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
if [ $# -eq 0 ]; then set -- --all; else set -- "$@" kqk krk kbk knk kpk; fi
python3 "$tool" "$work" "$@" >/dev/null || exit 1
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
"$bench" "$work"
status=$?
if [ -f /usr/share/gaviotatb/gtb4/kqk.gtb.cp4 ]; then
  echo
  echo "Debian's real 3-man tables, then the generated ones:"
  BENCH_REPEAT=200 "$bench" /usr/share/gaviotatb/gtb4 kqk krk kbk knk kpk | sed -n 2,6p
  BENCH_REPEAT=200 "$bench" "$work" kqk krk kbk knk kpk | sed -n 2,6p
fi
exit $status
