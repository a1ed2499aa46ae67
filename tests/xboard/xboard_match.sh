#!/bin/sh
# Two games in xboard against Fairy-Max on a virtual display, Tavlin White in
# the first and Black in the second: each must end with a result, Tavlin must
# send nothing that xboard calls an error or an illegal move, must never lose
# on time, and no sanitizer may report on it.
# The test fails only for what Tavlin does: a game in which the opponent dies
# (Debian's Fairy-Max crashes now and then) is reported as such and played
# again, up to three tries per game.
# Usage: xboard_match.sh TAVLIN_BINARY
# Exit 77 (skipped) when xboard, Xvfb or Fairy-Max is not installed, or when
# the opponent died in every try of a game. KEEP_MATCH=1 keeps the games,
# logs and xboard's debug files.
set -u
tavlin=$1
here=$(cd "$(dirname "$0")" && pwd)
xboard=/usr/games/xboard
fairymax=/usr/games/fairymax
tries=3
for program in "$xboard" "$fairymax" /usr/bin/Xvfb /bin/sed; do
  if [ ! -x "$program" ]; then
    echo "SKIP: $program is not installed (tools/install-deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/tavlin-xboard-XXXXXX)
xvfb_pid=""
xboard_pid=""
cleanup() {
  [ -n "$xboard_pid" ] && kill "$xboard_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ -n "${KEEP_MATCH:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

. "$here/virtual_display.sh"
start_virtual_display "$work"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# How the opponent ended in the game played in directory $1: "" while it is
# running or when it ended normally, otherwise a description.
opponent_death() {
  [ -s "$1/opponent/opponent.status" ] || return 0
  code=$(cat "$1/opponent/opponent.status")
  case $code in
    0) ;;
    1[3-9][0-9] | 2[0-9][0-9])
      signal=$((code - 128))
      echo "was killed by signal $signal ($(kill -l "$signal" 2>/dev/null || echo unknown))" ;;
    *) echo "exited with status $code" ;;
  esac
}

