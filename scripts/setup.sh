#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing; one apt-get update at
# most) and the page's npm packages, then configures the release tree in build/ and builds
# the given targets (all of them when none is given). With --packages-only it stops after the
# Debian packages.
# It says what it does in one line per stage (packages, page, build) before the stage's own
# output.
# Usage: bash scripts/setup.sh [--packages-only | TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

stage() { echo "== $*"; }

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev openssl libsodium-dev libargon2-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libcurl4-openssl-dev libcpp-httplib-dev libsqlite3-dev
  clang-19 libclang-rt-19-dev lld-19
  libbrotli-dev qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-svg-dev
  desktop-file-utils
  xvfb xauth libxcb1-dev chromium
  minisign
)
# The page's tools run on Debian's own Node (18) with its npm. A node from elsewhere (a
# newer nodejs package, a tarball) brings its own npm: nothing is installed over it.
if ! command -v node >/dev/null; then
  packages+=(nodejs npm)
elif ! command -v npm >/dev/null && dpkg-query -W -f='${Version}' nodejs 2>/dev/null | grep -q dfsg &&
     [ "$(dpkg-query -S "$(readlink -f "$(command -v node)")" 2>/dev/null | cut -d: -f1)" = nodejs ]; then
  packages+=(npm)
fi

stage "packages: the Debian packages the build needs (only missing ones are installed)"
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

if [ "${1:-}" = --packages-only ]; then exit 0; fi

# The page's packages, exactly as package-lock.json records them; skipped when they are in
# place already.
web=apps/desktop/web
stage "page: the page's npm packages in $web/node_modules (installed when package-lock.json changed)"
if ! [ -f "$web/node_modules/.package-lock.json" ] || ! cmp -s "$web/package-lock.json" "$web/node_modules/.vova-lock"; then
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.vova-lock)
fi

stage "build: configuring build/ and building ${*:-every target} (the first build takes about 15 minutes on two cores; later ones only what changed)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
if (($#)); then
  cmake --build build --target "$@"
else
  cmake --build build
fi
