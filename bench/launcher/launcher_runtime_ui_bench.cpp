// The in-game overlay drawn in software over a 640 x 480 frame: the standard list open on its Display items,
// with a status and a toast.
#include "launcher/launcher_runtime_settings.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
int get_value(void *, const MirselRuntimeUiItem *item, int32_t *out) {
    *out = item->min;
    return 1;
}

void BM_RuntimeUiSoftware640(benchmark::State &state) {
    MirselRuntimeUiStandardDesc sd{};
    sd.base.get_value = get_value;
    sd.base.subtitle = "Demo race";
    sd.items_mask = 0x1FFFF;
    sd.view_modes = 0x6;
    MirselRuntimeUi *ui = mirsel_runtime_ui_create_standard(&sd);
    mirsel_runtime_ui_open(ui);
    mirsel_runtime_ui_enter_section(ui, 0);
    mirsel_runtime_ui_set_toast(ui, "Memory card", "Slot 1 saved\nBlocks 2 / 15");
    std::vector<uint32_t> frame(640 * 480, 0xFF336699u);
    for (auto _ : state) {
        mirsel_runtime_ui_set_status(ui, "Saved");
        mirsel_runtime_ui_render_argb8888(ui, frame.data(), 640, 480, 640 * 4);
        benchmark::ClobberMemory();
    }
    mirsel_runtime_ui_destroy(ui);
}
}  // namespace

BENCHMARK(BM_RuntimeUiSoftware640)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
