// render_gl/present_thread.cpp — the present thread's slot queue: one mutex, one condition for both
// directions.
#include "render_gl/present_thread.h"

#include <pthread.h>

#include <algorithm>
#include <ctime>

namespace {

// Hands finished slots from a producer thread to a present thread through a ring of slot numbers
// guarded by one mutex. A slot goes from current to queued to being presented to free, and
// pt_submit then makes a free one current again. The two fence arrays travel with it: fence goes
// to the present callback, done_fence comes back to the producer. pt_start must succeed before
// pt_submit, pt_drain or pt_stop has any effect.
struct PresentThreadState {
    PresentThreadConfig config;
    pthread_mutex_t     mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t      cond = PTHREAD_COND_INITIALIZER;
    pthread_t           thread;
    int                 running, stop_requested, started, start_ok;
    int                 state[4];  // 0 free, 1 current, 2 queued, 3 being presented
    uint64_t            fence[4], done_fence[4];
    int                 queue[4], queue_head, queue_count, current;
    uint64_t            submits, presents, waits, wait_ns, present_ns, present_max_ns;
    int                 slots, queue_high;
};

// Static storage zeroes the members without an initialiser, so running is 0 before the first
// pt_start.
PresentThreadState P;

uint64_t now_ns(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void *present_main(void *) {
    const int ok = P.config.ctx(P.config.user, 1);
    pthread_mutex_lock(&P.mutex);
    P.start_ok = ok;
    P.started = 1;
    pthread_cond_broadcast(&P.cond);
    if (!ok) {
        pthread_mutex_unlock(&P.mutex);
        return nullptr;
    }
    for (;;) {
        // Work is tested before stop_requested, so slots still queued at pt_stop are presented
        // before the thread ends.
        if (P.queue_count > 0) {
            const int s = P.queue[P.queue_head];
            --P.queue_count;
            P.state[s] = 3;
            P.queue_head = (P.queue_head + 1) % 4;
            const uint64_t fence = P.fence[s];
            P.fence[s] = 0;
            // The callback runs without the mutex, so the producer can queue more slots meanwhile;
            // state 3 keeps this one from being picked.
            pthread_mutex_unlock(&P.mutex);
            const uint64_t t0 = now_ns();
            const uint64_t done = P.config.present(P.config.user, s, fence);
            const uint64_t took = now_ns() - t0;
            pthread_mutex_lock(&P.mutex);
            ++P.presents;
            P.present_ns += took;
            P.present_max_ns = std::max(P.present_max_ns, took);
            // The done fence is stored under the same lock that frees the slot, so whoever claims
            // the slot finds its fence.
            P.done_fence[s] = done;
            P.state[s] = 0;
            pthread_cond_broadcast(&P.cond);
        } else if (P.stop_requested) {
            // Fences no submit collected are disposed of here, before the context is released
            // below.
            for (int i = 0; i < P.slots; ++i) {
                if (P.done_fence[i] && P.config.dispose) P.config.dispose(P.config.user, P.done_fence[i]);
                P.done_fence[i] = 0;
            }
            pthread_mutex_unlock(&P.mutex);
            P.config.ctx(P.config.user, 0);
            return nullptr;
        } else {
            pthread_cond_wait(&P.cond, &P.mutex);
        }
    }
}

}  // namespace

int pt_start(const PresentThreadConfig *config) {
    if (P.running || !config || !config->ctx || !config->present || config->slots < 2 || config->slots > 4) return 0;
    pthread_mutex_lock(&P.mutex);
    P.config = *config;
    for (int i = 0; i < 4; ++i) P.state[i] = 0, P.fence[i] = P.done_fence[i] = 0, P.queue[i] = 0;
    // Slot 0 starts as the producer's, so one slot is current from the outset.
    P.state[0] = 1;
    P.queue_head = P.queue_count = P.current = 0;
    P.submits = P.presents = P.waits = P.wait_ns = P.present_ns = P.present_max_ns = 0;
    P.queue_high = 0;
    P.slots = config->slots;
    P.stop_requested = P.started = P.start_ok = 0;
    pthread_mutex_unlock(&P.mutex);
    if (pthread_create(&P.thread, nullptr, present_main, nullptr) != 0) return 0;
    pthread_mutex_lock(&P.mutex);
    while (!P.started) pthread_cond_wait(&P.cond, &P.mutex);
    const int ok = P.start_ok;
    pthread_mutex_unlock(&P.mutex);
    if (!ok) {
        // A thread whose ctx callback failed has returned by itself; joining it reclaims it, and
        // running stays 0.
        pthread_join(P.thread, nullptr);
        return 0;
    }
    P.running = 1;
    return 1;
}

void pt_stop(void) {
    if (!P.running) return;
    pthread_mutex_lock(&P.mutex);
    P.stop_requested = 1;
    pthread_cond_broadcast(&P.cond);
    pthread_mutex_unlock(&P.mutex);
    pthread_join(P.thread, nullptr);
    P.running = 0;
}

int pt_running(void) { return P.running; }

int pt_current(void) {
    if (!P.running) return -1;
    pthread_mutex_lock(&P.mutex);
    const int c = P.current;
    pthread_mutex_unlock(&P.mutex);
    return c;
}

int pt_submit(uint64_t fence, uint64_t *out_done, uint64_t *out_wait_ns) {
    if (out_done) *out_done = 0;
    if (out_wait_ns) *out_wait_ns = 0;
    if (!P.running) return -1;
    pthread_mutex_lock(&P.mutex);
    const int c = P.current;
    ++P.submits;
    P.fence[c] = fence;
    P.state[c] = 2;
    // The tail wraps at 4 whatever the slot count: head 3 with one entry queued writes index 0. A
    // slot is queued at most once, so the ring cannot overflow.
    P.queue[(P.queue_head + P.queue_count) % 4] = c;
    P.queue_high = std::max(P.queue_high, ++P.queue_count);
    pthread_cond_broadcast(&P.cond);
    int s = -1;
    uint64_t t0 = 0;
    for (;;) {
        // The search starts after c and ends at c itself: with 3 slots and c = 1 it tries 2, 0, 1.
        // The slot just submitted can thus come back once presented.
        for (int i = 1; i <= P.slots && s < 0; ++i)
            if (P.state[(c + i) % P.slots] == 0) s = (c + i) % P.slots;
        if (s >= 0) break;
        // Set on the first pass only, so waits counts submits that blocked, not wake-ups.
        if (!t0) {
            ++P.waits;
            t0 = now_ns();
        }
        pthread_cond_wait(&P.cond, &P.mutex);
    }
    if (t0) {
        const uint64_t waited = now_ns() - t0;
        P.wait_ns += waited;
        if (out_wait_ns) *out_wait_ns = waited;
    }
    P.state[s] = 1;
    P.current = s;
    const uint64_t done = P.done_fence[s];
    // Cleared on hand-over, so each done fence is given out or disposed of once.
    P.done_fence[s] = 0;
    pthread_mutex_unlock(&P.mutex);
    if (out_done) *out_done = done;
    else if (done && P.config.dispose) P.config.dispose(P.config.user, done);
    return s;
}

void pt_drain(void) {
    if (!P.running) return;
    pthread_mutex_lock(&P.mutex);
    for (;;) {
        bool presenting = false;
        // An empty queue is not enough, because a slot leaves it before its present callback runs.
        for (int i = 0; i < P.slots; ++i) presenting = presenting || P.state[i] == 3;
        if (P.queue_count == 0 && !presenting) break;
        pthread_cond_wait(&P.cond, &P.mutex);
    }
    pthread_mutex_unlock(&P.mutex);
}

// The counters survive pt_stop and are reset by the next pt_start that passes its checks.
void pt_get_stats(PresentThreadStats *out) {
    if (!out) return;
    pthread_mutex_lock(&P.mutex);
    *out = PresentThreadStats{P.submits, P.presents, P.waits, P.wait_ns, P.present_ns, P.present_max_ns, P.slots,
                              P.queue_high};
    pthread_mutex_unlock(&P.mutex);
}
