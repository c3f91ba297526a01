#!/bin/sh
# The Windows zip as a user gets it: made by cpack, unpacked into an empty folder, holding what
# the README names, its trelvik.exe answering --version and running /V from there (in another
# empty folder, so nothing of the build tree is at hand) with the Linux program's report.
#   windows-package-test.sh CPACK BUILD_DIR NAME VERSION_LINE LINUX_REPORT EMULATOR...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cpack=$1 build=$2 name=$3 version=$4 linux=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.txt" 2>&1 ||
  { cat "$work/cpack.txt" >&2; fail "cpack failed"; }
zip="$work/out/$name.zip"
[ -f "$zip" ] || fail "cpack made no $name.zip: $(ls "$work/out")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top="$work/unpacked/$name"
for f in trelvik.exe trelvik-runner.exe trelvik-kernel.exe trelvik-measure.exe trelvik-data.exe \
  IDCTValidateData.txt IDCTBenchmarkData.txt include/trelvik/kernel.h examples/template.dll \
  examples/template.c README.txt LICENSE; do
  [ -f "$top/$f" ] || fail "$name.zip has no $f"
done
[ -d "$top/kernels" ] || fail "$name.zip has no kernels folder"
# Nothing of the build's tests comes along.
if (cd "$top" && find . -name '*test*' | grep .); then fail "$name.zip holds test files"; fi

mkdir "$work/run"
got=$(cd "$work/run" && "$@" "$top/trelvik.exe" --version | tr -d '\r')
[ "$got" = "$version" ] || fail "trelvik.exe --version printed \"$got\", not \"$version\""
"$here/validate-all-report.sh" "$top/trelvik.exe" "$@" >"$work/report.txt"
# The same report as the build's own program (same-verdicts-test.sh compares that with Linux's).
if [ -f "$linux" ]; then
  sed '1s/^header Running "trelvik"/header Running "trelvik.exe"/' "$linux" >"$work/linux.txt"
  diff -u "$work/linux.txt" "$work/report.txt" || fail "the zip's trelvik.exe /V differs from Linux's"
else
  grep -q '	Passed$' "$work/report.txt" || fail "the zip's trelvik.exe /V passed no kernel"
fi
echo "$name.zip: $(cd "$top" && find . -type f | wc -l) files; /V: $(grep -c '	Passed$' "$work/report.txt") kernels passed"
