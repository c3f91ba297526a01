#!/usr/bin/env bash
# The README's "Writing a kernel", done as a newcomer does it: the section's two blocks read out
# of README.md and run line by line as written, the first in a folder laid out as a clone (with
# include/, examples/ and build/bin/), the second against an install in a temporary prefix, its
# bin/ on PATH and its pkg-config file found through PKG_CONFIG_PATH. The unmodified transform
# must pass validation and get a score, with nothing else on standard error; in the clone, git
# status shows none of what the runs leave.
#   writing-a-kernel.sh SOURCE_DIR BINARY_DIR CMAKE data|nodata
set -euo pipefail
src=$1 bin=$2 cmake=$3 data=$4
[ "$data" = data ] || exit 77  # nothing to validate on without the data files

fail() {
  echo "writing-a-kernel: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
section=$(sed -n '/^## Writing a kernel$/,/^### /p' "$src/README.md")
# Block N (from 1) of the section's ```sh blocks.
block() {
  awk -v want="$1" '/^```sh$/ { n++; inside = 1; next } /^```$/ { inside = 0 } inside && n == want' <<<"$section"
}
mapfile -t clone < <(block 1)
mapfile -t installed < <(block 2)

unset DISPLAY WAYLAND_DISPLAY TRELVIK_KERNEL_PATH PKG_CONFIG_PATH
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share

# Runs the lines of a block in the current folder; the program's runs are checked.
run_block() {
  local name=$1
  shift
  local line runs=0
  for line in "$@"; do
    case $line in
      TRELVIK_KERNEL_PATH=*) ;;
      *) eval "$line" || fail "$name: $line"
         continue ;;
    esac
    runs=$((runs + 1))
    set +e
    eval "$line" >out.txt 2>err.txt
    local rc=$?
    set -e
    local report="$name: $line: exit $rc: $(cat out.txt err.txt)"
    [ $rc -eq 0 ] || fail "$report"
    # Standard error holds the run's one-line summary and nothing else.
    case $line in
      */V) tr -d '\r' <out.txt | grep -q $'^InverseDCT_Mine_Pas_1_a\t[0-9A-F]\tPassed$' || fail "$report"
           [ "$(cat err.txt)" = "1 passed, 0 failed" ] || fail "$report" ;;
      */B) tr -d '\r' <out.txt | grep -q $'^InverseDCT_Mine_Pas_1_a\t[0-9A-F]\t[0-9]\+$' || fail "$report"
           grep -q '^Fastest: InverseDCT_Mine_Pas_1_a' err.txt || fail "$report"
           [ "$(wc -l <err.txt)" -eq 1 ] || fail "$report" ;;
      *) fail "$name: neither /V nor /B: $line" ;;
    esac
  done
  [ $runs -eq 2 ] || fail "$name: expected the /V and /B commands, found $runs"
  [ -f mykernel.c ] || fail "$name: the block makes no mykernel.c"
}

mkdir -p "$work/clone/examples/kernels" "$work/clone/build"
cd "$work/clone"
ln -s "$src/include" include
ln -s "$src/examples/kernels/template.c" examples/kernels/template.c
ln -s "$bin/bin" build/bin
# A clone's .gitignore: what the block and its runs leave behind shows nowhere in git status.
if command -v git >/dev/null; then
  cp "$src/.gitignore" .gitignore
  git init -q .
  before=$(git status --porcelain --untracked-files=all)
fi
run_block "in a clone" "${clone[@]}"
if command -v git >/dev/null; then
  rm -f out.txt err.txt  # this script's own
  after=$(git status --porcelain --untracked-files=all)
  [ "$after" = "$before" ] || fail "in a clone, git status shows: $(diff <(echo "$before") <(echo "$after"))"
fi

"$cmake" --install "$bin" --prefix "$work/prefix" >"$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"
export PATH=$work/prefix/bin:$PATH PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig
mkdir "$work/mine"
cd "$work/mine"
run_block "installed" "${installed[@]}"
