#!/usr/bin/env bash
# Runs the example host: the embedded aria2 engine with RPC on loopback, the
# builtin settings suite pointing at it, a few slow local downloads
# (demo.sh), and Tovel_Widget in this terminal.
# Expects a build (bash scripts/build.sh build). Usage:
#   bash examples/embedded-host/run.sh [build folder]
# The settings suites and downloads stay under <build>/embedded-host/, so the
# user's own settings are left alone. Press q (or Ctrl-C) to quit.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
host=$build/examples/embedded-host/embedded_host
widget=$build/today-widget/Tovel_Widget
for f in "$host" "$widget"; do
  [[ -x $f ]] || { echo "missing $f; build first (bash scripts/build.sh build)" >&2; exit 1; }
done
export XDG_CONFIG_HOME=$build/embedded-host/config
exec bash examples/embedded-host/demo.sh "$host" --widget "$widget" --dir "$build/embedded-host/downloads"
