#!/usr/bin/env bash
# Sets up, builds and runs the benchmark table of the cryptographic core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh vova_bench
./build/bench/vova_bench "$@"
