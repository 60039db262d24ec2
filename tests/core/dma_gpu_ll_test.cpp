// The linked-list walker: node timing, ordering-table rank, aborts, and the channel's end.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/dma.h"
#include "core/dma_gpu_ll.h"
#include "core/memory.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// A guest memory of words and a record of what the walk sent.
struct Walk {
    // Lookups go through operator[], so an address that was not set reads as 0, and the read
    // inserts it: as a header that means no payload and a next node at address 0.
    std::map<uint32_t, uint32_t> words;
    std::vector<uint32_t> emitted;
    std::vector<uint32_t> sources;  // the address of each emitted word
    std::vector<std::pair<uint32_t, uint32_t>> nodes;
    uint32_t run_cap = 0;  // the most words emit_run takes at once (0: it takes none)
    uint32_t runs = 0;
    uint32_t empty_cap = 0;  // the most nodes empty_run takes at once
    uint32_t empty_runs = 0;
    int completions = 0;
    // Stays -1 until complete() runs, which tells a walk that has not ended from one that ended
    // normally (0) or was cut (1).
    int aborted = -1;
};

uint32_t read_word(void *context, uint32_t address) { return static_cast<Walk *>(context)->words[address]; }
int begin_node(void *context, uint32_t node, uint32_t size) {
    static_cast<Walk *>(context)->nodes.emplace_back(node, size);
    return 1;
}
void emit_word(void *context, uint32_t address, uint32_t word) {
    static_cast<Walk *>(context)->emitted.push_back(word);
    static_cast<Walk *>(context)->sources.push_back(address);
}
uint32_t emit_run(void *context, uint32_t address, uint32_t count) {
    Walk *w = static_cast<Walk *>(context);
    // Taking fewer words than offered is part of the contract under test: with a cap of 3 and 6
    // words offered it returns 3, and the walker has to send the rest itself.
    const uint32_t n = std::min(count, w->run_cap);
    // Goes through emit_word so that both paths fill emitted and sources in the same form and can
    // be compared directly.
    for (uint32_t i = 0; i < n; ++i) emit_word(context, address + 4 * i, w->words[address + 4 * i]);
    w->runs += n > 0;
    return n;
}
// Takes consecutive empty nodes up to count or the cap. *next_node is written even when nothing is
// taken (it is then the node passed in), while *last_header is written only for a node that was
// taken.
uint32_t empty_run(void *context, uint32_t node, uint32_t count, uint32_t *last_header, uint32_t *next_node) {
    Walk *w = static_cast<Walk *>(context);
    uint32_t taken = 0;
    while (taken < std::min(count, w->empty_cap)) {
        const uint32_t header = w->words[node];
        // Stops in front of a node with payload and in front of one holding the end marker,
        // leaving both to the walker. Of three chained empty nodes, at most the first two are
        // taken here.
        if ((header >> 24) != 0 || (header & 0xFFFFFFu) == 0xFFFFFFu) break;
        // Nodes taken in a run must be recorded here for the list to equal that of the
        // node-at-a-time walk.
        begin_node(context, node, 0);
        *last_header = header;
        node = header & 0xFFFFFFu;
        ++taken;
    }
    *next_node = node;
    w->empty_runs += taken > 0;
    return taken;
}
void complete(void *context, int aborted) {
    Walk *w = static_cast<Walk *>(context);
    ++w->completions;
    w->aborted = aborted;
}
// The initialisers are positional, so they must follow the member order of DmaGpuLinkedListOps.
// emit_run and empty_run are null here, which makes this table the word-at-a-time, node-at-a-time
// reference; the run tests set one of them on a copy.
const DmaGpuLinkedListOps k_ops = {nullptr, read_word, nullptr, begin_node, emit_word, complete, nullptr, nullptr};

// Cycles from the start until the walk ends, stepping one cycle at a time; the first is the start delay.
uint32_t cycles_to_end(DmaGpuLinkedList *walker, Walk *walk, uint32_t limit = 1000000) {
    uint32_t cycles = 0;
    // The limit keeps a walk that does not end from hanging the test; the count returned is then
    // the limit itself.
    while (walker->active && cycles < limit) {
        dma_gpu_ll_advance(walker, 1, &k_ops, walk);
        ++cycles;
    }
    return cycles;
}

// A list of N nodes and W payload words takes 1 + (N + W - 1) cycles. Three nodes with 0, 2 and 1
// words give 1 + (3 + 3 - 1) = 6.
TEST(DmaGpuLinkedList, NodeTiming) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> memory;  // address, word
        uint32_t cycles;                                    // including the cycle before the first header
        uint32_t emitted;
        // In these lists it comes to the number of empty nodes less one: -1 for a lone packet, 0
        // once one empty slot has been passed.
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
        // The last argument is the node limit, here far above the length of the list so that it
        // plays no part.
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
    // Slot 0 ends the list and each other slot points at the one below it, so the walk has to
    // start at the top, slot 255 at 0x13FC. The top byte of each header is 0, so no slot has
    // payload.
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
    // 100 cycles are ample for 16 empty nodes at one a cycle; without an abort the checks below
    // fail instead of the test hanging.
    cycles_to_end(&walker, &walk, 100);
    EXPECT_EQ(walk.aborted, 1);
    EXPECT_EQ(walker.aborted, 1);
    EXPECT_EQ(walker.nodes, 16u);
    EXPECT_EQ(walker.node, 0x100u);
}

