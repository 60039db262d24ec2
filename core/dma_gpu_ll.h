// core/dma_gpu_ll.h — the GPU linked-list walker: one word per CPU cycle through a table of operations.
#pragma once
#include <cstdint>

struct DmaGpuLinkedList {
    uint8_t active;
    uint8_t phase;  // 1 read the next header, 2 begin the node, 3 emit a payload word
    uint8_t emit;
    uint8_t aborted;
    uint32_t start;
    uint32_t node;
    uint32_t next;
    uint32_t size;
    uint32_t index;
    uint32_t countdown;
    uint32_t nodes;
    uint32_t node_limit;
    uint32_t steps;
    int32_t ot_rank;
};

struct DmaGpuLinkedListOps {
    uint32_t (*resolve)(void *context, uint32_t address);
    uint32_t (*read_word)(void *context, uint32_t address);
    void (*observe_header)(void *context, uint32_t node, uint32_t header);
    int (*begin_node)(void *context, uint32_t node, uint32_t size);
    void (*emit_word)(void *context, uint32_t address, uint32_t word);
    void (*complete)(void *context, int aborted);
    // Optional: emits up to count payload words from address on, as emit_word would one at a time, and
    // returns how many it took (0: none, the words go one at a time).
    uint32_t (*emit_run)(void *context, uint32_t address, uint32_t count);
    // Optional: takes up to count empty nodes in a row from the (resolved) node on, as read_word, observe_header
    // and begin_node would one at a time, stopping short of a node with payload words, the list's last node or
    // one it cannot read itself (begin_node answers 1 for those it takes); returns how many it took, the last
    // one's header and its next node resolved.
    uint32_t (*empty_run)(void *context, uint32_t node, uint32_t count, uint32_t *last_header, uint32_t *next_node);
};

void dma_gpu_ll_start(DmaGpuLinkedList *walker, uint32_t address, uint32_t node_limit);
void dma_gpu_ll_cancel(DmaGpuLinkedList *walker);
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList *walker);
void dma_gpu_ll_advance(DmaGpuLinkedList *walker, uint32_t cycles, const DmaGpuLinkedListOps *ops,
                        void *context);
