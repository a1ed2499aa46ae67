#!/bin/sh
# The two-game match of xboard_match.sh with Tavlin searching on eight
# threads (and pondering, as there): the engine given to it is a wrapper that
# starts Tavlin with "mt=8" on its command line.
# Usage: xboard_match_smp.sh TAVLIN_BINARY
set -u
tavlin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
wrapper_dir=$(mktemp -d /tmp/tavlin-smp-XXXXXX)
trap 'rm -rf "$wrapper_dir"' EXIT INT TERM
cat >"$wrapper_dir/tavlin" <<WRAPPER
#!/bin/sh
exec "$tavlin" mt=8 "\$@"
WRAPPER
chmod +x "$wrapper_dir/tavlin"
"$here/xboard_match.sh" "$wrapper_dir/tavlin"
