#!/usr/bin/env bash
# Set-up, build, then the main job: check the guest programs the build produced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja
cmake --build "$root/build" -j"$(nproc)"
mapfile -t exes < <(find "$root/build/tests/guest" -name '*.exe' | sort)
"$root/build/tools/exe_info" "${exes[@]}"
