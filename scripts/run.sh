#!/usr/bin/env bash
# Sets up, builds and runs the main job: the status widget (Tovel_Widget) in
# this terminal against an aria2 engine with a few downloads in progress.
#
#   bash scripts/run.sh             the engine embedded in an example host
#                                   (Enginehall), RPC on loopback
#   bash scripts/run.sh --external  a separate aria2c process instead
#
# Press q to quit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
case "${1:-}" in
  --external) exec bash scripts/run-external.sh ;;
  "") exec bash examples/embedded-host/run.sh build ;;
  *) echo "usage: bash scripts/run.sh [--external]" >&2; exit 2 ;;
esac
