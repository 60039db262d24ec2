// core/dma_gpu_ll.cpp — the linked-list walker: a header and its payload words, one word per CPU cycle.
#include "core/dma_gpu_ll.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t resolve(const DmaGpuLinkedListOps *ops, void *context, uint32_t address) {
    return ops->resolve ? ops->resolve(context, address) : address;
}

void end_walk(DmaGpuLinkedList *w, const DmaGpuLinkedListOps *ops, void *context, int aborted) {
    w->countdown = 0;
    w->active = 0;
    w->phase = 0;
    if (aborted) w->aborted = 1;
    if (ops->complete) ops->complete(context, aborted);
}

int begin_node(DmaGpuLinkedList *w, const DmaGpuLinkedListOps *ops, void *context, uint32_t size) {
    return ops->begin_node ? ops->begin_node(context, w->node, size) != 0 : 1;
}

}  // namespace

void dma_gpu_ll_start(DmaGpuLinkedList *walker, uint32_t address, uint32_t node_limit) {
    memset(walker, 0, sizeof *walker);
    walker->active = 1;
    walker->phase = 1;
    walker->countdown = 1;
    walker->node_limit = node_limit;
    walker->ot_rank = -1;
    walker->start = address;
    walker->node = address;
}

void dma_gpu_ll_cancel(DmaGpuLinkedList *walker) { memset(walker, 0, sizeof *walker); }

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList *walker) {
    if (!walker->active) return 0xFFFFFFFFu;
    return walker->countdown ? walker->countdown : 1;
}

void dma_gpu_ll_advance(DmaGpuLinkedList *w, uint32_t cycles, const DmaGpuLinkedListOps *ops, void *context) {
    if (!w->active || cycles == 0 || !ops || !ops->read_word) return;
    if (cycles < w->countdown) {
        w->countdown -= cycles;
        return;
    }
    uint32_t budget = cycles - w->countdown;
    for (;;) {
        w->countdown = 0;
        switch (w->phase) {
        case 1: {
            if (w->nodes >= w->node_limit) {
                end_walk(w, ops, context, 1);
                return;
            }
            w->node = resolve(ops, context, w->node);
            if (ops->empty_run && budget > 0) {
                // This node and as many after it as the budget reaches, a cycle each, when they are empty.
                const uint32_t count = (uint32_t)std::min<uint64_t>((uint64_t)budget + 1, w->node_limit - w->nodes);
                uint32_t header = 0, next_node = 0;
                const uint32_t taken = ops->empty_run(context, w->node, count, &header, &next_node);
                if (taken > 0) {
                    w->nodes += taken;
                    w->steps += taken;
                    w->size = 0;
                    w->index = 0;
                    w->next = header & 0xFFFFFFu;
                    w->ot_rank = w->ot_rank == -1 ? (int32_t)(taken - 1) : w->ot_rank + (int32_t)taken;
                    w->emit = 1;
                    w->node = next_node;
                    w->countdown = 1;
                    budget -= taken - 1;
                    break;
                }
            }
            uint32_t header = ops->read_word(context, w->node);
            if (ops->observe_header) ops->observe_header(context, w->node, header);
            ++w->nodes;
            ++w->steps;
            w->size = header >> 24;
            w->index = 0;
            w->next = header & 0xFFFFFFu;
            if (w->size > 0) {
                // Header and node begin share one cycle.
                w->phase = 2;
                w->emit = 0;
                if (!w->active) return;
                w->emit = (uint8_t)begin_node(w, ops, context, w->size);
                w->phase = 3;
                w->countdown = 1;
                break;
            }
            w->ot_rank = w->ot_rank == -1 ? 0 : w->ot_rank + 1;
            w->emit = (uint8_t)begin_node(w, ops, context, 0);
            if (w->next == 0xFFFFFFu) {
                end_walk(w, ops, context, 0);
                return;
            }
            w->node = resolve(ops, context, w->next);
            w->countdown = 1;
            break;
        }
        case 2:
            w->emit = (uint8_t)begin_node(w, ops, context, w->size);
            w->phase = 3;
            w->countdown = 1;
            break;
        case 3: {
            // Words this call reaches past the current one go to emit_run together: a word per cycle still.
            uint32_t words = 0;
            if (w->emit && ops->emit_run && budget > 0 && w->size - w->index > 1) {
                const uint32_t more = std::min(w->size - w->index - 1, budget);
                words = ops->emit_run(context, w->node + 4 * w->index + 4, more + 1);
            }
            if (words == 0) {
                uint32_t address = resolve(ops, context, w->node + 4 * w->index + 4);
                if (w->emit) {
                    uint32_t word = ops->read_word(context, address);
                    if (ops->emit_word) ops->emit_word(context, address, word);
                }
                words = 1;
            }
            budget -= words - 1;
            w->steps += words;
            w->index += words;
            if (w->index >= w->size) {
                if (w->next == 0xFFFFFFu) {
                    end_walk(w, ops, context, 0);
                    return;
                }
                w->phase = 1;
                w->node = resolve(ops, context, w->next);
            }
            w->countdown = 1;
            break;
        }
        default: end_walk(w, ops, context, 1); return;
        }
        if (!w->active || budget == 0) return;
        --budget;
    }
}
