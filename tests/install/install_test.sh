#!/bin/sh
# Installs the build tree into a prefix of its own and checks the install
# tree: every file in its place (tools in bin/, libraries in the library
# directory, the driver builds with the active tezcom32.dll in its runtime
# folder, settings and scenarios in share/tez/, documentation and manual
# pages, the systemd user unit), the public headers only, every installed
# program and library finding what it needs without LD_LIBRARY_PATH.  Then
# it builds the demo outside the project twice, with find_package(TEZ) and
# with `pkg-config --cflags --libs tez teztrc`, and runs both against the
# installed tezsim found on the PATH, with the installed settings store.
#   install_test.sh BUILD_DIR SOURCE_DIR CMAKE C_COMPILER [C_FLAGS]
set -eu
build=$1 source=$2 cmake=$3 cc=$4 flags=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/tezinstall.XXXXXX")
sim=""
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

# The library directory as the build configured it (lib, or lib/<triplet>
# under /usr).
libdir=$(dirname "$(find "$prefix" -name libtez32.so | head -n 1)")
case $libdir in "$prefix"/lib | "$prefix"/lib/*) ;; *) fail "libtez32.so is not in lib/" ;; esac
runtime=$libdir/tez
tools="teztrc tezsim tezhost tezlist tezcheck"
[ -x "$build/runtime/tezutil" ] && tools="$tools tezutil"
for f in $tools; do
  [ -x "$prefix/bin/$f" ] || fail "bin/$f is not installed"
  [ -f "$prefix/share/man/man1/$f.1" ] || fail "the manual page $f(1) is not installed"
done
for f in libtez32.so libteztrc32.so libtezplatform.so libtezsim-pcm.so libtezsim-non.so; do
  [ -f "$libdir/$f" ] || fail "$f is not in the library directory"
done
for f in tezcom32.pcm tezcom32.non tezcom32.dll TEZTRACE.CFG; do
  [ -f "$runtime/$f" ] || fail "$f is not in the runtime folder"
done
cmp -s "$runtime/tezcom32.dll" "$runtime/tezcom32.pcm" || fail "the active driver is not the PCM build"
for f in share/tez/scenarios/demo.scn share/man/man3/tez.3 share/doc/tez/README.md \
  share/doc/tez/examples/demo.c share/systemd/user/tezsim.service etc/tez/registry.reg \
  "${libdir#"$prefix"/}/pkgconfig/tez.pc" "${libdir#"$prefix"/}/pkgconfig/teztrc.pc" \
  "${libdir#"$prefix"/}/cmake/TEZ/TEZConfig.cmake"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
if [ -x "$build/runtime/tezutil" ]; then
  # The presets copy the settings files inside the runtime folder.
  for f in tezpcs.ini tezpc52.ini tezextra.ini tezrumba.ini teznsa.ini; do
    [ -f "$prefix/share/tez/$f" ] || fail "share/tez/$f is not installed"
    cmp -s "$runtime/$f" "$prefix/share/tez/$f" || fail "the runtime folder does not hold $f"
    [ -L "$runtime/$f" ] && fail "$f in the runtime folder is a link, not the file the presets copy"
  done
  # The installed store's emulator (IBM PCOM 3270) has its settings file.
  cmp -s "$runtime/tez.ini" "$prefix/share/tez/tezpcs.ini" || fail "the runtime folder has no tez.ini of tezpcs.ini"
fi
for v in '"Product"="TEZ"' '"BuildAttrTable"="USA"'; do
  grep -qF "$v" "$prefix/etc/tez/registry.reg" || fail "the settings store has no $v"
done
# Nothing else in the runtime folder, nothing of the tools left in lib/.
extra=""
for f in "$runtime"/*; do
  case ${f##*/} in tezcom32.pcm | tezcom32.non | tezcom32.dll | TEZTRACE.CFG | *.ini) ;; *) extra="$extra $f" ;; esac
done
[ -z "$extra" ] || fail "in the runtime folder: $extra"

# Only what an application calls and the records it passes: the public
# headers (include/tez), none of them private, and nothing else.
for h in tez.h tez_base.h tez_codes.h tez_types.h tez_compat.h teztrc.h platform.h; do
  [ -f "$prefix/include/tez/$h" ] || fail "tez/$h is not installed"
