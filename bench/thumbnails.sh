#!/usr/bin/env bash
# Times Dropsize against vipsthumbnail on the same inputs, into the same 128 × 128 box, JPEG at
# quality 80, all in one run. Each row gives wall time and peak memory of:
#   ds     Dropsize, one process, its workers on every core
#   ds1    Dropsize, one process, one worker (-workers 1)
#   vips   vipsthumbnail, one process over all the files
#   vipsP  xargs -P$(nproc) vipsthumbnail, the files split evenly over that many processes
# and the ratios: throughput against vipsP and against ds1 (higher is better: peer time / ours),
# and memory against vips (ours / peer). Then three rows of Dropsize alone at archive scale: a
# rerun with -update over 20,000 current thumbnails against the first run (on every core, then
# with one worker), and -files-from with
# 1,000,000 names of missing files against 1,000 names (peak memory). Inputs: the desktop wallpapers (JPEG and PNG, with the
# PSNR of our thumbnails against the peer's), 2000 small JPEGs of 640 px, a 100-megapixel PNG and
# TIFF (stripped and tiled), a lone big JPEG 2000 and HEIF grid, a 20-page PDF (its first page) and one tiny PNG (the start-up).
# Below the JPEG rows: the limit (one worker's time over the cores, or the slowest file alone,
# whichever is longer), the decode floor (bench/decode_floor.c: libjpeg-turbo in one process,
# no resampling, no encoding) and the batches of the other peers under xargs -P$(nproc):
# gdk-pixbuf-thumbnailer and convert -thumbnail (-define jpeg:size=). Then movies against
# ffmpegthumbnailer, and the peak memory of HEIF/AVIF pictures on every core and on one worker.
# Then the desktop's rows, against gdk-pixbuf-thumbnailer (whole processes, PNG at 256 px):
#   thumbnailer  dropsize -thumbnailer 256 on one 12-megapixel JPEG      (goal: ds/peer <= 1.0)
#   cache-fill   dropsize -cache large over the wallpapers on every core, against
#                xargs -P$(nproc) gdk-pixbuf-thumbnailer, one process a file (goal: <= 0.5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DROPSIZE_BUILD_DIR:-$root/build}"
DROPSIZE_BENCH=1 "$root/scripts/bootstrap"
"$root/scripts/build" --target dropsize >/dev/null
limit="${BENCH_FILES:-60}"
repeat="${BENCH_REPEAT:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VIPS_WARNING=0

collect() { # folder pattern → copies up to $limit wallpapers, prints how many
  mkdir -p "$1"
  local n=0
  while IFS= read -r -d '' f; do
    cp "$f" "$1/$(printf '%03d' $n)_$(basename "$f")"
    n=$((n + 1))
    ((n >= limit)) && break
  done < <(find /usr/share/wallpapers /usr/share/backgrounds -type f -iname "$2" -print0 2>/dev/null | sort -z)
  echo "$n"
}

# Runs the command $repeat times (once when $1 is "once"); prints the least wall seconds and the
# largest peak KiB.
measure() {
  local runs=$repeat best="" peak=0 t m
  if [[ $1 == once ]]; then runs=1; fi
  shift
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
    read -r t m <"$work/time"
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
    ((m > peak)) && peak=$m
  done
  echo "$best $peak"
}

# The four contenders as commands, each taking an output folder and the inputs.
mkdir -p "$work/bin"
cat >"$work/bin/ds" <<EOF
#!/usr/bin/env bash
out="\$1"; shift
exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \\
  XDG_CACHE_HOME="$work/cache" "$build/dropsize" -q -workers "\${DS_WORKERS:-auto}" -width 128 -height 128 \\
  -filetype 3 -quality 0.8 -o "\$out" -extension "" -extensionFormat 1 -- "\$@"
