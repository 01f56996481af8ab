#!/bin/sh
# Builds the Debian packages tez and tez-dev: configures a build of its own
# for the prefix /usr (the libraries in the multiarch library directory),
# builds it without the tests and runs `cpack -G DEB`.  Prints the folder
# that holds the two .deb files.
#   package.sh [BUILD_DIR]      default: build-pkg beside the sources
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-pkg}
jobs=${TEZ_JOBS:-${JOBS:-$(nproc)}}
mkdir -p "$build"
build=$(cd "$build" && pwd)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DTEZ_BUILD_TESTS=OFF > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" > "$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB > "$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls "$build"/packages/tez_*.deb "$build"/packages/tez-dev_*.deb > /dev/null
echo "$build/packages"
