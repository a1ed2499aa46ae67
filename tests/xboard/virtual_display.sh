# Sourced by the match scripts. start_virtual_display DIR starts Xvfb on the
# first free display, which it names on descriptor 5 once it is ready, so
# that matches run side by side never share one; it sets xvfb_pid and
# display, and exits 77 (skipped) when Xvfb does not start.
start_virtual_display() {
  Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 5>"$1/display" \
    >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  waited=0
  while ! grep -q '^[0-9][0-9]*$' "$1/display" 2>/dev/null; do
    if [ $waited -gt 600 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "SKIP: Xvfb did not start, so no match was played"
      cat "$1/xvfb.log"
      exit 77
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  display=$(cat "$1/display")
}
