#!/bin/sh
# A two-game match in xboard against Fairy-Max on a virtual display: both
# games must end with a result, Tavlin must send nothing that xboard calls an
# error or an illegal move, and it must never lose on time.
# Usage: xboard_match.sh TAVLIN_BINARY
# Exit 77 (skipped) when xboard, Xvfb or Fairy-Max is not installed.
set -u
tavlin=$1
xboard=/usr/games/xboard
fairymax=/usr/games/fairymax
for program in "$xboard" "$fairymax" /usr/bin/Xvfb; do
  if [ ! -x "$program" ]; then
    echo "SKIP: $program is not installed (tools/install-deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/tavlin-xboard-XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The engine runs in a directory of its own, so its logs land there.
mkdir "$work/engine"
cp "$tavlin" "$work/engine/tavlin"

# A display nobody uses.
display=""
n=90
while [ $n -lt 190 ]; do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=$n
    break
  fi
  n=$((n + 1))
done
if [ -z "$display" ]; then
  echo "FAIL: no free X display"
  exit 1
fi
Xvfb ":$display" -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
waited=0
while [ ! -e "/tmp/.X11-unix/X$display" ]; do
  sleep 0.1
  waited=$((waited + 1))
  if [ $waited -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"
    exit 1
  fi
done

cd "$work"
DISPLAY=":$display" timeout 300 "$xboard" -fcp ./tavlin -fd "$work/engine" \
  -scp "$fairymax" -mg 2 -tc 0:10 -inc 0.1 -ponder -autoflag \
  -sgf games.pgn -xexit -debug -saveSettingsOnExit false >xboard.out 2>&1
status=$?

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

[ $status -eq 0 ] || fail "xboard ended with status $status"
[ -f games.pgn ] || fail "no games were saved"
[ -f xboard.debug ] || fail "xboard wrote no debug log"

if [ -f games.pgn ]; then
  results=$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]' games.pgn)
  [ "$results" -eq 2 ] || fail "$results of 2 games ended with a result"
  # Which side Tavlin played in each game, and how each game ended.
  awk '
    /^\[White "/ { white = $0 }
    /^\[Black "/ { black = $0 }
    /wins on time/ {
      if ($0 ~ /Black wins on time/ && white ~ /Tavlin/) print "lost on time as White"
      if ($0 ~ /White wins on time/ && black ~ /Tavlin/) print "lost on time as Black"
    }
    /Both players ran out of time/ { print "both ran out of time" }
  ' games.pgn >time_losses
  [ -s time_losses ] && fail "Tavlin $(cat time_losses)"
  if grep -q "False draw claim\|False win claim\|Forfeit" games.pgn; then
    fail "a false claim or a forfeit: $(grep "False\|Forfeit" games.pgn)"
  fi
fi

if [ -f xboard.debug ]; then
  # Lines from Tavlin (xboard's first engine) that report a fault, and
  # xboard's own complaints about it.
  grep -n '<first *: .*\(Illegal\|illegal\|ERROR\|Error\|error\)' xboard.debug >engine_faults
  grep -in 'illegal move .* from first\|rejected by .*tavlin\|forfeit\|false .* claim' \
    xboard.debug >>engine_faults
  [ -s engine_faults ] && fail "faults from Tavlin:
$(head -20 engine_faults)"
fi

if [ $failed -ne 0 ]; then
  echo "--- games.pgn"; cat games.pgn 2>/dev/null
  echo "--- xboard output"; tail -20 xboard.out
  echo "--- end of xboard.debug"; tail -40 xboard.debug 2>/dev/null
  exit 1
fi
echo "PASS: $(grep '^\[Result' games.pgn | tr '\n' ' ')"
exit 0