TEST(DmaGpuLinkedList, PartialAdvanceLowersTheCountdown) {
    Walk walk;
    // The three payload words are not set and read as 0; this test looks only at when they are
    // sent and how many there are.
    walk.words[0x100] = 0x03FFFFFF;
    DmaGpuLinkedList walker;
    dma_gpu_ll_start(&walker, 0x100, 0x40000);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 1u);
    dma_gpu_ll_advance(&walker, 1, &k_ops, &walk);  // header and node begin
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 1u);
    // Set by hand to get a gap longer than one cycle: advancing 3 of the 5 must leave 2 and send
    // no word.
    walker.countdown = 5;
    dma_gpu_ll_advance(&walker, 3, &k_ops, &walk);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 2u);
    EXPECT_TRUE(walk.emitted.empty());
    dma_gpu_ll_advance(&walker, 100, &k_ops, &walk);  // a large budget runs to the end
    EXPECT_EQ(walk.emitted.size(), 3u);
    // All ones means that no event is due, as the walk is over.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walker), 0xFFFFFFFFu);
    DmaGpuLinkedListOps no_read = k_ops;
    no_read.read_word = nullptr;
    dma_gpu_ll_start(&walker, 0x100, 0x40000);
    dma_gpu_ll_advance(&walker, 10, &no_read, &walk);
    EXPECT_EQ(walker.active, 1) << "nothing happens without a reader";
}

// Runs handed to emit_run against the word-at-a-time walk: after every advance the same words from the same
// addresses, the same walker state and the same end, whatever the budgets and however much of a run it takes.
TEST(DmaGpuLinkedList, PayloadRunsMatchTheWordAtATimeWalk) {
    const std::vector<std::vector<uint32_t>> k_lists = {{0}, {1}, {7}, {255}, {0, 1, 7, 0, 255, 2, 0}};
    // The budgets of a list are used in turn, one per advance, so {2, 5, 1, 3} cuts payloads at
    // shifting places, while 0xFFFFFFFF covers the whole walk in one call.
    const std::vector<std::vector<uint32_t>> k_budgets = {{1}, {2, 5, 1, 3}, {300}, {0xFFFFFFFFu}};
    // 1 and 3 force partly taken runs; 1000 is above 255, the longest payload here, so a run is
    // taken whole.
    const uint32_t k_caps[] = {1, 3, 1000};
    for (const auto &sizes : k_lists) {
        Walk memory;
        for (size_t n = 0; n < sizes.size(); ++n) {
            const uint32_t node = 0x1000 * (uint32_t)(n + 1);
            // A header holds the payload size in its top byte and the next node's address in the
            // low 24 bits. Nodes are 0x1000 apart, which leaves room for 255 words.
            memory.words[node] = sizes[n] << 24 | (n + 1 == sizes.size() ? 0xFFFFFFu : node + 0x1000);
            // Each word names its node and index, so a lost, repeated or swapped word shows: word
            // 3 of node 0x2000 is 0x200003.
            for (uint32_t i = 0; i < sizes[n]; ++i) memory.words[node + 4 + 4 * i] = node << 8 | i;
        }
        for (const auto &budgets : k_budgets) {
            for (uint32_t cap : k_caps) {
                Walk one = memory, runs = memory;
                runs.run_cap = cap;
                DmaGpuLinkedListOps run_ops = k_ops;
                run_ops.emit_run = emit_run;
                DmaGpuLinkedList a, b;
                dma_gpu_ll_start(&a, 0x1000, 0x40000);
                dma_gpu_ll_start(&b, 0x1000, 0x40000);
                // Only a's state ends the loop; the memcmp after each step holds b to the same
                // state.
                for (size_t step = 0; a.active && step < 100000; ++step) {
                    const uint32_t cycles = budgets[step % budgets.size()];
                    dma_gpu_ll_advance(&a, cycles, &k_ops, &one);
                    dma_gpu_ll_advance(&b, cycles, &run_ops, &runs);
                    ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << sizes.size() << " nodes, step " << step << ", cap " << cap;
                    ASSERT_EQ(one.emitted, runs.emitted) << "step " << step;
                }
                EXPECT_FALSE(b.active);
                EXPECT_EQ(one.sources, runs.sources);
                EXPECT_EQ(one.nodes, runs.nodes);
                EXPECT_EQ(runs.completions, 1);
                EXPECT_EQ(runs.aborted, 0);
                // With a budget of 1 no call gets past a single word, and a payload of one word
                // has no further words to batch, so in both cases the count of runs must stay 0.
                const bool batched = budgets[0] > 1 && *std::max_element(sizes.begin(), sizes.end()) > 1;
                EXPECT_EQ(runs.runs > 0, batched) << "runs are asked for only when a call reaches further words";
            }
        }
    }
}

