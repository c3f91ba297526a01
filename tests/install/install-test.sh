#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would.
#   install-test.sh CMAKE BUILD_DIR TEMPLATE.c CC PKG_CONFIG data|nodata
# Exit 77 (skipped) when the build has no data files: then nothing could be validated.
set -euo pipefail
cmake=$1 build=$2 template=$3 cc=$4 pkgconfig=$5 data=$6
tmp=$(mktemp -d)
prefix=$tmp/prefix
scratch=$tmp/scratch
mkdir -p "$scratch/config" "$scratch/share" "$scratch/run"
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2
  fail "cmake --install"
}

# The layout: the programs together in lib/trelvik/, reached through links in bin/.
programs=(trelvik trelvik-data trelvik-kernel trelvik-measure trelvik-server trelvik-judge)
for f in "${programs[@]}" trelvik-runner; do
  [[ -f $prefix/lib/trelvik/$f && -x $prefix/lib/trelvik/$f ]] || fail "lib/trelvik/$f missing"
done
for f in "${programs[@]}"; do
  [ -L "$prefix/bin/$f" ] || fail "bin/$f is not a symbolic link"
  [ "$(readlink -f "$prefix/bin/$f")" = "$(readlink -f "$prefix/lib/trelvik/$f")" ] ||
    fail "bin/$f points to $(readlink "$prefix/bin/$f")"
done
[ ! -e "$prefix/bin/trelvik-runner" ] || fail "the runner is in bin/"
[ -d "$prefix/lib/trelvik/kernels" ] || fail "lib/trelvik/kernels/ missing"
for f in include/trelvik/kernel.h include/trelvik/idct_arith.h lib/pkgconfig/trelvik-kernel.pc \
  share/applications/trelvik.desktop share/icons/hicolor/scalable/apps/trelvik.svg \
  share/trelvik/examples/template.c share/trelvik/examples/simd.c; do
  [ -s "$prefix/$f" ] || fail "$f missing"
