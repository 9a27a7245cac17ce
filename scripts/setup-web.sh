#!/usr/bin/env bash
# Installs what the web page's build and its browser tests need, where it is
# missing: Debian's emscripten, chromium, node-acorn and dpkg-dev (listed in
# deps/apt-packages.txt, installed by scripts/setup.sh), libsoxr built for
# WebAssembly from Debian's source package into build/web-deps, and
# playwright-core from npm into build/web-deps/node, as tests/web's
# package-lock.json records it. The browser is Debian's chromium; no browser
# is ever downloaded.
# Run as root (or with sudo available) on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deps=$root/build/web-deps

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

scripts/setup.sh

# npm comes with the node that emscripten brought, or from Debian.
if ! command -v npm >/dev/null; then
  echo "setup-web: installing npm"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi

# Optimised emscripten links run acorn under node; this node may not look in
# Debian's module folder by itself.
acorn_json=$(dpkg -L node-acorn | grep '/acorn/package.json$' | head -n1)
export NODE_PATH
NODE_PATH=$(dirname "$(dirname "$acorn_json")")

# ---- libsoxr for WebAssembly -------------------------------------------------
# Rebuilt when the wasm patch changes.
soxr_patch=$root/deps/patches/libsoxr-wasm-callbacks.patch
soxr_stamp=$deps/soxr.stamp
if [ ! -f "$deps/lib/libsoxr.a" ] || [ ! -f "$deps/lib/pkgconfig/soxr.pc" ] ||
  ! cmp -s "$soxr_patch" "$soxr_stamp"; then
  if ! apt-get source --print-uris libsoxr >/dev/null 2>&1; then
    # Debian's source packages come from the archive this machine already
    # uses for its binary packages.
    archive=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    if [ -z "$archive" ]; then
      archive=$(awk '$1 == "deb" && $0 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
    fi
    if [ -z "$archive" ]; then
      echo "setup-web: cannot tell which Debian archive this machine uses" >&2
      exit 1
    fi
    echo "setup-web: adding the source entry for bookworm main"
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$archive" | $sudo tee /etc/apt/sources.list.d/hazeloop-src.sources >/dev/null
    $sudo apt-get update -qq
  fi
  src=$deps/src
  rm -rf "$src" "$deps/soxr-build"
  mkdir -p "$src"
  echo "setup-web: fetching and building libsoxr for WebAssembly"
  (cd "$src" && apt-get source -qq libsoxr >/dev/null 2>&1) || {
    echo "setup-web: apt-get source libsoxr failed" >&2
    exit 1
  }
  soxr_src=$(find "$src" -maxdepth 1 -type d -name 'libsoxr-*' | head -n1)
  patch -s -d "$soxr_src" -p1 <"$soxr_patch"
  emcmake cmake -S "$soxr_src" -B "$deps/soxr-build" -Wno-dev \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF \
    -DWITH_LSR_BINDINGS=OFF -DWITH_AVFFT=OFF -DWITH_PFFFT=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" >"$deps/soxr-configure.log" 2>&1 || {
    echo "setup-web: configuring libsoxr failed (see $deps/soxr-configure.log)" >&2
    exit 1
  }
  cmake --build "$deps/soxr-build" -j "$(nproc)" >"$deps/soxr-build.log" 2>&1 || {
    echo "setup-web: building libsoxr failed (see $deps/soxr-build.log)" >&2
    exit 1
  }
  cmake --install "$deps/soxr-build" >/dev/null
  cp "$soxr_patch" "$soxr_stamp"
fi

# ---- playwright-core ---------------------------------------------------------
node_dir=$deps/node
if ! cmp -s tests/web/package-lock.json "$node_dir/package-lock.json" ||
  [ ! -f "$node_dir/node_modules/playwright-core/package.json" ]; then
  echo "setup-web: installing playwright-core into $node_dir"
  mkdir -p "$node_dir"
  cp tests/web/package.json tests/web/package-lock.json tests/web/.npmrc "$node_dir/"
  (cd "$node_dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
fi
echo "setup-web: ready"