done
others=$(cd "$prefix/include" && find . -type f ! -path './tez/*')
[ -z "$others" ] || fail "installed outside include/tez: $others"
for h in "$prefix"/include/tez/*; do
  [ -f "$source/include/tez/$(basename "$h")" ] || fail "not a public header: $h"
done
if grep -l "Private to TEZ" -r "$prefix/include"; then
  fail "a private header is installed"
fi

# Every program and library finds its libraries through RUNPATHs relative
# to itself: none names the build tree, none misses a library.
for f in "$prefix"/bin/* "$libdir"/*.so "$runtime"/tezcom32.*; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN[^]]*\]$'; then
    fail "$f has a RUNPATH outside \$ORIGIN"
  fi
  if env -u LD_LIBRARY_PATH ldd "$f" 2>&1 | grep "not found"; then
    fail "$f misses a library"
  fi
done
env -u LD_LIBRARY_PATH "$prefix/bin/teztrc" --help | grep -q -- "--collapse" || fail "teztrc --help"

# The systemd user unit names the installed tezsim.
grep -q "^ExecStart=$prefix/bin/tezsim " "$prefix/share/systemd/user/tezsim.service" ||
  fail "the unit does not start $prefix/bin/tezsim"
if command -v systemd-analyze > /dev/null; then
  # Without a user manager the unit's specifiers still resolve.
  XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work systemd-analyze --user verify --man=no \
    "$prefix/share/systemd/user/tezsim.service" > "$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "systemd-analyze verify"; }
else
  echo "systemd-analyze is missing: the unit is not verified"
fi

# The demo built with find_package(TEZ) and with pkg-config.
"$cmake" -S "$source/tests/install/app" -B "$work/app" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$prefix" -DTEZ_DEMO_SOURCE="$prefix/share/doc/tez/examples/demo.c" > "$work/app.log"
"$cmake" --build "$work/app" > "$work/app-build.log" || { cat "$work/app-build.log"; exit 1; }
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --libs teztrc | grep -q -- -ltez32 && fail "the module teztrc links TEZ32"
# shellcheck disable=SC2046,SC2086
"$cc" $flags -Wall -Wextra -Werror -o "$work/tezdemo-pc" "$prefix/share/doc/tez/examples/demo.c" \
  $(pkg-config --cflags --libs tez teztrc) || fail "the demo does not build with pkg-config"

# Run as a user would: the installed tools on the PATH, the installed
# settings store (the simulated emulator's client library, the runtime
# folder with its trace filter); a session table, lock folder and emulator
# socket of the test's own.
export PATH="$prefix/bin:$PATH"
export TEZ_REGISTRY="$prefix/etc/tez/registry.reg"
export TEZSIM_SOCKET="$work/tezsim.sock"
export TEZ_LOCK_DIR="$work/locks"
mkdir -m 700 "$TEZ_LOCK_DIR"
unset LD_LIBRARY_PATH
grep -q "\"Dir\"=\"$runtime\"" "$TEZ_REGISTRY" || fail "the settings store does not name $runtime"
tezsim --socket "$TEZSIM_SOCKET" "$prefix/share/tez/scenarios/demo.scn" > "$work/tezsim.log" &
sim=$!
i=0
while [ ! -S "$TEZSIM_SOCKET" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
# The installed check finds everything the demo needs.
TEZ_SESSION_TABLE="tezinstall-$$" tezcheck > "$work/check.log" 2>&1 || {
  cat "$work/check.log"; fail "tezcheck on the installed tree"; }
grep -q "emulator library $libdir/libtezsim-pcm.so exports hllapi" "$work/check.log" ||
  { cat "$work/check.log"; fail "tezcheck did not find the installed emulator library"; }
for demo in "$work/app/tezdemo" "$work/tezdemo-pc"; do
  mkdir "$work/run" && cd "$work/run"
  TEZ_SESSION_TABLE="tezinstall-$$" "$demo" teztrce.out teztrce.txt > "$work/demo.log" 2>&1 || {
    cat "$work/demo.log"; fail "$demo failed"; }
  echo "== $demo"
  cat "$work/demo.log"
  for line in "TEZ_SessionAllocate(mode 1, \"A\") returned 0" "TEZ_Trace(1) returned 0" \
    "NORVANE DEMONSTRATION SYSTEM" "TEZ_Close returned 0" "TEZ_Xlate_Trace returned 0"; do
    grep -qF "$line" "$work/demo.log" || fail "$demo: no \"$line\""
  done
  # The trace filter of the runtime folder was read: HLLAPI requests are in
  # the report.
  grep -q "Connect PS" teztrce.txt || fail "$demo: no HLLAPI requests in the trace"
  cd "$work" && rm -rf "$work/run"
done
