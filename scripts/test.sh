#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Two tests more than cores: the browser tests spend much of their time waiting on the page.
ctest --test-dir build -j"$(($(nproc) + 2))" --output-on-failure
