#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing; one apt-get update at
# most) and the page's npm packages, then configures and builds the release tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libssl-dev openssl libsodium-dev libargon2-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libcurl4-openssl-dev libcpp-httplib-dev libsqlite3-dev
  clang-19 libclang-rt-19-dev
  libbrotli-dev qt6-base-dev qt6-webengine-dev qt6-webchannel-dev nodejs
  xvfb xauth chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as package-lock.json records them; skipped when they are in
# place already.
web=apps/desktop/web
if ! [ -f "$web/node_modules/.package-lock.json" ] || ! cmp -s "$web/package-lock.json" "$web/node_modules/.vova-lock"; then
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.vova-lock)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
