#!/usr/bin/env bash
# The whole test suite: set-up, then a normal and an ASan+UBSan build, each with its ctest run, and a
# ThreadSanitizer build of the tests of the parts that run threads (label `threads`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=${JOBS:-$(nproc)}

run_suite() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DKORVALITH_WERROR=ON "$@"
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900
}

run_suite "$root/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "$root/build-asan" -DKORVALITH_SANITIZE=address

# Only the threaded tests and what they link are built under TSan.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DKORVALITH_WERROR=ON -DKORVALITH_SANITIZE=thread
cmake --build "$root/build-tsan" -j"$jobs" --target threads_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/tests/tsan.supp" \
    ctest --test-dir "$root/build-tsan" -L threads -j"$jobs" --output-on-failure --timeout 900
