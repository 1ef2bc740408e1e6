#!/usr/bin/env bash
# Sets up, builds and runs the main job: a local aria2c with JSON-RPC on
# loopback and one download in progress, and the status widget
# (Tovel_Widget) showing it in this terminal. Press q to quit.
# Usage: bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build

umask 077
work=$(mktemp -d /tmp/tovel-run.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Something to download: a file served slowly on loopback, so that the
# download stays active for a few minutes.
mkdir -p "$work/files" "$work/downloads" "$work/config"
truncate -s 256M "$work/files/tovel-sample.bin"
python3 testkit/http_file_server.py --root "$work/files" --port-file "$work/http.port" --rate 1048576 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/http.port ]] && break; sleep 0.1; done
http_port=$(cat "$work/http.port")

# aria2c with RPC on loopback. The secret is made fresh for this run and
# passed in a file readable by this user only, not on the command line.
rpc_port=$(free_port)
secret=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
printf 'rpc-secret=%s\n' "$secret" >"$work/aria2.conf"
aria2c --conf-path="$work/aria2.conf" --enable-rpc --rpc-listen-all=false --rpc-listen-port="$rpc_port" \
  --dir="$work/downloads" --quiet=true --split=1 --allow-overwrite=true --auto-save-interval=0 \
  --stop-with-process=$$ "http://127.0.0.1:$http_port/tovel-sample.bin" &
pids+=($!)
for _ in $(seq 100); do
  python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' "$rpc_port" \
    2>/dev/null && break
  sleep 0.1
done

# The settings the host application would write: the external suite,
# owner-only, in this run's own configuration folder.
export XDG_CONFIG_HOME=$work/config
python3 - "$rpc_port" "$secret" <<'PY'
import json, os, sys
folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "tovel", "suites")
os.makedirs(folder, mode=0o700, exist_ok=True)
path = os.path.join(folder, "group.brantoly.tovel.external.json")
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f:
    json.dump({"RPCServerHost": "127.0.0.1", "RPCServerPort": sys.argv[1],
               "RPCServerPath": "/jsonrpc", "RPCServerSecret": sys.argv[2]}, f, indent=2)
PY

build/today-widget/Tovel_Widget
