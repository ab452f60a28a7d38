#!/usr/bin/env bash
# Unpacks Debian 12's own `nodejs` (18.x) and `npm` (9.x), with the node-* packages npm is
# split into, into PREFIX without installing them, so that the page's tools can be checked
# against the Node a fresh Debian 12 brings even on a machine that carries a newer one.
# Then runs COMMAND with them in place of any other node and npm.
# Usage: bash scripts/debian_node.sh PREFIX COMMAND [ARG...]
set -euo pipefail
prefix="$(realpath -m "${1:?usage: debian_node.sh PREFIX COMMAND [ARG...]}")"
shift
debs="$prefix/debs"
mkdir -p "$debs"

if ! [ -f "$prefix/.unpacked" ]; then
  # Debian's own versions ("name=version"), whatever another source (such as a newer
  # nodejs) offers as candidate.
  debian_versions() {
    apt-cache madison "$@" | awk '$0 ~ /debian\.org/ && !seen[$1]++ { print $1 "=" $3 }'
  }
  node="$(debian_versions nodejs)"
  if [ -z "$node" ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    node="$(debian_versions nodejs)"
  fi
  if [ -z "$node" ]; then
    echo "Debian's nodejs is not known to apt (apt-get update first?)" >&2
    exit 1
  fi

  # Every node-* package npm and nodejs need, found recursively; the C libraries they link
  # (libuv1, libicu72, ...) are ordinary system packages and taken from the machine.
  mapfile -t wanted < <(
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
      --no-replaces --no-enhances npm "$node" 2>/dev/null |
      grep -E '^(node-[a-z0-9.+-]+|libnode[0-9]+|libjs-[a-z0-9.+-]+|npm|nodejs)$' | sort -u)
  mapfile -t pinned < <(debian_versions "${wanted[@]}")
  (cd "$debs" && apt-get download -qq "${pinned[@]}")
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$prefix"; done
  touch "$prefix/.unpacked"
fi

# Debian's node loads some of its own built-in modules from fixed paths under
# /usr/share/nodejs, so a prefix on PATH is not enough: COMMAND runs in a private mount
# namespace where the prefix's /usr lies over the system's, as if the packages were
# installed. Nothing changes outside that namespace.
as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(--user --map-root-user); fi
exec unshare "${as_root[@]}" --mount --propagation private -- bash -c \
  'mount -t overlay overlay -o "lowerdir=$1/usr:/usr" /usr && shift && exec "$@"' overlay "$prefix" "$@"
