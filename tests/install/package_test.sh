#!/bin/sh
# Checks the Debian packages of scripts/package.sh without installing them:
# their control fields and scripts (dpkg-deb -f / -e) and contents
# (dpkg-deb --contents), then,
# unpacked into a root of its own (dpkg-deb -x), the files made for /usr
# and a user's walk: teztrc --help, the manual pages, the demo built with
# pkg-config and run against the unpacked tezsim on the PATH.
#   package_test.sh PACKAGE_DIR [C_COMPILER]
set -eu
dir=$1 cc=${2:-cc}
tez=$(ls "$dir"/tez_*.deb) dev=$(ls "$dir"/tez-dev_*.deb)
work=$(mktemp -d "${TMPDIR:-/tmp}/tezpkg.XXXXXX")
sim=""
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "package test: $*"; exit 1; }
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
lib=usr/lib/$triplet

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$tez" Package)" = tez ] || fail "$tez is not the package tez"
[ "$(field "$dev" Package)" = tez-dev ] || fail "$dev is not the package tez-dev"
version=$(field "$tez" Version)
depends=$(field "$tez" Depends)
dpkg-deb --contents "$tez" | awk '{ print $6 }' | sed 's|^\./||' > "$work/tez.list"
dpkg-deb --contents "$dev" | awk '{ print $6 }' | sed 's|^\./||' > "$work/dev.list"
# Qt 6 Widgets for tezutil (not built where Qt is missing).
qt=""
grep -qx usr/bin/tezutil "$work/tez.list" && qt=libqt6widgets6
for d in b3270 libc6 libstdc++6 $qt; do
  echo "$depends" | grep -q "\(^\|, \)$d\( (\|,\|$\)" || fail "tez does not depend on $d: $depends"
done
[ "$(field "$dev" Depends)" = "tez (= $version)" ] || fail "tez-dev depends on: $(field "$dev" Depends)"
mkdir "$work/control"
dpkg-deb -e "$tez" "$work/control"
grep -q ldconfig "$work/control/postinst" || fail "tez's postinst does not run ldconfig"
grep -qx /etc/tez/registry.reg "$work/control/conffiles" || fail "the settings store is not a conffile"

# Contents: the files of each package, and nothing of the other's.
tools=""
[ -z "$qt" ] || tools="usr/bin/tezutil usr/share/man/man1/tezutil.1 usr/share/tez/tezpcs.ini $lib/tez/tezpcs.ini"
for f in usr/bin/teztrc usr/bin/tezsim usr/bin/tezhost usr/bin/tezlist usr/bin/tezcheck $tools \
  "$lib/libtez32.so" "$lib/libteztrc32.so" "$lib/libtezplatform.so" "$lib/libtezsim-pcm.so" \
  "$lib/libtezsim-non.so" "$lib/tez/tezcom32.dll" "$lib/tez/tezcom32.pcm" "$lib/tez/tezcom32.non" \
  "$lib/tez/TEZTRACE.CFG" usr/share/tez/TEZTRACE.CFG usr/share/tez/scenarios/demo.scn \
  usr/share/man/man1/teztrc.1 usr/share/man/man1/tezsim.1 usr/share/man/man1/tezhost.1 \
  usr/share/man/man1/tezlist.1 usr/share/man/man1/tezcheck.1 usr/share/man/man5/tezsim-scenario.5 usr/share/doc/tez/README.md \
  usr/share/doc/tez/examples/demo.c usr/share/systemd/user/tezsim.service etc/tez/registry.reg; do
  grep -qx "$f" "$work/tez.list" || fail "tez does not hold $f"
done
for f in usr/include/tez/tez.h usr/include/tez/teztrc.h usr/include/tez/platform.h \
  "$lib/pkgconfig/tez.pc" "$lib/pkgconfig/teztrc.pc" "$lib/cmake/TEZ/TEZConfig.cmake" \
  "$lib/cmake/TEZ/TEZTargets.cmake" usr/share/man/man3/tez.3; do
  grep -qx "$f" "$work/dev.list" || fail "tez-dev does not hold $f"
done
grep -E 'include/|pkgconfig|cmake/|man3' "$work/tez.list" && fail "tez holds development files"
grep -E '\.so$|usr/bin/' "$work/dev.list" && fail "tez-dev holds run-time files"

