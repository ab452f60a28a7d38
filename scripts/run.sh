#!/usr/bin/env bash
# Sets up, builds and starts the desktop program. Without a display it runs in a virtual
# X server (Xvfb), where the window exists but nobody sees it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
program=./build/apps/desktop/shell/vova_desktop
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under Xvfb." >&2
  exec xvfb-run -a "$program" "$@"
fi
exec "$program" "$@"
