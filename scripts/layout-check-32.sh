#!/bin/sh
# Compiles the record layout checks for a 32-bit target: every static_assert
# on a documented size and offset must hold byte for byte.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for src in "$top"/tests/layout/*.c "$top"/tests/layout/*.cpp; do
  [ -e "$src" ] || continue
  case "$src" in
    *.c) gcc -m32 -std=c11 -Wall -Wextra -Werror -I"$top/include" -c "$src" -o "$out/x.o" ;;
    *) g++ -m32 -std=c++20 -Wall -Wextra -Werror -I"$top/include" -c "$src" -o "$out/x.o" ;;
  esac
  echo "32-bit layout checks: $(basename "$src") ok"
done
