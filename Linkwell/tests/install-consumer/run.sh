#!/usr/bin/env bash
# Installs the build into a scratch prefix, then uses the install the way
# its users do, with nothing of the build tree and no LD_LIBRARY_PATH:
#   - builds and runs a project of its own that finds Linkwell there;
#   - builds the example host against the installed Enginehall and
#     TovelPlatform and runs it with a checker in the widget's place;
#   - starts the installed Tovel_Widget and checks that it runs.
#   run.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "--- a project that finds Linkwell"
cmake -S "$here" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

echo "--- the example host, built against the install"
cmake -S "$source/examples/embedded-host" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host" >/dev/null
sh "$source/examples/embedded-host/tests/run_check.sh" "$work/host/embedded_host" \
  python3 "$source/examples/embedded-host/tests/check_widget_settings.py"

echo "--- the installed widget"
# Pointed at a loopback port where nothing listens: Linkwell's socket tries
# it and reports the close, and the widget's timer counts down to the next
# try, both on the one main loop. A widget that cannot load exits at once.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/tovel/suites"
(umask 077 && cat >"$XDG_CONFIG_HOME/tovel/suites/group.brantoly.tovel.external.json" <<'JSON'
{"RPCServerHost": "127.0.0.1", "RPCServerPort": "1", "RPCServerPath": "/jsonrpc", "RPCServerSecret": "s"}
JSON
)
rc=0
timeout -s TERM 4 "$prefix/bin/Tovel_Widget" </dev/null >"$work/widget.out" 2>"$work/widget.err" || rc=$?
if [[ $rc -ne 124 ]] || ! grep -q "reconnecting in 2 s" "$work/widget.out"; then
  echo "Tovel_Widget ended with $rc before it was stopped, or did not count down:" >&2
  cat "$work/widget.err" "$work/widget.out" >&2
  exit 1
fi
