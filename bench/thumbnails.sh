#!/usr/bin/env bash
# Times Dropsize against vipsthumbnail on the same real pictures (the desktop wallpapers of
# Debian's packages), into the same 128 × 128 box, JPEG output at quality 80, one run each.
# Prints wall time and peak memory of both and their ratios (Dropsize / peer), for JPEG and
# PNG sources, and the PSNR of our thumbnails against the peer's as a sanity check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DROPSIZE_BUILD_DIR:-$root/build}"
DROPSIZE_BENCH=1 "$root/scripts/bootstrap"
"$root/scripts/build" --target dropsize >/dev/null
limit="${BENCH_FILES:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

collect() { # kind pattern
  mkdir -p "$work/$1"
  local n=0
  while IFS= read -r -d '' f; do
    cp "$f" "$work/$1/$(printf '%03d' $n)_$(basename "$f")"
    n=$((n + 1))
    ((n >= limit)) && break
  done < <(find /usr/share/wallpapers /usr/share/backgrounds -type f -iname "$2" -print0 2>/dev/null | sort -z)
  echo "$n"
}

measure() { # label command... → prints "wall_seconds peak_kib"
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

psnr() { # dir_ours dir_peer
  local sum=0 n=0 v
  for f in "$1"/*.jpg; do
    local b="$(basename "$f")"
    [[ -f "$2/$b" ]] || continue
    v=$(compare -metric PSNR "$f" "$2/$b" null: 2>&1 || true)
    [[ "$v" =~ ^[0-9.]+$ ]] || continue
    sum=$(echo "$sum + $v" | bc -l); n=$((n + 1))
  done
  ((n)) && printf '%.1f dB over %d pictures' "$(echo "$sum / $n" | bc -l)" "$n" || echo "n/a"
}

printf '%-6s %6s %10s %10s %10s %10s %8s %8s\n' source files ds_wall_s vips_wall_s ds_peak_MiB vips_peak_MiB wall_x mem_x
for kind in jpeg png; do
  pattern='*.jpg'; [[ $kind == png ]] && pattern='*.png'
  n=$(collect "$kind" "$pattern")
  ((n > 0)) || { echo "$kind: no pictures found" >&2; continue; }
  src="$work/$kind"
  mkdir -p "$work/out-ds-$kind" "$work/out-vips-$kind"
  # Warm the file cache for both alike.
  cat "$src"/* >/dev/null
  read -r ds_t ds_m < <(measure env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    XDG_CONFIG_HOME="$work/config" "$build/dropsize" -width 128 -height 128 -filetype 3 -quality 0.8 \
    -extensionFormat 2 -extension "../out-ds-$kind" -- "$src")
  read -r vi_t vi_m < <(measure vipsthumbnail --size 128x128 -o "$work/out-vips-$kind/%s.jpg[Q=80]" "$src"/*)
  # Dropsize names its files after the source less the extension, as vips does.
  printf '%-6s %6d %10.2f %10.2f %10.1f %10.1f %8.2f %8.2f\n' "$kind" "$n" "$ds_t" "$vi_t" \
    "$(echo "$ds_m / 1024" | bc -l)" "$(echo "$vi_m / 1024" | bc -l)" \
    "$(echo "$ds_t / ($vi_t + 0.0001)" | bc -l)" "$(echo "$ds_m / $vi_m" | bc -l)"
  echo "       PSNR of ours against the peer's: $(psnr "$work/out-ds-$kind" "$work/out-vips-$kind")"
done
