#!/bin/sh
# Two games of the variant without castling in xboard between two Tavlin
# engines on a virtual display: xboard shuffles the back ranks, names the
# variant and sends the start position without a castling field. Both games
# must end with a result by the rules: no forfeit, no false claim, no illegal
# or extra move, no loss on time, no sanitizer report.
# Usage: xboard_match_nocastle.sh TAVLIN_BINARY
# Exit 77 (skipped) when xboard or Xvfb is not installed. KEEP_MATCH=1 keeps
# the games, logs and xboard's debug file.
set -u
tavlin=$1
here=$(cd "$(dirname "$0")" && pwd)
xboard=/usr/games/xboard
for program in "$xboard" /usr/bin/Xvfb; do
  if [ ! -x "$program" ]; then
    echo "SKIP: $program is not installed (tools/install-deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/tavlin-nocastle-XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ -n "${KEEP_MATCH:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

. "$here/virtual_display.sh"
start_virtual_display "$work"

# Each engine runs in a directory of its own, so that their logs and game
# records stay apart.
mkdir -p "$work/first" "$work/second"
cp "$tavlin" "$work/first/tavlin"
cp "$tavlin" "$work/second/tavlin"
# Two games with colours exchanged; a home of its own, so that no settings
# of other xboard sessions count.
(
  cd "$work" &&
    exec env DISPLAY=":$display" HOME="$work" timeout 300 "$xboard" \
      -fcp ./tavlin -fd "$work/first" -scp ./tavlin -sd "$work/second" \
      -variant nocastle -mg 2 -tc 0:10 -inc 0.1 -ponder -autoflag \
      -sgf games.pgn -xexit -debug -saveSettingsOnExit false >"$work/xboard.out" 2>&1
)
xboard_status=$?

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

if [ "$xboard_status" -eq 124 ]; then
  fail "the match was still going after 300 s"
elif [ "$xboard_status" -ne 0 ]; then
  fail "xboard ended with status $xboard_status"
fi
if [ -f "$work/xboard.debug" ]; then
  faults=$(
    grep -n '<\(first\|second\) *: .*\(Illegal\|illegal\|ERROR\|Error\|error\)' "$work/xboard.debug"
    grep -in 'illegal move .* from \(first\|second\)\|rejected by\|forfeit\|false .* claim' \
      "$work/xboard.debug"
    grep -in 'extra move\|move out of turn' "$work/xboard.debug"
    grep -in 'chess program' "$work/xboard.debug" "$work/xboard.out"
  )
  [ -z "$faults" ] || fail "faults from Tavlin:
$(echo "$faults" | head -20)"
  # xboard set up shuffled positions with the variant named first.
  grep -q '>first *: variant nocastle' "$work/xboard.debug" ||
    fail "xboard never named the variant"
  grep -q '>first *: setboard [^ ]* [wb] ' "$work/xboard.debug" ||
    fail "xboard never sent a start position"
else
  fail "xboard wrote no debug file"
fi
grep -n 'runtime error:\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|ThreadSanitizer' \
  "$work/xboard.out" "$work/xboard.debug" 2>/dev/null && fail "a sanitizer reported"

games=0
if [ -f "$work/games.pgn" ]; then
  games=$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]' "$work/games.pgn")
  grep -q '^\[Variant "nocastle"\]' "$work/games.pgn" || fail "the games are not of the variant"
  if grep -q "wins on time\|ran out of time\|False draw claim\|False win claim\|Forfeit\|[Ii]llegal" \
    "$work/games.pgn"; then
    fail "a game ended against the rules: $(grep "time\|False\|Forfeit\|llegal" "$work/games.pgn")"
  fi
fi
[ "$games" -eq 2 ] || fail "$games of the 2 games ended with a result"

if [ $failed -ne 0 ]; then
  echo "--- games.pgn"; cat "$work/games.pgn" 2>/dev/null
  echo "--- xboard output"; grep -v '^ALSA lib\|^aplay:' "$work/xboard.out" 2>/dev/null | tail -20
  echo "--- end of xboard.debug"; tail -60 "$work/xboard.debug" 2>/dev/null
  exit 1
fi
echo "PASS: $(sed -n 's/^\[Result "\(.*\)"\]$/\1/p' "$work/games.pgn" | tr '\n' ' ')"
exit 0