EOF
cat >"$work/bin/vips1" <<'EOF'
#!/usr/bin/env bash
out="$1"; shift
exec vipsthumbnail --size 128x128 -o "$out/%s.jpg[Q=80]" "$@"
EOF
cat >"$work/bin/vipsP" <<'EOF'
#!/usr/bin/env bash
out="$1"; shift
procs="$(nproc)"
per=$(( ($# + procs - 1) / procs ))
printf '%s\0' "$@" | xargs -0 -P "$procs" -n "$per" vipsthumbnail --size 128x128 -o "$out/%s.jpg[Q=80]"
EOF
cat >"$work/bin/gdk1" <<'EOF'
#!/usr/bin/env bash
exec gdk-pixbuf-thumbnailer -s 128 "$2" "$1/$(basename "$2").png"
EOF
cat >"$work/bin/conv1" <<'EOF'
#!/usr/bin/env bash
# ImageMagick's own convert, past any wrapper of the same name earlier on the path.
convert=/usr/bin/convert; [[ -x $convert ]] || convert=convert
exec "$convert" -define jpeg:size=256x256 "$2" -thumbnail 128x128 -quality 80 "$1/$(basename "$2").jpg"
EOF
cat >"$work/bin/ft1" <<'EOF'
#!/usr/bin/env bash
exec ffmpegthumbnailer -i "$2" -o "$1/$(basename "$2").jpg" -s 128 -t 50% -q 8
EOF
cat >"$work/bin/peerP" <<'EOF'
#!/usr/bin/env bash
# peerP TOOL OUT FILES...: one process of TOOL per file, nproc at a time.
tool="$1" out="$2"; shift 2
printf '%s\0' "$@" | xargs -0 -P "$(nproc)" -n 1 "$(dirname "$0")/$tool" "$out"
EOF
chmod +x "$work/bin"/*
cc -O2 -o "$work/bin/decode_floor" "$root/bench/decode_floor.c" -lturbojpeg -lpthread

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

ratio() { echo "$1 / ($2 + 0.00001)" | bc -l; }
mib() { echo "$1 / 1024" | bc -l; }

printf '%-12s %5s %8s %8s %8s %8s %8s %8s %9s %8s %8s\n' input files ds_s ds1_s vips_s vipsP_s ds_MiB vips_MiB xVipsP xDs1 memX
row() { # label files mode inputs... → runs the four and prints a row
  local label="$1" n="$2" mode="$3"; shift 3
  local o="$work/out-$label"
  rm -rf "$o"; mkdir -p "$o/ds" "$o/ds1" "$o/vips" "$o/vipsP"
  cat "$@" >/dev/null # the file cache warm for all alike
  # "slow": the peer in one process is run once, the quick ones as often as the others.
  local quick="$mode" single="$mode"
  [[ $mode == slow ]] && quick=repeat && single=once
  read -r a am < <(measure "$quick" "$work/bin/ds" "$o/ds" "$@")
  read -r b bm < <(measure "$quick" env DS_WORKERS=1 "$work/bin/ds" "$o/ds1" "$@")
  read -r c cm < <(measure "$single" "$work/bin/vips1" "$o/vips" "$@")
  read -r d _ < <(measure "$quick" "$work/bin/vipsP" "$o/vipsP" "$@")
  printf '%-12s %5d %8.3f %8.3f %8.3f %8.3f %8.1f %8.1f %9.2f %8.2f %8.2f\n' "$label" "$n" "$a" "$b" "$c" "$d" \
    "$(mib "$am")" "$(mib "$cm")" "$(ratio "$d" "$a")" "$(ratio "$b" "$a")" "$(ratio "$am" "$cm")"
  last_ds=$a last_ds1=$b last_vipsP=$d last_ds_peak=$am last_ds1_peak=$bm
}

max() { if (($(echo "$1 > $2" | bc -l))); then echo "$1"; else echo "$2"; fi; }
min() { if (($(echo "$1 < $2" | bc -l))); then echo "$1"; else echo "$2"; fi; }

# After a row of JPEGs: the limit, the floor and the other peers. $1: the label, $2: a folder of
# the distinct pictures (the slowest alone is looked for among them), then the inputs.
limits() {
  local label="$1" distinct="$2"; shift 2
  local o="$work/out-$label-peers" slowest=0 t procs limit floor1 floorP gdk conv best
  procs="$(nproc)"
  rm -rf "$o"; mkdir -p "$o/one" "$o/gdk" "$o/conv"
  for f in "$distinct"/*; do
    read -r t _ < <(measure once "$work/bin/ds" "$o/one" "$f")
    slowest=$(max "$slowest" "$t")
  done
  limit=$(max "$(echo "$last_ds1 / $procs" | bc -l)" "$slowest")
  floor1=$("$work/bin/decode_floor" 1 128 "$@")
  floorP=$("$work/bin/decode_floor" "$procs" 128 "$@")
  read -r gdk _ < <(measure once "$work/bin/peerP" gdk1 "$o/gdk" "$@")
  read -r conv _ < <(measure once "$work/bin/peerP" conv1 "$o/conv" "$@")
  best=$(min "$(min "$gdk" "$conv")" "$last_vipsP")
  printf '             limit %.3f s (one worker / %d cores %.3f, slowest file alone %.3f): ours %.2f x the limit (goal 1.25)\n' \
    "$limit" "$procs" "$(echo "$last_ds1 / $procs" | bc -l)" "$slowest" "$(ratio "$last_ds" "$limit")"
  printf '             decode floor %.3f s on 1 thread, %.3f s on %d: ours %.2f x the floor on every core (goal 2)\n' \
    "$floor1" "$floorP" "$procs" "$(ratio "$last_ds" "$floorP")"
  printf '             xargs -P%d: gdk-pixbuf-thumbnailer %.3f s, convert -thumbnail %.3f s, vipsthumbnail %.3f s: ours %.2f x the best throughput (goal 1.8)\n' \
    "$procs" "$gdk" "$conv" "$last_vipsP" "$(ratio "$best" "$last_ds")"
}

for kind in jpeg png; do
  pattern='*.jpg'; [[ $kind == png ]] && pattern='*.png'
  n=$(collect "$work/$kind" "$pattern")
  ((n > 0)) || { echo "$kind: no pictures found" >&2; continue; }
  row "$kind" "$n" once "$work/$kind"/*
  echo "             PSNR of ours against the peer's: $(psnr "$work/out-$kind/ds" "$work/out-$kind/vips")"
  if [[ $kind == jpeg ]]; then limits "$kind" "$work/$kind" "$work/$kind"/*; fi
done

# 2000 small JPEGs: the wallpapers reduced to 640 px, each copied until there are 2000.
mkdir -p "$work/small-src" "$work/small"
for f in "$work/jpeg"/*; do vipsthumbnail --size 640x640 -o "$work/small-src/%s.jpg[Q=90]" "$f"; done
i=0
while ((i < 2000)); do
  for f in "$work/small-src"/*; do
    ((i < 2000)) || break
    cp "$f" "$work/small/$(printf '%04d' $i).jpg"; i=$((i + 1))
  done
done
row small-jpeg 2000 slow "$work/small"/*
limits small-jpeg "$work/small-src" "$work/small"/*

# Archives: the 2000 small JPEGs ten times over. The first run with -update makes them all, the
# rerun finds them all current (goal: at most 5 % of the first run's time). Lists of names of
# missing files, a thousand and a million (goal: peak memory within 50 MB of each other).
cat >"$work/bin/dsa" <<EOF
#!/usr/bin/env bash
# Failures are the point of the list rows: status 1 is a finished run there.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \\
  XDG_CACHE_HOME="$work/cache" "$build/dropsize" -q "\$@" 2>/dev/null
status=\$?
((status <= 1)) || exit \$status
EOF
chmod +x "$work/bin/dsa"
# One folder of ten: below -o, each keeps its name, so no two thumbnails share a path.
mkdir -p "$work/archive"
for ((k = 0; k < 10; k++)); do cp -r "$work/small" "$work/archive/$k"; done
read -r first _ < <(measure once "$work/bin/dsa" -update -o "$work/archive-out" "$work/archive")
read -r again _ < <(measure repeat "$work/bin/dsa" -update -o "$work/archive-out" "$work/archive")
read -r again1 _ < <(measure repeat "$work/bin/dsa" -workers 1 -update -o "$work/archive-out" "$work/archive")
for n in 1000 1000000; do
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "/nonexistent/folder/picture%07d.jpg\n", i }' >"$work/names-$n"
done
read -r _ few < <(measure repeat "$work/bin/dsa" -files-from "$work/names-1000")
read -r _ many < <(measure once "$work/bin/dsa" -files-from "$work/names-1000000")
rm -rf "$work/archive" "$work/archive-out" "$work"/names-*
echo
printf '%-24s %9s %9s %9s %9s %9s\n' archive a b a_value b_value b/a_or_b-a
printf '%-24s %9s %9s %8.3fs %8.3fs %9.3f   goal <= 0.05\n' "-update first, rerun" 20000 20000 "$first" "$again" \
  "$(ratio "$again" "$first")"
printf '%-24s %9s %9s %8.3fs %8.3fs %9.3f   goal <= 0.05\n' "-update rerun, 1 worker" 20000 20000 "$first" "$again1" \
  "$(ratio "$again1" "$first")"
printf '%-24s %9s %9s %6.1fMiB %6.1fMiB %6.1fMiB   goal <= 50 MB\n' "-files-from 1k, 1M" 1000 1000000 \
  "$(mib "$few")" "$(mib "$many")" "$(mib "$((many - few))")"
echo

# A 100-megapixel picture (12000 × 8400) made from the largest wallpaper.
largest="$(ls -S "$work/jpeg"/* | head -1)"
read -r w h < <(vipsheader -f width "$largest" | tr '\n' ' '; vipsheader -f height "$largest")
vips resize "$largest" "$work/huge.v" "$(echo "12000 / $w" | bc -l)" --vscale "$(echo "8400 / $h" | bc -l)"
vips copy "$work/huge.v" "$work/huge.png[compression=3]"
vips copy "$work/huge.v" "$work/huge-strips.tif[compression=deflate]"
vips copy "$work/huge.v" "$work/huge-tiles.tif[compression=deflate,tile,tile-width=256,tile-height=256]"
rm -f "$work/huge.v"
row png-100MP 1 once "$work/huge.png"
row tiff-strips 1 once "$work/huge-strips.tif"
row tiff-tiles 1 once "$work/huge-tiles.tif"

# A lone big picture whose decoder spreads over the idle cores (xDs1 is what the lent threads
# gain): the largest wallpaper as lossless JPEG 2000 in 512-px tiles, and as a HEIF grid of
# 512-px HEVC tiles (bench/heif_grid.py), the way cameras store large pictures.
vips copy "$largest" "$work/lone.jp2[lossless]"
read -r w h < <(vipsheader -f width "$largest" | tr '\n' ' '; vipsheader -f height "$largest")
cols=$(((w + 511) / 512)) rows=$(((h + 511) / 512))
mkdir -p "$work/tiles"
for ((r = 0; r < rows; r++)); do
  for ((c = 0; c < cols; c++)); do
    tw=$((w - c * 512 < 512 ? w - c * 512 : 512)) th=$((h - r * 512 < 512 ? h - r * 512 : 512))
    vips extract_area "$largest" "$work/tiles/a.v" $((c * 512)) $((r * 512)) "$tw" "$th"
    vips embed "$work/tiles/a.v" "$work/tiles/b.v" 0 0 512 512 --extend copy
    vips heifsave "$work/tiles/b.v" "$work/tiles/$r-$c.heic" --Q 60 --strip
  done
done
tiles=()
for ((r = 0; r < rows; r++)); do for ((c = 0; c < cols; c++)); do tiles+=("$work/tiles/$r-$c.heic"); done; done
python3 "$root/bench/heif_grid.py" "$work/lone-grid.heic" "$w" "$h" "$rows" "$cols" "${tiles[@]}"
rm -rf "$work/tiles"
row jp2-lone 1 once "$work/lone.jp2"
row heif-grid 1 once "$work/lone-grid.heic"

# A 20-page document of text and shapes, made by Ghostscript; the job takes its first page.
cat >"$work/pages.ps" <<'EOF'
/Helvetica findfont 18 scalefont setfont
1 1 20 {
  /p exch def
  0 1 24 { /r exch def r 0.04 mul 0.5 p 0.05 mul setrgbcolor 40 r 30 mul add 40 150 20 rectfill } for
  0 0 0 setrgbcolor
  60 760 moveto (Page ) show p 3 string cvs show
  1 1 30 { /l exch def 60 740 l 22 mul sub moveto (The quick brown fox jumps over the lazy dog, again and again.) show } for
  showpage
} for
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/pages.pdf" "$work/pages.ps"
row pdf-20pages 1 each "$work/pages.pdf"

# One tiny file: the start-up.
vips black "$work/tiny.v" 16 16 --bands 3
vips copy "$work/tiny.v" "$work/tiny.png"
row tiny 1 each "$work/tiny.png"

# Movies: 15 copies of a 60-second 1080p H.264 movie with a keyframe every 250 frames; ours takes
# the frame at half the duration (at most 15 s in), ffmpegthumbnailer at 50 %.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=60" -c:v libx264 -g 250 \
  -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p "$work/movie.mp4"
mkdir -p "$work/movies" "$work/out-movies/ds" "$work/out-movies/ft"
for i in $(seq -w 1 15); do cp "$work/movie.mp4" "$work/movies/m$i.mp4"; done
read -r m1 _ < <(measure repeat "$work/bin/ds" "$work/out-movies/ds" "$work/movies/m01.mp4")
read -r f1 _ < <(measure repeat "$work/bin/ft1" "$work/out-movies/ft" "$work/movies/m01.mp4")
read -r m15 mm < <(measure repeat "$work/bin/ds" "$work/out-movies/ds" "$work/movies"/*)
read -r f15 fm < <(measure repeat "$work/bin/peerP" ft1 "$work/out-movies/ft" "$work/movies"/*)
printf 'movies       one: ours %.3f s, ffmpegthumbnailer %.3f s: %.2f x its time (goal 2)\n' "$m1" "$f1" "$(ratio "$m1" "$f1")"
printf '             15 at once: ours %.3f s, xargs -P%d ffmpegthumbnailer %.3f s: %.2f x its time (goal 2.5)\n' \
  "$m15" "$(nproc)" "$f15" "$(ratio "$m15" "$f15")"
printf '             peak memory of the 15: ours %.1f MiB (goal 250); one ffmpegthumbnailer %.1f MiB\n' "$(mib "$mm")" "$(mib "$fm")"

# HEIF and AVIF: the wallpapers at 3000 px in both; the peak memory on every core against one worker.
mkdir -p "$work/heif"
for f in "$work/jpeg"/*; do
  b="$(basename "$f" .jpg)"
  # Names of their own: the thumbnails of the two would take one path.
  vips thumbnail "$f" "$work/heif/$b-hevc.heic[Q=60]" 3000
  vips thumbnail "$f" "$work/heif/$b-av1.avif[Q=50,compression=av1,effort=2]" 3000
done
n=$(find "$work/heif" -type f | wc -l)
row heif-avif "$n" once "$work/heif"/*
printf '             peak memory on every core %.1f MiB, on one worker %.1f MiB: %.2f x (goal 2)\n' \
  "$(mib "$last_ds_peak")" "$(mib "$last_ds1_peak")" "$(ratio "$last_ds_peak" "$last_ds1_peak")"

# The desktop's rows. The cache filler writes into a cache of its own each run, which starts
# empty: a cache that is already current would be skipped.
cat >"$work/bin/dsCache" <<EOF
#!/usr/bin/env bash
cache="\$(mktemp -d "$work/cache-XXXXXX")"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="\$cache" \\
  "$build/dropsize" -q -cache large -- "\$@"
status=\$?
rm -rf "\$cache"
exit \$status
EOF
cat >"$work/bin/pixbufP" <<'EOF'
#!/usr/bin/env bash
out="$1"; shift
printf '%s\0' "$@" | xargs -0 -P "$(nproc)" -I{} sh -c 'exec gdk-pixbuf-thumbnailer -s 256 "$0" "$1/${0##*/}.png"' {} "$out"
EOF
chmod +x "$work/bin"/*

echo
printf '%-12s %5s %8s %8s %8s %8s %8s %6s\n' desktop files ds_s peer_s ds_MiB peer_MiB ds/peer goal
desktopRow() { # label files goal; then our command, "--", the peer's command
  local label="$1" n="$2" goal="$3" ours=() a am b bm
  shift 3
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  read -r a am < <(measure each "${ours[@]}")
  read -r b bm < <(measure each "$@")
  printf '%-12s %5d %8.3f %8.3f %8.1f %8.1f %8.2f %6s\n' "$label" "$n" "$a" "$b" "$(mib "$am")" "$(mib "$bm")" \
    "$(ratio "$a" "$b")" "$goal"
}
vips resize "$largest" "$work/photo12.jpg[Q=90]" "$(echo "4000 / $w" | bc -l)" --vscale "$(echo "3000 / $h" | bc -l)"
mkdir -p "$work/out-desktop/peerP"
# Started as a file manager starts it, as the peer is: no shell in front of either. The mode
# reads no settings and opens no window, whatever the environment.
desktopRow thumbnailer 1 1.0 "$build/dropsize" -thumbnailer 256 "$work/photo12.jpg" "$work/out-desktop/ds.png" -- \
  gdk-pixbuf-thumbnailer -s 256 "$work/photo12.jpg" "$work/out-desktop/peer.png"
shopt -s nullglob
wallpapers=("$work/jpeg"/* "$work/png"/*)
desktopRow cache-fill "${#wallpapers[@]}" 0.5 "$work/bin/dsCache" "${wallpapers[@]}" -- \
  "$work/bin/pixbufP" "$work/out-desktop/peerP" "${wallpapers[@]}"
