#!/usr/bin/env bash
# Sets up this machine, builds Trelvik and runs it.
#   ./dev.sh test        install what is missing, build, run the whole test suite
#   ./dev.sh run [ARGS]  install what is missing, build, start the program
#   ./dev.sh asan        build the non-GUI tests with Address/UB sanitizers and run them
#   ./dev.sh tsan        the tests that start threads (worker, processor count) under ThreadSanitizer
#   ./dev.sh fuzz [SECS] build the fuzz targets with clang and run each for SECS seconds
#   ./dev.sh bench [...]  Release build in build-release/, then its trelvik-bench with the arguments
#   ./dev.sh windows     32-bit and 64-bit Windows builds (build-win32/, build-win64/) with
#                         mingw-w64, their test suites under Wine
#   ./dev.sh serve [...]  build, then trelvik-server on build/trelvik-server.sqlite at 127.0.0.1:8080
#                         with a new trusted token printed (more serve options after it)
#   ./dev.sh challenge-demo  build, then a challenge on this machine: a server, two judges on
#                         loopback, the example plug-ins submitted and judged; ends by itself
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev libseccomp-dev nlohmann-json3-dev libssl-dev
  qt6-base-dev xvfb xauth clang libclang-rt-14-dev fonts-dejavu-core clang-format locales
  python3-jsonschema chromium libcpp-httplib-dev libsqlite3-dev libpq-dev libcurl4-openssl-dev
  postgresql)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# The Windows builds: the cross compilers, Wine for both architectures (wine32 is an i386
# package) and GoogleTest's sources to build for Windows.
WINDOWS_PACKAGES=(mingw-w64 wine wine64 wine32:i386 googletest)

install_windows_missing() {
  local missing=() add_i386=false
  dpkg --print-foreign-architectures | grep -qx i386 || add_i386=true
  for p in "${WINDOWS_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    if $add_i386; then dpkg --add-architecture i386; fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    $add_i386 && echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# One Windows build and its tests under Wine: $1 build dir, $2 toolchain file.
windows_build() {
  local dir=$1 toolchain=$2
  # The build's own Wine prefix, made before anything runs in it: the test discovery of a
  # parallel build would otherwise race to make it.
  mkdir -p "$dir"
  export WINEPREFIX="$ROOT/$dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  if [ ! -f "$dir/wine/system.reg" ]; then
    wineboot -i
    wineserver -w
  fi
  # A display of the run's own for the Win32 window's tests, before Wine's services start, so
  # they and every test draw on it; -displayfd picks a free number beside other engineers' runs.
  local displayfile xvfb
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$displayfile")"
  rm -f "$displayfile"
  # One Wine server for the whole build and test run: one that ends while the next test
  # starts loses that test ("wine client error: recvmsg"). Wine's own services start with it,
  # away from the build's pipes: started by a test discovery they would hold its output open.
  wineserver -p
  wineboot </dev/null >/dev/null 2>&1
  trap "wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true" EXIT
  configure_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/$toolchain" \
    -DTRELVIK_DATA_FILES_FROM="$ROOT/build/bin" "${werror[@]}"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 300
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  trap - EXIT
  unset WINEPREFIX DISPLAY
}

fetch_photos() {
  scripts/fetch-photos.sh "$ROOT/build/photos"
}

configure_build() {  # $1 build dir, rest: cmake options
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

werror=()
[ "${CI:-}" = "true" ] && werror=(-DTRELVIK_WERROR=ON)

cmd=${1:-test}
[ $# -gt 0 ] && shift
case "$cmd" in
  test)
    install_missing
    fetch_photos
    configure_build build "${werror[@]}"
    ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600
    ;;
  asan)
    install_missing
    configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_SANITIZE=ON -DTRELVIK_GUI=OFF \
      -DTRELVIK_BENCH=OFF -DTRELVIK_DATA=OFF "${werror[@]}"
    ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 900 -LE gui
    ;;
  tsan)
    install_missing
    tsan_tests=(app_LinuxOSServicesTest runner_tests app_ValidationCommandsTest app_BenchmarkCommandsTest
      app_BatchModeTest sysinfo_machine_tests sysinfo_tests)
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_TSAN=ON -DTRELVIK_GUI=OFF \
      -DTRELVIK_DATA=OFF -DTRELVIK_TOOLS=OFF "${werror[@]}" >/dev/null
    cmake --build build-tsan -j "$JOBS" --target "${tsan_tests[@]}"
    for t in "${tsan_tests[@]}"; do
      TSAN_OPTIONS="halt_on_error=1" "build-tsan/tests/$t" --gtest_brief=1
    done
    ;;
  fuzz)
    install_missing
    secs=${1:-30}
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTRELVIK_FUZZ=ON -DTRELVIK_GUI=OFF \
      -DTRELVIK_BENCH=OFF -DTRELVIK_TOOLS=OFF -DTRELVIK_DATA=OFF >/dev/null
    cmake --build build-fuzz -j "$JOBS" --target fuzz-targets
    fuzz/run.sh build-fuzz "$secs"
    ;;
  windows)
    install_missing
    install_windows_missing
    fetch_photos
    # The data files are text, made once by the Linux build and copied into both; beside them
    # what both builds' suites compare their own with: the built-in kernels' digests and the
    # Linux program's /V report.
    cmake -S . -B build -G Ninja "${werror[@]}" >/dev/null
    cmake --build build -j "$JOBS" --target trelvik-data-files kernel-digests validate-all-report
    windows_build build-win32 mingw-w64-i686.cmake
    windows_build build-win64 mingw-w64-x86_64.cmake
    ;;
  serve)
    install_missing
    fetch_photos
    configure_build build "${werror[@]}"
    db="$ROOT/build/trelvik-server.sqlite"
    name="dev-$(date +%Y%m%d-%H%M%S)"
    token=$(build/bin/trelvik-server token add "$name" --trusted --database="$db")
    echo "Trusted token \"$name\" (shown once; only its hash is stored):"
    echo "  $token"
    echo "Upload with: TRELVIK_TOKEN=<token> $ROOT/build/bin/trelvik-measure upload FILE.jsonl --server=http://127.0.0.1:8080"
    exec build/bin/trelvik-server serve --database="$db" --listen=127.0.0.1:8080 "$@"
    ;;
  challenge-demo)
    install_missing
    fetch_photos
    configure_build build "${werror[@]}"
    exec scripts/challenge-demo.sh "$ROOT/build/bin" "$ROOT/build/examples/kernels" \
      "$ROOT/build/challenge-demo"
    ;;
  bench)
    install_missing
    fetch_photos
    # A directory of its own, so the Release type does not stick to build/ for later tests.
    configure_build build-release -DCMAKE_BUILD_TYPE=Release \
      -DTRELVIK_PHOTO_DIR="$ROOT/build/photos"
    build-release/bin/trelvik-bench "$@"
    ;;
  run)
    # Set-up and build lines go to standard error: standard output carries the run alone.
    {
      install_missing
      fetch_photos
      configure_build build
    } >&2
    exec scripts/run.sh "$ROOT/build/bin" "$@"
    ;;
  *)
    sed -n '2,14p' "$0" >&2
    exit 2
    ;;
esac
