// The linked-list walker: node timing, ordering-table rank, aborts, and the channel's end.
#include <map>
#include <vector>

#include "core/dma.h"
#include "core/dma_gpu_ll.h"
#include "core/memory.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// A guest memory of words and a record of what the walk sent.
struct Walk {
    std::map<uint32_t, uint32_t> words;
    std::vector<uint32_t> emitted;
    std::vector<std::pair<uint32_t, uint32_t>> nodes;
    int completions = 0;
    int aborted = -1;
};

uint32_t read_word(void *context, uint32_t address) { return static_cast<Walk *>(context)->words[address]; }
int begin_node(void *context, uint32_t node, uint32_t size) {
    static_cast<Walk *>(context)->nodes.emplace_back(node, size);
    return 1;
}
void emit_word(void *context, uint32_t, uint32_t word) { static_cast<Walk *>(context)->emitted.push_back(word); }
void complete(void *context, int aborted) {
    Walk *w = static_cast<Walk *>(context);
    ++w->completions;
    w->aborted = aborted;
}
const DmaGpuLinkedListOps k_ops = {nullptr, read_word, nullptr, begin_node, emit_word, complete};

// Cycles from the start until the walk ends, stepping one cycle at a time; the first is the start delay.
uint32_t cycles_to_end(DmaGpuLinkedList *walker, Walk *walk, uint32_t limit = 1000000) {
    uint32_t cycles = 0;
    while (walker->active && cycles < limit) {
        dma_gpu_ll_advance(walker, 1, &k_ops, walk);
        ++cycles;
    }
    return cycles;
}

TEST(DmaGpuLinkedList, NodeTiming) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> memory;  // address, word
        uint32_t cycles;                                    // including the cycle before the first header
        uint32_t emitted;
        int32_t ot_rank;
    };
    const Case k_cases[] = {
        {{{0x100, 0x00FFFFFF}}, 1, 0, 0},
        {{{0x100, 0x03FFFFFF}, {0x104, 1}, {0x108, 2}, {0x10C, 3}}, 1 + 3, 3, -1},
        {{{0x100, 0x00000200}, {0x200, 0x02000300}, {0x204, 1}, {0x208, 2}, {0x300, 0x01FFFFFF}, {0x304, 3}},
         1 + (3 + 3 - 1), 3, 0},
    };
    for (const Case &c : k_cases) {
        Walk walk;
        for (auto [address, word] : c.memory) walk.words[address] = word;
        DmaGpuLinkedList walker;
        dma_gpu_ll_start(&walker, 0x100, 0x40000);
        EXPECT_EQ(cycles_to_end(&walker, &walk), c.cycles);
        EXPECT_EQ(walk.emitted.size(), c.emitted);
        EXPECT_EQ(walk.completions, 1);
        EXPECT_EQ(walk.aborted, 0);
        EXPECT_EQ(walker.ot_rank, c.ot_rank);
    }
}

TEST(DmaGpuLinkedList, OrderingTableOf256EmptyNodes) {
    Walk walk;
    for (uint32_t i = 0; i < 256; ++i) walk.words[0x1000 + 4 * i] = i == 0 ? 0xFFFFFF : 0x1000 + 4 * (i - 1);
    DmaGpuLinkedList walker;
    dma_gpu_ll_start(&walker, 0x1000 + 4 * 255, 0x40000);
    EXPECT_EQ(cycles_to_end(&walker, &walk), 256u);
    EXPECT_EQ(walker.ot_rank, 255);
    EXPECT_EQ(walker.nodes, 256u);
}

TEST(DmaGpuLinkedList, LoopIsCutAtTheNodeLimit) {
    Walk walk;
    walk.words[0x100] = 0x00000100;  // points at itself
    DmaGpuLinkedList walker;
    dma_gpu_ll_start(&walker, 0x100, 16);
    cycles_to_end(&walker, &walk, 100);
    EXPECT_EQ(walk.aborted, 1);
    EXPECT_EQ(walker.aborted, 1);
    EXPECT_EQ(walker.nodes, 16u);
    EXPECT_EQ(walker.node, 0x100u);
}

TEST(DmaGpuLinkedList, PartialAdvanceLowersTheCountdown) {
    Walk walk;
    walk.words[0x100] = 0x03FFFFFF;
    DmaGpuLinkedList walker;
    dma_gpu_ll_start(&walker, 0x100, 0x40000);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 1u);
    dma_gpu_ll_advance(&walker, 1, &k_ops, &walk);  // header and node begin
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 1u);
    walker.countdown = 5;
    dma_gpu_ll_advance(&walker, 3, &k_ops, &walk);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 2u);
    EXPECT_TRUE(walk.emitted.empty());
    dma_gpu_ll_advance(&walker, 100, &k_ops, &walk);  // a large budget runs to the end
    EXPECT_EQ(walk.emitted.size(), 3u);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 0xFFFFFFFFu);
    DmaGpuLinkedListOps no_read = k_ops;
    no_read.read_word = nullptr;
    dma_gpu_ll_start(&walker, 0x100, 0x40000);
    dma_gpu_ll_advance(&walker, 10, &no_read, &walk);
    EXPECT_EQ(walker.active, 1) << "nothing happens without a reader";
}

class DmaLinkedListChannelTest : public CoreTest {};

TEST_F(DmaLinkedListChannelTest, LoopingListAbortsAndLeavesMadrOnTheNode) {
    test_poke(0x400, 0x00000400);
    dma_write(0x1F8010F0, 0x00000800);
    dma_write(0x1F8010A0, 0x80000400);
    dma_write(0x1F8010A8, 0x01000401);
    EXPECT_EQ(dma_read(0x1F8010A0), 0x400u);
    EXPECT_EQ(dma_read(0x1F8010A8) & (1u << 24), 0u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

}  // namespace
