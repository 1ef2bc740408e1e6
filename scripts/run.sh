#!/usr/bin/env bash
# Sets up, builds and runs the main job. Usage: bash scripts/run.sh
#
# Starts a local aria2c with JSON-RPC on a free loopback port and a fresh
# random secret, and a loopback file server; runs the Linkwell status
# example against aria2c, which adds one download from that server (held
# to 256 KiB/s so that it stays active) and prints aria2's global status
# and its active downloads. Extra arguments are more URIs to add.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build

work=$(mktemp -d)
aria2_pid=
http_pid=
cleanup() {
  for pid in $aria2_pid $http_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
mkdir -p "$work/served"
truncate -s 64M "$work/served/sample.bin"
http_port=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$work/served" "$http_port" >/dev/null 2>&1 &
http_pid=$!

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
umask 077
head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' > "$work/secret"
# The secret goes through a configuration file, never the command line.
printf 'rpc-secret=%s\n' "$(cat "$work/secret")" > "$work/aria2.conf"
aria2c --conf-path="$work/aria2.conf" --enable-rpc --rpc-listen-all=false --rpc-listen-port="$port" \
  --dir="$work/downloads" --quiet=true --enable-dht=false --enable-dht6=false --bt-enable-lpd=false \
  --auto-save-interval=0 --max-overall-download-limit=256K &
aria2_pid=$!
for p in "$port" "$http_port"; do
  for _ in $(seq 100); do
    (echo >"/dev/tcp/127.0.0.1/$p") 2>/dev/null && break
    sleep 0.1
  done
done

build/examples/linkwell-status/linkwell-status "ws://127.0.0.1:$port/jsonrpc" "$work/secret" \
  "http://127.0.0.1:$http_port/sample.bin" "$@"
