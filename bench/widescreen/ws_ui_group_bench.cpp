// The automatic-UI prepass at its limits: an ordering table of 8,192 nodes whose last two ranks hold
// 2,048 interface items, half of them a chain of icons beneath the interface that joins one at a time,
// grouped pair by pair (a 3D game, so never the dense shortcut).
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/gpu.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "widescreen/ws_ui_group.h"

namespace {

constexpr uint32_t k_base = 0x80010000u;

uint32_t vertex(int x, int y) { return (uint32_t(y & 0x7FF) << 16) | uint32_t(x & 0x7FF); }

// Writes the list, nodes end to end, and returns its head: 8,192 nodes, the items 85 rectangles to a node.
uint32_t build_list(void) {
    std::vector<std::vector<uint32_t>> nodes;
    auto rects = [&](int count, auto place) {
        for (int i = 0; i < count; i += 85) {
            std::vector<uint32_t> words;
            for (int j = i; j < count && j < i + 85; ++j) {
                int x, y, w, h;
                place(j, &x, &y, &w, &h);
                words.insert(words.end(), {0x60404040u, vertex(x, y), (uint32_t(h) << 16) | uint32_t(w)});
            }
            nodes.push_back(words);
        }
    };
    const int chain = 1024, interface = 2048 - chain;
    const int item_nodes = (chain + 84) / 85 + (interface + 84) / 85;
    for (int i = 0; i < 8192 - item_nodes - 1; ++i) nodes.push_back({});
    // Beneath the interface: icons 2 wide, each overlapping only its neighbours, listed from the far
    // end so that each one joins only after the one before it has.
    rects(chain, [&](int j, int *x, int *y, int *w, int *h) {
        *x = -1000 + (chain - 1 - j), *y = 100, *w = 2, *h = 8;
    });
    nodes.push_back({});
    // The interface: small boxes in rows; the first touches the chain's near end.
    rects(interface, [&](int j, int *x, int *y, int *w, int *h) {
        *x = j == 0 ? -1001 : (j % 64) * 5, *y = j == 0 ? 108 : 120 + (j / 64) * 3, *w = 4, *h = 2;
    });
    uint32_t at = k_base;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const uint32_t size = 4 + 4 * uint32_t(nodes[i].size());
        const uint32_t next = i + 1 < nodes.size() ? (at + size) & 0xFFFFFFu : 0xFFFFFFu;
        fake::poke32(at, (uint32_t(nodes[i].size()) << 24) | next);
        for (size_t w = 0; w < nodes[i].size(); ++w) fake::poke32(at + 4 + 4 * uint32_t(w), nodes[i][w]);
        at += size;
    }
    return k_base;
}

void BM_UiPrepassWorstCase(benchmark::State &state) {
    fake::reset();
    gpu_init();
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_game_mode(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    const uint32_t head = build_list();
    for (auto _ : state) {
        gpu_ws_prepass_linked_list(head);
        benchmark::DoNotOptimize(ws_ui_prepass_count);
    }
    state.counters["nodes"] = double(ws_ui_prepass_node_count);
    state.counters["items"] = double(ws_ui_prepass_count);
    state.counters["joined"] = double(ws_ui_reject[k_ui_reject_backing_panels]);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(BM_UiPrepassWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