# Plays one game in directory $1; "true" in $2 gives Tavlin Black.
play_game() {
  mkdir -p "$1/engine" "$1/opponent"
  # The engine runs in a directory of its own, so its logs land there.
  cp "$tavlin" "$1/engine/tavlin"
  cp "$here/opponent.sh" "$1/opponent/opponent"
  chmod +x "$1/opponent/opponent"
  # A home of its own: no settings file from other xboard sessions.
  (
    cd "$1" &&
      exec env DISPLAY=":$display" HOME="$1" timeout 150 "$xboard" \
        -fcp ./tavlin -fd "$1/engine" -scp "./opponent $fairymax" -sd "$1/opponent" \
        -mg 1 -firstPlaysBlack "$2" -tc 0:10 -inc 0.1 -ponder -autoflag \
        -sgf games.pgn -xexit -debug -saveSettingsOnExit false >"$1/xboard.out" 2>&1
  ) &
  xboard_pid=$!
  # A dead opponent can leave xboard waiting for a move that never comes.
  while kill -0 "$xboard_pid" 2>/dev/null; do
    if [ -n "$(opponent_death "$1")" ]; then
      kill "$xboard_pid" 2>/dev/null
      break
    fi
    sleep 0.2
  done
  wait "$xboard_pid"
  xboard_status=$?
  xboard_pid=""
  # The opponent writes its status after xboard's "quit".
  waited=0
  while [ ! -s "$1/opponent/opponent.status" ] && [ $waited -lt 50 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
}

# What Tavlin did wrong in the game in directory $1, whatever became of the
# opponent: faults it sent, xboard's complaints about it, sanitizer reports.
tavlin_faults() {
  if [ -f "$1/xboard.debug" ]; then
    grep -n '<first *: .*\(Illegal\|illegal\|ERROR\|Error\|error\)' "$1/xboard.debug"
    grep -in 'illegal move .* from first\|rejected by .*tavlin\|forfeit\|false .* claim' \
      "$1/xboard.debug"
    grep -in 'first chess program' "$1/xboard.debug" "$1/xboard.out"
  fi
  # Tavlin's standard error goes to xboard's.
  grep -n 'runtime error:\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer' \
    "$1/xboard.out" "$1/xboard.debug" 2>/dev/null
}

# Whether the game in directory $1 ended as it must, Tavlin playing $2.
check_game() {
  game_failed=0
  if [ "$xboard_status" -eq 124 ]; then
    echo "FAIL: game $game: the game was still going after 150 s"
    game_failed=1
  elif [ "$xboard_status" -ne 0 ]; then
    echo "FAIL: game $game: xboard ended with status $xboard_status"
    game_failed=1
  fi
  if [ ! -f "$1/games.pgn" ]; then
    echo "FAIL: game $game: no game was saved"
    game_failed=1
    return
  fi
  if ! grep -q "^\[$2 \"Tavlin" "$1/games.pgn"; then
    echo "FAIL: game $game: Tavlin did not play $2"
    game_failed=1
  fi
  if ! grep -q '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]' "$1/games.pgn"; then
    echo "FAIL: game $game: the game ended without a result"
    game_failed=1
  fi
  if [ "$2" = White ]; then loss="Black wins on time"; else loss="White wins on time"; fi
  if grep -q "$loss\|Both players ran out of time" "$1/games.pgn"; then
    echo "FAIL: game $game: Tavlin lost on time as $2"
    game_failed=1
  fi
  if grep -q "False draw claim\|False win claim\|Forfeit" "$1/games.pgn"; then
    echo "FAIL: game $game: a false claim or a forfeit: $(grep "False\|Forfeit" "$1/games.pgn")"
    game_failed=1
  fi
}

# The least time xboard gave Tavlin before a move of the game in $1, in
# centiseconds.
lowest_clock() {
  sed -n 's/^[0-9]* >first *: time \([0-9]*\)$/\1/p' "$1/xboard.debug" 2>/dev/null |
    sort -n | head -1
}

show() {
  echo "--- $1/games.pgn"; cat "$1/games.pgn" 2>/dev/null
  # Less the sound player's complaints: the virtual display has no sound.
  echo "--- xboard output"; grep -v '^ALSA lib\|^aplay:' "$1/xboard.out" 2>/dev/null | tail -20
  echo "--- end of xboard.debug"; tail -40 "$1/xboard.debug" 2>/dev/null
}

summary=""
for game in 1 2; do
  if [ $game -eq 1 ]; then colour=White; black=false; else colour=Black; black=true; fi
  try=1
  while :; do
    dir="$work/game$game-try$try"
    play_game "$dir" "$black"
    faults=$(tavlin_faults "$dir")
    if [ -n "$faults" ]; then
      fail "game $game (Tavlin $colour): faults from Tavlin:
$(echo "$faults" | head -20)"
      show "$dir"
      break
    fi
    death=$(opponent_death "$dir")
    if [ -z "$death" ]; then
      check_game "$dir" "$colour"
      if [ $game_failed -ne 0 ]; then
        failed=1
        show "$dir"
      else
        result=$(sed -n 's/^\[Result "\(.*\)"\]$/\1/p' "$dir/games.pgn")
        summary="$summary game $game (Tavlin $colour) $result, lowest clock $(lowest_clock "$dir") cs;"
      fi
      break
    fi
    echo "NOTE: game $game (Tavlin $colour), try $try: the opponent, Fairy-Max, $death." \
      "That says nothing about Tavlin, so the game does not count."
    if [ $try -ge $tries ]; then
      echo "SKIP: the opponent died in all $tries tries of game $game; Tavlin was not tested."
      exit 77
    fi
    try=$((try + 1))
    echo "NOTE: playing game $game again (try $try of $tries)."
  done
done

[ $failed -eq 0 ] || exit 1
echo "PASS:$summary"
exit 0