# Unpacked: the files made at install time name /usr, the modules name no
# RUNPATH, the binaries none outside $ORIGIN.
root=$work/root
dpkg-deb -x "$tez" "$root"
dpkg-deb -x "$dev" "$root"
grep -qx "ExecStart=/usr/bin/tezsim --socket %t/tezsim.sock %E/tez/tezsim.scn" \
  "$root/usr/share/systemd/user/tezsim.service" || fail "the unit does not start /usr/bin/tezsim"
grep -qx "\"Dir\"=\"/$lib/tez\"" "$root/etc/tez/registry.reg" || fail "the settings store does not name /$lib/tez"
grep -qx "prefix=/usr" "$root/$lib/pkgconfig/tez.pc" || fail "tez.pc does not name /usr"
grep -q rpath "$root/$lib/pkgconfig/"*.pc && fail "a pkg-config module gives a RUNPATH"
for f in "$root"/usr/bin/* "$root/$lib"/*.so "$root/$lib"/tez/tezcom32.*; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN[^]]*\]$'; then
    fail "$f has a RUNPATH outside \$ORIGIN"
  fi
done
cmp -s "$root/$lib/tez/tezcom32.dll" "$root/$lib/tez/tezcom32.pcm" || fail "the active driver is not the PCM build"
if command -v systemd-analyze > /dev/null; then
  # The unit names /usr/bin/tezsim: verified with a copy naming the unpacked one.
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$root/usr/share/systemd/user/tezsim.service" \
    > "$work/tezsim.service"
  XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work systemd-analyze --user verify --man=no \
    "$work/tezsim.service" > "$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "systemd-analyze verify"; }
fi

# A user's walk in the unpacked root.  The loader's cache would find the
# libraries of an installed package; here LD_LIBRARY_PATH stands in for it
# for the demo only, the tools find theirs by RUNPATH.
export PATH="$root/usr/bin:$PATH"
env -u LD_LIBRARY_PATH teztrc --help | grep -q -- "--summary" || fail "teztrc --help"
if command -v man > /dev/null; then
  for page in "$root"/usr/share/man/man1/*.1 "$root"/usr/share/man/man3/tez.3; do
    MANWIDTH=80 man -l "$page" 2> "$work/man.log" | grep -q "^NAME" || { cat "$work/man.log"; fail "man -l $page"; }
  done
fi
# shellcheck disable=SC2046
PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig \
  "$cc" -Wall -Wextra -Werror -o "$work/tezdemo" "$root/usr/share/doc/tez/examples/demo.c" \
  $(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig pkg-config --cflags --libs tez teztrc) ||
  fail "the demo does not build with pkg-config"
# The store as installed, its runtime folder moved into the unpacked root.
sed "s|\"Dir\"=\"/|\"Dir\"=\"$root/|" "$root/etc/tez/registry.reg" > "$work/registry.reg"
export TEZ_REGISTRY="$work/registry.reg"
export TEZSIM_SOCKET="$work/tezsim.sock"
export TEZ_LOCK_DIR="$work/locks"
export TEZ_SESSION_TABLE="tezpkg-$$"
mkdir -m 700 "$TEZ_LOCK_DIR" "$work/run"
tezsim --socket "$TEZSIM_SOCKET" "$root/usr/share/tez/scenarios/demo.scn" > "$work/tezsim.log" &
sim=$!
i=0
while [ ! -S "$TEZSIM_SOCKET" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
cd "$work/run"
LD_LIBRARY_PATH=$root/$lib "$work/tezdemo" teztrce.out teztrce.txt > "$work/demo.log" 2>&1 || {
  cat "$work/demo.log"; fail "the demo failed"; }
for line in "TEZ_Trace(1) returned 0" "NORVANE DEMONSTRATION SYSTEM" "TEZ_Close returned 0" \
  "TEZ_Xlate_Trace returned 0"; do
  grep -qF "$line" "$work/demo.log" || { cat "$work/demo.log"; fail "the demo: no \"$line\""; }
done
cd "$work"
echo "packages: $(basename "$tez") and $(basename "$dev") hold their files; the demo runs from them"
