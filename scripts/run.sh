#!/usr/bin/env bash
# Sets up and builds what the program needs, starts a local server in the background and
# opens the Vozero window pointed at it. The server keeps its data in the user's data folder
# and stops when the last window that uses it closes.
#   --profile NAME  opens one more window, with a profile folder of its own, against the same
#                   server: one person can talk to themselves on one machine.
# Without a display the window runs in a virtual X server (Xvfb), where it exists but nobody
# sees it. It says what it does in one line per stage: packages, page, build, server, window.
# A test that runs this script while other tests run sets VOVA_RUN_BUILT=1: the tree in
# build/ is built already, and setting it up again would rebuild the other tests' programs
# under them.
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

# The set-up and build come first, before any folder is made or lock taken, so that a run
# whose build fails leaves nothing behind.
if [ "${VOVA_RUN_BUILT:-}" != 1 ]; then
  bash scripts/setup.sh vova_desktop vova-test-server
fi
program=./build/apps/desktop/shell/vova_desktop
server_program=./build/tools/test-server/vova-test-server

# The program's data folder, found as the program finds it.
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then data_home="$XDG_DATA_HOME"; else data_home="$HOME/.local/share"; fi
app_data="$data_home/com.vozero.desktop"
server_dir="$app_data/local-server"
# The server's folder and files are the user's alone, also when an earlier run left them
# open to others; the server closes its data folder itself.
saved_umask="$(umask)"
umask 077
mkdir -p "$server_dir"
chmod 700 "$server_dir"
if [ -d "$server_dir/windows" ]; then chmod 700 "$server_dir/windows"; fi
for f in log lock pid origin; do
  if [ -e "$server_dir/$f" ]; then chmod 600 "$server_dir/$f"; fi
done

# The window's own data folder: the default one, or one per --profile.
window_data="$app_data"
if [ -n "$profile" ]; then window_data="$app_data/profiles/$profile/com.vozero.desktop"; fi
mkdir -p "$window_data"

# Takes the lock on FILE through descriptor FD (8 or 9), with flock's OPTIONS. Its last
# holder removes the file on the way out (nothing is left once every window has closed), so
# a lock won on a file that was removed meanwhile is taken again on the file now there.
take_lock() {
  local fd="$1" file="$2"
  shift 2
  while true; do
    eval "exec $fd>>\"\$file\""
    flock "$@" "$fd" || return 1
    if [ "$(stat -c %d:%i "$file" 2>/dev/null)" = "$(stat -L -c %d:%i "/proc/self/fd/$fd")" ]; then
      return 0
    fi
  done
}

# One window per profile: a second window would only be refused when it unlocks the
# account. The lock is held for as long as this script runs (the server does not inherit it)
# and its file is removed when the script ends, however it ends.
if ! take_lock 8 "$window_data/window.lock" -n; then
  echo "This account is open in another Vozero window." >&2
  echo "Use that window, or open another account with: scripts/run.sh --profile NAME" >&2
  exit 1
fi
registered=""
end_run() {
  rm -f "$window_data/window.lock"
  if [ -n "$registered" ]; then close_window; fi
}
trap end_run EXIT
trap 'exit 130' INT TERM HUP

# Whether process PID is a running local server (a process that has ended, even one not
# yet reaped, has no command line).
is_server() {
  tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -q vova-test-server
}

server_alive() {
  local pid
  pid="$(cat "$server_dir/pid" 2>/dev/null)" || return 1
  [ -s "$server_dir/origin" ] && is_server "$pid"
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
  for _ in $(seq 300); do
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

# The window's end: its entry leaves the register; the last one stops the server and removes
# the lock, the register and the server's address. Also after a failed start, with the
# server's lock held already (flock takes it again).
close_window() {
  flock 9
  rm -f "$server_dir/windows/$$"
  local w pid
  for w in "$server_dir"/windows/*; do
    [ -e "$w" ] || continue
    kill -0 "$(basename "$w")" 2>/dev/null || rm -f "$w"
  done
  if [ -z "$(ls -A "$server_dir/windows" 2>/dev/null)" ]; then
    if server_alive; then
      pid="$(cat "$server_dir/pid")"
      kill "$pid" 2>/dev/null || true
      # The server has stopped once this script ends: a run started next finds no old one.
      for _ in $(seq 100); do is_server "$pid" || break; sleep 0.1; done
      if is_server "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$server_dir/pid" "$server_dir/origin" "$server_dir/lock"
    rmdir "$server_dir/windows" 2>/dev/null || true
  fi
  flock -u 9
}

# Windows register under the server's lock.
take_lock 9 "$server_dir/lock"
registered=1
mkdir -p "$server_dir/windows"
server_alive || start_server
touch "$server_dir/windows/$$"
flock -u 9

umask "$saved_umask"

export VOVA_SERVER_ORIGIN
VOVA_SERVER_ORIGIN="$(cat "$server_dir/origin")"
echo "== server: the local server at $VOVA_SERVER_ORIGIN (data in $server_dir)"
# With --profile the program keeps that profile's account and web engine files in a data
# folder of its own ($app_data/profiles/NAME) and names the profile in the window's title.
if [ -n "$profile" ]; then set -- --profile "$profile" "$@"; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "== window: opening the Vozero window${profile:+ of profile $profile} (no display found: under Xvfb, where nobody sees it)"
  xvfb-run -a "$program" "$@"
else
  echo "== window: opening the Vozero window${profile:+ of profile $profile}"
  "$program" "$@"
fi
