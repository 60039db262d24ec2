// render_gl/present_thread.h — the present thread: a queue of 2 to 4 off-screen slots between the thread that
// draws finished frames (the producer) and a thread that presents them. The producer submits the slot it drew
// with a fence and gets the next free slot at once; the present thread presents queued slots in order and hands
// back a done fence per slot, to be waited on before the slot is drawn again. It knows no GL: the callbacks do.
#pragma once
#include <cstdint>

struct PresentThreadConfig {
    int32_t slots;                                             // 2..4
    int (*ctx)(void *user, int make_current);                  // on the present thread; 1 on success
    uint64_t (*present)(void *user, int slot, uint64_t fence);  // the done fence, 0 for none
    void (*dispose)(void *user, uint64_t done_fence);          // may be null
    void *user;
};

struct PresentThreadStats {
    uint64_t submits, presents, waits, wait_ns, present_ns, present_max_ns;
    int32_t  slots, queue_high;
};

// 1 when running; 0 on a bad config, a running thread, a failed thread creation or a ctx callback that failed.
int  pt_start(const PresentThreadConfig *config);
// Presents what is queued, releases the context on the present thread and joins it; no effect when not running.
void pt_stop(void);
int  pt_running(void);
int  pt_current(void);  // the slot the producer draws into; -1 when not running
// Queues the current slot with its fence and returns the next slot to draw into (waiting while none is free),
// or -1 when not running. out_done: the slot's done fence (0 for none; without out_done it goes to dispose);
// out_wait_ns: the time waited. Both are zeroed first.
int  pt_submit(uint64_t fence, uint64_t *out_done, uint64_t *out_wait_ns);
void pt_drain(void);  // until nothing is queued or being presented
void pt_get_stats(PresentThreadStats *out);
