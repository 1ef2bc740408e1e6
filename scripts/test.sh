#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: bash scripts/test.sh
#
# Four passes: the plain build (gcc); the same tests under AddressSanitizer
# with UndefinedBehaviorSanitizer; under ThreadSanitizer; and the fuzz
# targets (libFuzzer) for a bounded time each. The instrumented passes are
# built with clang, which compiles the Boost.Beast code several times faster
# than gcc does with sanitizers. TOVEL_TEST_PASSES chooses
# passes, e.g. TOVEL_TEST_PASSES="plain" for a quick run. The plain and the
# sanitizer builds fail on any compiler warning in our code (TOVEL_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

passes=${TOVEL_TEST_PASSES:-"plain asan tsan fuzz"}
jobs=$(nproc)
status=0
run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600 "${@:2}" || status=1
}

for pass in $passes; do
  echo "=== test pass: $pass"
  case "$pass" in
    plain)
      bash scripts/build.sh build -DTOVEL_WERROR=ON
      run_ctest build -LE fuzz ;;
    asan)
      bash scripts/build.sh build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTOVEL_SANITIZE=address -DTOVEL_BUILD_BENCHMARKS=OFF -DTOVEL_WERROR=ON
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest build-asan -LE 'fuzz|no-asan' ;;
    tsan)
      bash scripts/build.sh build-tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTOVEL_SANITIZE=thread -DTOVEL_BUILD_BENCHMARKS=OFF -DTOVEL_WERROR=ON
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -LE 'fuzz|no-tsan' ;;
    fuzz)
      cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DTOVEL_SANITIZE=address -DTOVEL_BUILD_FUZZERS=ON \
        -DTOVEL_BUILD_BENCHMARKS=OFF -DTOVEL_WERROR=ON >/dev/null
      if cmake --build build-fuzz --target help | grep -q '^fuzzers:'; then
        cmake --build build-fuzz -j "$jobs" --target fuzzers
        run_ctest build-fuzz -L fuzz -j 4
      else
        echo "no fuzz targets"
      fi ;;
    *) echo "unknown test pass: $pass" >&2; exit 2 ;;
  esac
done
exit $status