// Empty nodes handed to empty_run against the node-at-a-time walk: after every advance the same walker state
// (rank, node count, steps, next node), the same node begins and words, and the same end or abort at the limit.
TEST(DmaGpuLinkedList, EmptyRunsMatchTheNodeAtATimeWalk) {
    struct List {
        std::vector<uint32_t> sizes;  // payload words of each node, in walk order
        bool loop;                    // the last node points back at the first (the walk aborts at the limit)
    };
    const List k_lists[] = {
        {{0}, false},          {{0, 0, 0, 0, 0, 0, 0, 0}, false}, {{0, 0, 3, 0, 0, 0, 1, 0, 0}, false},
        {{2, 0, 0, 0}, false}, {{0, 0, 0}, true},                 {{0, 1, 0, 0}, true},
    };
    const std::vector<std::vector<uint32_t>> k_budgets = {{1}, {2, 5, 1, 3}, {4}, {300}, {0xFFFFFFFFu}};
    const uint32_t k_caps[] = {1, 2, 1000};
    // A limit of 5 cuts the lists of 8 and 9 nodes short; 64 is longer than any list here, so only
    // the looping ones reach it.
    const uint32_t k_limits[] = {5, 64};
    for (const List &list : k_lists) {
        Walk memory;
        const uint32_t n = (uint32_t)list.sizes.size();
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t node = 0x1000 * (k + 1), last = k + 1 == n;
            const uint32_t next = last ? (list.loop ? 0x1000u : 0xFFFFFFu) : node + 0x1000;
            memory.words[node] = list.sizes[k] << 24 | next;
            for (uint32_t i = 0; i < list.sizes[k]; ++i) memory.words[node + 4 + 4 * i] = node << 8 | i;
        }
        for (const auto &budgets : k_budgets) {
            for (uint32_t cap : k_caps) {
                for (uint32_t limit : k_limits) {
                    Walk one = memory, runs = memory;
                    runs.empty_cap = cap;
                    DmaGpuLinkedListOps run_ops = k_ops;
                    // emit_run stays null, so a difference between the two walks can come only
                    // from the batching of empty nodes.
                    run_ops.empty_run = empty_run;
                    DmaGpuLinkedList a, b;
                    dma_gpu_ll_start(&a, 0x1000, limit);
                    dma_gpu_ll_start(&b, 0x1000, limit);
                    for (size_t step = 0; a.active && step < 100000; ++step) {
                        const uint32_t cycles = budgets[step % budgets.size()];
                        dma_gpu_ll_advance(&a, cycles, &k_ops, &one);
                        dma_gpu_ll_advance(&b, cycles, &run_ops, &runs);
                        ASSERT_EQ(memcmp(&a, &b, sizeof a), 0) << n << " nodes, step " << step << ", cap " << cap;
                        ASSERT_EQ(one.nodes, runs.nodes) << "step " << step;
                    }
                    EXPECT_FALSE(b.active);
                    EXPECT_EQ(one.emitted, runs.emitted);
                    EXPECT_EQ(runs.completions, 1);
                    EXPECT_EQ(runs.aborted, one.aborted);
                    // Parsed as (list.loop || n > limit) ? 1 : 0. The 8-node list aborts with
                    // limit 5 and ends normally with limit 64.
                    EXPECT_EQ(runs.aborted, list.loop || n > limit ? 1 : 0);
                    // A lone node is left out because it holds the end marker, which empty_run
                    // refuses. Where this is false nothing is claimed about runs.
                    const bool reached = budgets[0] > 1 && n > 1 && list.sizes[0] == 0;
                    if (reached) {
                        EXPECT_GT(runs.empty_runs, 0u) << "a budget past the first empty node takes a run";
                    }
                }
            }
        }
    }
}

class DmaLinkedListChannelTest : public CoreTest {};

TEST_F(DmaLinkedListChannelTest, LoopingListAbortsAndLeavesMadrOnTheNode) {
    // The header at 0x400 has no payload and points at itself.
    test_poke(0x400, 0x00000400);
    // Bit 11 enables channel 2. It has to be set before the control write, since a start on a
    // disabled channel waits.
    dma_write(0x1F8010F0, 0x00000800);
    dma_write(0x1F8010A0, 0x80000400);
    // Start bit, linked-list mode, from RAM. The CPU is held for the walk, so the write returns
    // with the abort already done and no cycles need to be advanced here.
    dma_write(0x1F8010A8, 0x01000401);
    // The address reads back as the 24-bit node address from the list, without the 0x80000000 it
    // was written with, and not as the end marker 0xFFFFFF that a completed list leaves.
    EXPECT_EQ(dma_read(0x1F8010A0), 0x400u);
    EXPECT_EQ(dma_read(0x1F8010A8) & (1u << 24), 0u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

}  // namespace
