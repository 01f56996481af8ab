#!/bin/sh
# Installs from Debian's packages what building, testing and the demo need,
# and only what is missing.
set -eu
pkgs="build-essential cmake pkg-config g++-multilib googletest libgtest-dev libgmock-dev
libbenchmark-dev qt6-base-dev adwaita-qt6 xvfb xauth openbox x11-utils xdotool imagemagick clang-format clang-tidy xxd clang b3270 s3270 c3270 hercules stunnel4 openssl
python3 python3-dev python3-venv python3-setuptools python3-wheel python3-pytest python3-pytest-forked python3-pil
dpkg-dev groff-base man-db strace"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ] && [ "$(id -u)" != 0 ]; then
  echo "These Debian packages are missing:$missing" >&2
  echo "Run scripts/install-deps.sh as root (or: sudo apt-get install$missing), then try again." >&2
  exit 1
fi
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
