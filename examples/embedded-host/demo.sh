#!/usr/bin/env bash
# Runs the example host with what it takes from outside: a free loopback
# port for the engine's RPC endpoint, and three downloads from a slow local
# server (the tests' HTTP file server, testkit/http_file_server.py, on
# made-up files), so that the widget has downloads in progress to show.
#   demo.sh <embedded_host> [its other options]...
# Ends the server and removes the files when the host exits.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/tovel-demo.XXXXXX")
server=
cleanup() {
  if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir "$work/files"
truncate -s 96M "$work/files/tovel-demo.iso"
truncate -s 48M "$work/files/holiday-video.mp4"
truncate -s 4M "$work/files/release-notes.pdf"
python3 "$here/../../testkit/http_file_server.py" --root "$work/files" --port-file "$work/http.port" \
  --rate 98304 --parent-pid $$ &
server=$!
for _ in $(seq 100); do [[ -s $work/http.port ]] && break; sleep 0.1; done
[[ -s $work/http.port ]] || { echo "demo.sh: the file server did not start" >&2; exit 1; }
http=http://127.0.0.1:$(cat "$work/http.port")
rpc_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

"$host" "$@" --rpc-port "$rpc_port" \
  --uri "$http/tovel-demo.iso" --uri "$http/holiday-video.mp4" --uri "$http/release-notes.pdf"
