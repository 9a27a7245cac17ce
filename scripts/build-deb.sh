#!/usr/bin/env bash
# Builds the Debian package: installs what building needs
# (deps/run-packages.txt), builds the programs alone in build/release and
# writes build/hazeloop_VERSION_ARCH.deb with CPack (package/debian.cmake).
# Then: sudo apt install ./build/hazeloop_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --run
cmake --preset release -DHAZELOOP_TESTS=OFF -DHAZELOOP_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
(cd build/release && cpack -G DEB -B "$PWD/../package" >/dev/null)
mv build/package/hazeloop_*.deb build/
rm -rf build/package
ls build/hazeloop_*.deb
