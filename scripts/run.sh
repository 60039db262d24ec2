#!/usr/bin/env bash
# Set-up, build, then the main job: the demo game when this build holds it (through the launcher in a
# window when a display exists, else headless for a while with a screenshot written), otherwise the check
# of the guest programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" -j"${JOBS:-$(nproc)}"

game=${KORVALITH_DEMO_GAME:-$build/demo/package/game.toml}
if grep -qx 'bios_images=1' "$build/korvalith.features" 2>/dev/null && [ -f "$game" ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec "$build/korvalith" --game "$game"
    fi
    shot="$build/demo-screenshot.png"
    "$build/korvalith" --headless --game "$game" --frames "${KORVALITH_DEMO_FRAMES:-1800}" --screenshot "$shot"
    echo "screenshot: $shot"
    exit 0
fi

echo "run.sh: the demo game or the compiled BIOS is not part of this build yet; checking the guest programs"
mapfile -t exes < <(find "$build/tests/guest" -name '*.exe' | sort)
"$build/tools/exe_info" "${exes[@]}"
