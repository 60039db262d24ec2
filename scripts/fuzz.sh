#!/usr/bin/env bash
# Builds the fuzz tree (clang, ASan and UBSan, libFuzzer) and runs every fuzz target for SECONDS each
# (default 60), FUZZ_JOBS at a time (default 4); names after SECONDS pick targets. FUZZ_RUNS stops a
# target after that many executions, FUZZ_FLAGS adds libFuzzer options. Never part of CI.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
# Each target starts from a copy of its corpus in the repo; what it finds new stays in
# build-fuzz/fuzz-corpus/<name>/, crashes in build-fuzz/fuzz-artifacts/<name>/ (add them to the corpus
# once fixed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-4}
build="$root/build-fuzz"

"$root/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKORVALITH_FUZZ=ON -DKORVALITH_SANITIZE=address \
    -DKORVALITH_HEAVY_JOBS="${KORVALITH_HEAVY_JOBS:-}" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in "$build"/fuzz-targets/*; do targets+=("$(basename "$f")"); done
fi

run_one() {
    local name=$1 program corpus work artifacts log
    { read -r program; read -r corpus; } < "$build/fuzz-targets/$name"
    work="$build/fuzz-corpus/$name"
    artifacts="$build/fuzz-artifacts/$name"
    log="$build/fuzz-logs/$name.log"
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    cp -n "$corpus"/* "$work"/ 2>/dev/null || true
    local status=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$program" -max_total_time="$seconds" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -rss_limit_mb=2048 -timeout=30 \
        -print_final_stats=1 ${FUZZ_FLAGS:-} -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1 || status=$?
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    if [ "$status" -eq 0 ]; then
        echo "$name: ${runs:-?} runs, no report"
    else
        echo "$name: FAILED after ${runs:-?} runs (status $status), see $log"
    fi
    return "$status"
}

failed=0
running=0
for name in "${targets[@]}"; do
    run_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
