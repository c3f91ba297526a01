#!/usr/bin/env bash
# The README's "Writing a kernel", done as a newcomer does it: the template copied to mykernel.c
# and its kernel renamed, then the section's own commands, read out of README.md and run as
# written (relative paths, from a folder that holds include/ and build/bin/), with standard
# error in a file (the first block of the section holds them). The unmodified transform must pass validation and get a score.
#   writing-a-kernel.sh SOURCE_DIR BINARY_DIR data|nodata
set -euo pipefail
src=$1 bin=$2 data=$3
[ "$data" = data ] || exit 77  # nothing to validate on without the data files

fail() {
  echo "writing-a-kernel: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
section=$(sed -n '/^## Writing a kernel$/,/^## /p' "$src/README.md")
# The build-tree form of the compile command, from the prose; the run commands from the block.
compile=$(grep -o '`cc [^`]*-I include[^`]*`' <<<"$section" | head -n 1 | tr -d '`')
mapfile -t runs < <(sed -n '/^```sh$/,/^```$/{p;/^```$/q}' <<<"$section" | grep '^TRELVIK_KERNEL_PATH=')
[ -n "$compile" ] || fail "no build-tree compile command in the README's section"
[ ${#runs[@]} -eq 2 ] || fail "expected the /V and /B commands, found: ${runs[*]:-none}"

cd "$work"
ln -s "$src/include" include
mkdir build
ln -s "$bin/bin" build/bin
sed 's/InverseDCT_Template_/InverseDCT_Mine_/g' "$src/examples/kernels/template.c" >mykernel.c
unset DISPLAY WAYLAND_DISPLAY TRELVIK_KERNEL_PATH
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share

eval "$compile" || fail "$compile"
for i in 0 1; do
  set +e
  eval "${runs[$i]}" >out.txt 2>err.txt
  rc=$?
  set -e
  report="${runs[$i]}: exit $rc: $(cat out.txt err.txt)"
  [ $rc -eq 0 ] || fail "$report"
  # Standard error holds the run's one-line summary and nothing else.
  case ${runs[$i]} in
    */V) tr -d '\r' <out.txt | grep -q $'^InverseDCT_Mine_Pas_1_a\t[0-9A-F]\tPassed$' || fail "$report"
         [ "$(cat err.txt)" = "1 passed, 0 failed" ] || fail "$report" ;;
    */B) tr -d '\r' <out.txt | grep -q $'^InverseDCT_Mine_Pas_1_a\t[0-9A-F]\t[0-9]\+$' || fail "$report"
         [ "$(cat err.txt)" = "Fastest: InverseDCT_Mine_Pas_1_a" ] || fail "$report" ;;
    *) fail "neither /V nor /B: ${runs[$i]}" ;;
  esac
done
