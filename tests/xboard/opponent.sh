#!/bin/sh
# Runs the match opponent (Fairy-Max) for xboard_match.sh.
# Debian's Fairy-Max 5.0b crashes now and then on xboard's "computer" line
# (which only says that the other side is a program), so that one line is
# not passed on; every other line goes through as it came. The opponent's
# exit status is left in ./opponent.status, so that the match script can tell
# an opponent that died from a game that Tavlin spoiled.
# Usage: opponent.sh PROGRAM [ARGUMENTS...]
#
# xboard interrupts and terminates the process it started, which is this
# shell; the signals are meant for the engine, so the shell and the line
# filter ignore them. The status is written the moment the opponent ends,
# not when the filter next finds its pipe gone.
trap : INT TERM
program=$1
shift
( trap '' INT TERM; exec sed -u '/^computer[[:space:]]*$/d' ) |
  { "$program" "$@"; echo $? >opponent.status; }
