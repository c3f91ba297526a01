#!/usr/bin/env bash
# Fetches the photographs the test-data files are made from: public-domain and CC0 sample
# images shipped in Debian's python3-skimage and python-matplotlib-data packages (see the
# README, "Test data"). Only the images are kept, flat in DIR; nothing is installed.
#   scripts/fetch-photos.sh DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
skimage=(astronaut.png chelsea.png coffee.png rocket.jpg retina.jpg hubble_deep_field.jpg)
matplotlib=(grace_hopper.jpg)

have_all=1
for f in "${skimage[@]}" "${matplotlib[@]}"; do
  [ -s "$dir/$f" ] || have_all=0
done
[ "$have_all" -eq 1 ] && exit 0

mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The packages downloaded by hand into DIR (as the message below says) are taken as they are.
shopt -s nullglob
given=("$dir"/python3-skimage_*.deb "$dir"/python-matplotlib-data_*.deb)
shopt -u nullglob
if [ ${#given[@]} -eq 2 ]; then
  mv "${given[@]}" "$work/"
elif ! (cd "$work" && apt-get download -q python3-skimage python-matplotlib-data >"$work/log" 2>&1); then
  cat "$work/log" >&2
  echo "Could not download the photographs. Run this, then build again:" >&2
  echo "  (cd $dir && apt-get download python3-skimage python-matplotlib-data)" >&2
  echo "  (or: sudo apt-get update, then $(cd "$(dirname "$0")" && pwd)/$(basename "$0") $dir)" >&2
  exit 1
fi
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$work/root"
done
for f in "${skimage[@]}"; do
  cp "$work/root/usr/lib/python3/dist-packages/skimage/data/$f" "$dir/$f"
done
for f in "${matplotlib[@]}"; do
  cp "$work/root/usr/share/matplotlib/mpl-data/sample_data/$f" "$dir/$f"
done
echo "Photographs in $dir: ${skimage[*]} ${matplotlib[*]}"
