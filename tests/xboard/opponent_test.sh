#!/bin/sh
# The match opponent's wrapper (opponent.sh) with stand-ins for the engine:
# it holds back only the "computer" line, passes everything else on in
# order, and leaves the program's exit status, or the signal that killed it,
# where the match script looks for it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tavlin-opponent-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# An engine that echoes its input.
printf 'xboard\nprotover 2\ncomputer\nnew\ncomputer  \ncomputerx\nname computer\nquit\n' |
  sh "$here/opponent.sh" cat >seen
expected='xboard
protover 2
new
computerx
name computer
quit'
[ "$(cat seen)" = "$expected" ] || fail "lines passed on:
$(cat seen)"
[ "$(cat opponent.status 2>/dev/null)" = 0 ] ||
  fail "status after a normal end: $(cat opponent.status 2>/dev/null)"

# Exit statuses and deaths by a signal, as the shell reports them.
cat >engine <<'EOF'
#!/bin/sh
case $1 in
  exit) exit 3 ;;
  segv) kill -SEGV $$ ;;
esac
EOF
chmod +x engine
for case in "exit 3" "segv 139"; do
  set -- $case
  rm -f opponent.status
  echo quit | sh "$here/opponent.sh" ./engine "$1" >/dev/null 2>&1
  [ "$(cat opponent.status 2>/dev/null)" = "$2" ] ||
    fail "$1: status $(cat opponent.status 2>/dev/null), expected $2"
done

# xboard interrupts and terminates the wrapper; the status still comes.
cat >slow <<'EOF'
#!/bin/sh
: >started
read line
exit 0
EOF
chmod +x slow
rm -f opponent.status
mkfifo input
sh "$here/opponent.sh" ./slow <input >/dev/null 2>&1 &
wrapper=$!
exec 3>input
# Once the engine runs, the wrapper's traps are set.
waited=0
while [ ! -e started ] && [ $waited -lt 600 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
kill -INT $wrapper 2>/dev/null
kill -TERM $wrapper 2>/dev/null
echo quit >&3
exec 3>&-
wait $wrapper
[ "$(cat opponent.status 2>/dev/null)" = 0 ] ||
  fail "after INT and TERM: status $(cat opponent.status 2>/dev/null)"

[ $failed -eq 0 ] || exit 1
echo PASS