done
# A man page for every program in bin/, and nothing in bin/ without one.
for f in "$prefix"/bin/*; do
  [ -s "$prefix/share/man/man1/$(basename "$f").1" ] || fail "no man page for bin/$(basename "$f")"
done
cmp -s "$prefix/share/trelvik/examples/template.c" "$template" ||
  fail "share/trelvik/examples/template.c is not the source's"

if [ "$data" = data ]; then
  for f in IDCTValidateData.txt IDCTBenchmarkData.txt; do
    cmp -s "$prefix/lib/trelvik/$f" "$build/bin/$f" || fail "lib/trelvik/$f is not the build's"
  done
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/trelvik.desktop" || fail "desktop entry"
fi

# Each man page holds its program's --help exactly: the .nf block of DESCRIPTION, unescaped;
# then what --help does not say at length, and the other pages.
for f in "${programs[@]}"; do
  page=$prefix/share/man/man1/$f.1
  for section in FILES "EXIT STATUS" "SEE ALSO"; do
    grep -qx ".SH $section" "$page" || fail "$f.1 has no $section"
  done
  for other in "${programs[@]}"; do
    ref="\\fB${other//-/\\-}\\fR(1)"
    [ "$other" = "$f" ] || grep -qF "$ref" "$page" || fail "$f.1 does not name $other(1)"
  done
done
grep -q '^TRELVIK_KERNEL_PATH$' <(sed -n '/^\.SH ENVIRONMENT/,/^\.SH FILES/p' \
  "$prefix/share/man/man1/trelvik.1") || fail "trelvik.1: ENVIRONMENT has no TRELVIK_KERNEL_PATH"
for f in "${programs[@]}"; do
  page=$prefix/share/man/man1/$f.1
  sed -n '/^\.SH DESCRIPTION/,/^\.fi/p' "$page" | sed '1,2d;$d' |
    sed -e 's/\\-/-/g' -e 's/^\\&//' -e 's/\\e/\\/g' >"$tmp/$f.man.txt"
  "$prefix/bin/$f" --help >"$tmp/$f.help.txt"
  diff -u "$tmp/$f.help.txt" "$tmp/$f.man.txt" >&2 || fail "$f.1 is not $f --help"
done
if command -v man >/dev/null; then
  rendered=$(MANWIDTH=100 man -l "$prefix/share/man/man1/trelvik.1" 2>"$tmp/man.err" | col -b)
  [ ! -s "$tmp/man.err" ] || fail "man -l trelvik.1: $(cat "$tmp/man.err")"
  case $rendered in *"Usage: trelvik [/C]"*"Exit codes"*) ;; *) fail "man -l trelvik.1: $rendered" ;; esac
fi

# A plug-in built against the installed header, found through the installed pkg-config file.
cflags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig "$pkgconfig" --cflags trelvik-kernel)
read -r -a flags <<<"$cflags"
[[ ${#flags[@]} -eq 1 && $(readlink -f "${flags[0]#-I}") = $(readlink -f "$prefix/include") ]] ||
  fail "pkg-config --cflags trelvik-kernel: $cflags"
# Built from the installed example, as a kernel author starts.
"$cc" "${flags[@]}" -O2 -fPIC -shared "$prefix/share/trelvik/examples/template.c" -o "$tmp/mine.so" ||
  fail "building the template"

# The program's surroundings are the scratch folder only: no display, no user settings or
# plug-ins.
unset DISPLAY WAYLAND_DISPLAY TRELVIK_KERNEL_PATH
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/share
cd "$scratch/run"

# The installed tool, started through its link, finds the runner beside its real file, and
# the plug-in folder beside it too.
cp "$tmp/mine.so" "$prefix/lib/trelvik/kernels/mine.so"
"$prefix/bin/trelvik-kernel" list >"$tmp/list.txt" || fail "trelvik-kernel list: exit $?"
grep -qx InverseDCT_Template_Pas_1_a "$tmp/list.txt" || fail "lib/trelvik/kernels/ not searched"
grep -qx InverseDCT_Ref_Pas_1_a "$tmp/list.txt" || fail "trelvik-kernel list: no built-in kernels"
rm "$prefix/lib/trelvik/kernels/mine.so"

[ "$data" = data ] || exit 77

set +e
TRELVIK_KERNEL_PATH=$tmp/mine.so "$prefix/bin/trelvik" --kernels='*_Template_*' /C /V \
  >"$tmp/run.txt" 2>"$tmp/run.err"
rc=$?
set -e
[ $rc -eq 0 ] || fail "trelvik /C /V: exit $rc: $(cat "$tmp/run.txt" "$tmp/run.err")"
grep -q $'^InverseDCT_Template_Pas_1_a\t[0-9]\tPassed' "$tmp/run.txt" ||
  fail "trelvik /C /V: $(cat "$tmp/run.txt" "$tmp/run.err")"
grep -q $'^InverseDCT_Template_Pas_1_a\t[0-9]\tPassed' IDCT_*_Validation_*.txt ||
  fail "no validation log in the current folder"

# The installed data file, read by the installed tool: the template is the reference's copy.
TRELVIK_KERNEL_PATH=$tmp/mine.so "$prefix/bin/trelvik-kernel" compare InverseDCT_Template_Pas_1_a \
  "$prefix/lib/trelvik/IDCTValidateData.txt" >"$tmp/compare.txt" || fail "trelvik-kernel compare"
grep -q "^10000 data sets, 0 differ" "$tmp/compare.txt" || fail "compare: $(cat "$tmp/compare.txt")"

# The installed trelvik-measure finds its runner and data files beside its real file.
TRELVIK_KERNEL_PATH=$tmp/mine.so "$prefix/bin/trelvik-measure" conformance \
  --kernels='*_Template_*' --blocks=2000 --output="$tmp/measure.jsonl" >"$tmp/conformance.txt" ||
  fail "trelvik-measure conformance: $(cat "$tmp/conformance.txt")"
grep -q '^InverseDCT_Template_Pas_1_a  *2000  *0  *0  passed$' "$tmp/conformance.txt" ||
  fail "conformance: $(cat "$tmp/conformance.txt")"
