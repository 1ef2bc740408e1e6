#!/usr/bin/env bash
# Sets up, builds and runs the main job. Usage: bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
echo "nothing to run yet" >&2
