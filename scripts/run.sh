#!/usr/bin/env bash
# Sets up and builds what the program needs, starts a local server in the background and
# opens the Vozero window pointed at it. The server keeps its data in the user's data folder
# and stops when the last window that uses it closes.
#   --profile NAME  opens one more window, with a profile folder of its own, against the same
#                   server: one person can talk to themselves on one machine.
# Without a display the window runs in a virtual X server (Xvfb), where it exists but nobody
# sees it.
set -euo pipefail
cd "$(dirname "$0")/.."

profile=""
if [ "${1:-}" = "--profile" ]; then
  profile="${2:-}"
  shift 2 || true
  if ! [[ "$profile" =~ ^[A-Za-z0-9_-]+$ ]]; then
    echo "usage: scripts/run.sh [--profile NAME]   (NAME: letters, digits, _ and -)" >&2
    exit 2
  fi
fi

# The program's data folder, found as the program finds it.
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then data_home="$XDG_DATA_HOME"; else data_home="$HOME/.local/share"; fi
app_data="$data_home/com.vozero.desktop"
server_dir="$app_data/local-server"
# The server's folder and files are the user's alone, also when an earlier run left them
# open to others; the server closes its data folder itself.
saved_umask="$(umask)"
umask 077
mkdir -p "$server_dir/windows"
chmod 700 "$server_dir" "$server_dir/windows"
for f in log lock pid origin; do
  if [ -e "$server_dir/$f" ]; then chmod 600 "$server_dir/$f"; fi
done

# The window's own data folder: the default one, or one per --profile.
window_data="$app_data"
if [ -n "$profile" ]; then window_data="$app_data/profiles/$profile/com.vozero.desktop"; fi
mkdir -p "$window_data"

# One window per profile: a second window would only be refused when it unlocks the
# account. The lock is held for as long as this script runs (the server does not inherit it).
exec 8>"$window_data/window.lock"
if ! flock -n 8; then
  echo "This account is open in another Vozero window." >&2
  echo "Use that window, or open another account with: scripts/run.sh --profile NAME" >&2
  exit 1
fi

server_alive() {
  local pid
  pid="$(cat "$server_dir/pid" 2>/dev/null)" || return 1
  [ -s "$server_dir/origin" ] && kill -0 "$pid" 2>/dev/null &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q vova-test-server
}

# A port nothing answers on, from a small range of our own.
free_port() {
  local port
  for port in $(seq 47830 47929); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo "no free port in 47830-47929" >&2
  return 1
}

start_server() {
  local port pid origin=""
  port="$(free_port)"
  "$server_program" --http --port "$port" --data "$server_dir/data" >"$server_dir/log" 2>&1 8>&- 9>&- &
  pid=$!
  for _ in $(seq 100); do
    origin="$(sed -n 's/^listening on //p' "$server_dir/log" | head -1)"
    if [ -n "$origin" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$origin" ]; then
    echo "The local server did not start; its output:" >&2
    cat "$server_dir/log" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  echo "$pid" >"$server_dir/pid"
  echo "$origin" >"$server_dir/origin"
}

# Windows register under the lock; the last one to close stops the server.
exec 9>"$server_dir/lock"
flock 9
server_alive || start_server
touch "$server_dir/windows/$$"
flock -u 9

close_window() {
  flock 9
  rm -f "$server_dir/windows/$$"
  local w
  for w in "$server_dir"/windows/*; do
    [ -e "$w" ] || continue
    kill -0 "$(basename "$w")" 2>/dev/null || rm -f "$w"
  done
  if [ -z "$(ls -A "$server_dir/windows")" ] && server_alive; then
    kill "$(cat "$server_dir/pid")" 2>/dev/null || true
    rm -f "$server_dir/pid" "$server_dir/origin"
  fi
  flock -u 9
}
trap close_window EXIT
trap 'exit 130' INT TERM HUP
umask "$saved_umask"

export VOVA_SERVER_ORIGIN
VOVA_SERVER_ORIGIN="$(cat "$server_dir/origin")"
echo "Local server: $VOVA_SERVER_ORIGIN (data in $server_dir)" >&2
# With --profile the program keeps that profile's account and web engine files in a data
# folder of its own ($app_data/profiles/NAME) and names the profile in the window's title.
if [ -n "$profile" ]; then set -- --profile "$profile" "$@"; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under Xvfb." >&2
  xvfb-run -a "$program" "$@"
else
  "$program" "$@"
fi
