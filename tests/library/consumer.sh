#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks the installed headers, then builds the
# outside consumer against it twice, through find_package and through pkg-config, and runs both.
#   consumer.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1" build_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

include="$prefix/include/dropsize"
status=0
# No internal header is installed, and every header of ours that an installed one includes is there.
while IFS= read -r header; do
  case "$header" in
    *Private.h|*/module/*|*Module.h|platform/codecs/*Codec.h|platform/codecs/Raster.h)
      echo "internal header installed: $header"; status=1 ;;
  esac
  while IFS= read -r included; do
    [ -f "$include/$included" ] || { echo "$header includes $included, which is not installed"; status=1; }
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$include/$header")
done < <(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort)
[ -f "$include/Classes/NSImage+Vireo.h" ] || { echo "Classes/NSImage+Vireo.h is not installed"; status=1; }
((status == 0)) || exit 1

cp -r "$source_dir/examples/consumer" "$work/consumer"
cp "$source_dir/samples/harbour.jpg" "$work/picture.jpg"
check() {
  local program="$1" out="$work/$2.png"
  local printed
  printed="$("$program" "$work/picture.jpg" "$out")"
  grep -qx 'order: Page 1.jpg | page 2.jpg | page 10.jpg' <<<"$printed" || { echo "$2: wrong order: $printed"; exit 1; }
  grep -qx 'advertisement: yes' <<<"$printed" || { echo "$2: no advertisement: $printed"; exit 1; }
  grep -qx 'thumbnail: 64 x 42' <<<"$printed" || { echo "$2: wrong size: $printed"; exit 1; }
  # A PNG of 64 x 42: the width and height stand big-endian at bytes 16 to 23.
  [ "$(od -An -tx1 -j16 -N8 "$out" | tr -d ' \n')" = "000000400000002a" ] ||
    { echo "$2: not a 64 x 42 PNG"; exit 1; }
  echo "$2: ok"
}

cmake -S "$work/consumer" -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
check "$work/with-cmake/consumer" find_package

PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$(gcc -print-multiarch 2>/dev/null)/pkgconfig" make -s -C "$work/consumer"
check "$work/consumer/consumer" pkg-config
