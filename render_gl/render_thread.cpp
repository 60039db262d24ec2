// render_gl/render_thread.cpp — the render ring and its consumer thread.
//
// head is written only by the producer and tail only by the consumer; both are positions that never wrap, so
// free space is a subtraction and the offset a mask. A record that would cross the end of the buffer is
// preceded by a pad record filling the tail. consumer_sleeping and producer_waiting let each side skip the
// mutex while the other is not blocked: each sets its flag under the mutex and then re-checks the position
// the other side publishes (sequentially consistent, so one of the two always sees the other).
#include "render_gl/render_thread.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RT_PAUSE() _mm_pause()
#else
#define RT_PAUSE() ((void)0)
#endif

namespace {

constexpr uint64_t k_wake_bytes = 131071;  // wake a sleeping consumer past 128 KiB ...
constexpr uint64_t k_wake_records = 256;   // ... or every 256 records
constexpr int k_spins = 4096;

// A counter with one writer that either thread may read.
struct Counter {
    std::atomic<uint64_t> v{0};
    void add(uint64_t n) { v.store(v.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    uint64_t get() const { return v.load(std::memory_order_relaxed); }
};

struct RenderThreadState {
    uint8_t *ring = nullptr;
    uint64_t capacity = 0;
    uint64_t mask = 0;
    int32_t max_ahead = 1;
    RenderExecFn exec = nullptr;
    RenderCtxFn ctx = nullptr;
    void *user = nullptr;
    RenderTickFn tick = nullptr;
    uint64_t tick_deadline = 0;  // the consumer's own

    // On lines of their own: each side writes one and reads the other.
    alignas(64) std::atomic<uint64_t> head{0};
    alignas(64) std::atomic<uint64_t> tail{0};
    alignas(64) uint64_t tail_seen = 0;  // the producer's last reading of tail: tail only grows, so an old
                                         // reading can only understate the free space
    std::atomic<uint64_t> frames_produced{0};
    std::atomic<uint64_t> frames_consumed{0};
    std::atomic<int32_t> consumer_sleeping{0};
    std::atomic<int32_t> producer_waiting{0};
    std::atomic<int32_t> running{0};

    pthread_mutex_t mutex;
    pthread_cond_t work;      // the consumer waits on it: work, park, stop, tick
    pthread_cond_t progress;  // the producer waits on it: space, frames, drain, parked
    int32_t park_requested = 0;
    int32_t stop_requested = 0;
    int32_t parked = 0;

    uint64_t open_pos = 0;
    uint64_t open_size = 0;
    int32_t open = 0;
    uint64_t bytes_since_wake = 0;
    uint64_t records_since_wake = 0;
    uint32_t seq = 0;
    std::atomic<int32_t> held{0};

    Counter records, bytes, acquires, releases, oversize, ahead_waits, full_waits, ahead_wait_ns, full_wait_ns,
        acquire_ns, high_water, busy_ns, idle_ns, backpressure_events;
    RenderAcquireEvent events[RT_ACQUIRE_EVENTS] = {};
    uint64_t events_written = 0;
    pthread_t thread;
};

RenderThreadState R;
thread_local int32_t t_render = 0;

RenderRingRecord *record_at(uint64_t pos) { return reinterpret_cast<RenderRingRecord *>(R.ring + (pos & R.mask)); }

void clear_wake_counters()
{
    R.bytes_since_wake = 0;
    R.records_since_wake = 0;
}

void broadcast_locked(pthread_cond_t *cond)
{
    pthread_mutex_lock(&R.mutex);
    pthread_cond_broadcast(cond);
    pthread_mutex_unlock(&R.mutex);
}

void wake_consumer()
{
    clear_wake_counters();
    if (R.consumer_sleeping.load())
        broadcast_locked(&R.work);
}

// Blocks the producer on progress until done() holds; the consumer broadcasts after every record it reads
// while producer_waiting is set.
template <typename Done> void producer_wait(Done done)
{
    while (!done()) {
        wake_consumer();
        pthread_mutex_lock(&R.mutex);
        R.producer_waiting.store(1);
        while (!done())
            pthread_cond_wait(&R.progress, &R.mutex);
        R.producer_waiting.store(0);
        pthread_mutex_unlock(&R.mutex);
    }
}

void wait_for_space(uint64_t end)
{
    producer_wait([end] { return end - R.tail.load() <= R.capacity; });
}

void drain_ring()
{
    const uint64_t head = R.head.load(std::memory_order_relaxed);
    producer_wait([head] { return R.tail.load() == head; });
}

void write_header(uint64_t pos, uint32_t size, uint16_t opcode, uint16_t flags, uint32_t payload_size, uint32_t seq)
{
    RenderRingRecord *h = record_at(pos);
    h->size = size;
    h->opcode = opcode;
    h->flags = flags;
    h->payload_size = payload_size;
    h->seq = seq;
}

// Calls the tick when its deadline has come; the callback may have brought it forward through rt_tick_at.
// Inside a run of records its time is already counted with the run.
void run_tick(bool in_run)
{
    if (!R.tick || R.tick_deadline == 0)
        return;
    const uint64_t now = rt_now_ns();
    if (now < R.tick_deadline)
        return;
    R.tick_deadline = 0;
    const uint64_t next = R.tick(R.user, now);
    if (next != 0 && (R.tick_deadline == 0 || R.tick_deadline > next))
        R.tick_deadline = next;
    if (!in_run)
        R.busy_ns.add(rt_now_ns() - now);
}

bool tick_due() { return R.tick && R.tick_deadline != 0 && rt_now_ns() >= R.tick_deadline; }

void wait_work_locked()
{
    if (!R.tick || R.tick_deadline == 0) {
        pthread_cond_wait(&R.work, &R.mutex);
        return;
    }
    timespec until;
    until.tv_sec = time_t(R.tick_deadline / 1000000000u);
    until.tv_nsec = long(R.tick_deadline % 1000000000u);
    pthread_cond_timedwait(&R.work, &R.mutex, &until);  // the condition runs on the monotonic clock
}

void *render_main(void *)
{
    t_render = 1;
    R.ctx(R.user, 1);
    bool holding = true;
    uint64_t tail = R.tail.load();
    // Busy time is measured per run of records, from the first one read to the ring found empty: two clock
    // reads per record cost more than a small record itself (ring throughput 220 -> 460 MB/s).
    uint64_t run_start = 0;
    uint64_t head = 0;  // the last reading of head: records up to it are read without looking again
    for (;;) {
        run_tick(run_start != 0);
        if (head == tail)
            head = R.head.load();
        if (head != tail) {
            if (run_start == 0)
                run_start = rt_now_ns();
            const RenderRingRecord *h = record_at(tail);
            assert(h->size >= sizeof(RenderRingRecord) && h->size % 16 == 0);
            if (h->opcode != 0)
                R.exec(R.user, h, h + 1);
            else if (h->flags & RT_FLAG_FRAME_END)
                R.frames_consumed.fetch_add(1);
            tail += h->size;
            R.tail.exchange(tail);
            if (R.producer_waiting.load())
                broadcast_locked(&R.progress);
            continue;
        }
        if (run_start != 0) {
            R.busy_ns.add(rt_now_ns() - run_start);
            run_start = 0;
        }
        bool arrived = false;
        for (int i = 0; i < k_spins && !arrived; ++i) {
            RT_PAUSE();
            arrived = R.head.load(std::memory_order_relaxed) != tail;
        }
        if (arrived)
            continue;

        const uint64_t t_idle = rt_now_ns();
        pthread_mutex_lock(&R.mutex);
        R.consumer_sleeping.store(1);
        while (R.head.load() == tail && !R.park_requested && !R.stop_requested && !tick_due())
            wait_work_locked();
        R.consumer_sleeping.store(0);
        if (R.park_requested && R.head.load() == tail) {
            pthread_mutex_unlock(&R.mutex);
            R.ctx(R.user, 0);
            holding = false;
            pthread_mutex_lock(&R.mutex);
            R.parked = 1;
            pthread_cond_broadcast(&R.progress);
            while (R.park_requested && !R.stop_requested)
                pthread_cond_wait(&R.work, &R.mutex);
            R.parked = 0;
            if (R.stop_requested) {
                pthread_mutex_unlock(&R.mutex);
                R.idle_ns.add(rt_now_ns() - t_idle);
                break;
            }
            pthread_mutex_unlock(&R.mutex);
            R.ctx(R.user, 1);
            holding = true;
            pthread_mutex_lock(&R.mutex);
        }
        const bool stop = R.stop_requested;
        head = R.head.load();
        pthread_mutex_unlock(&R.mutex);
        R.idle_ns.add(rt_now_ns() - t_idle);
        if (stop && head == tail)
            break;
    }
    if (holding)
        R.ctx(R.user, 0);
    t_render = 0;
    return nullptr;
}

void stop_thread()
{
    pthread_mutex_lock(&R.mutex);
    R.park_requested = 0;
    R.stop_requested = 1;
    pthread_cond_broadcast(&R.work);
    pthread_mutex_unlock(&R.mutex);
    pthread_join(R.thread, nullptr);
    R.running.store(0);
    R.held.store(0);
}

void free_ring()
{
    pthread_cond_destroy(&R.work);
    pthread_cond_destroy(&R.progress);
    pthread_mutex_destroy(&R.mutex);
    std::free(R.ring);
    R.ring = nullptr;
}

}  // namespace

int rt_start(const RenderThreadConfig *config)
{
    if (!config || R.running.load() || !config->exec || !config->ctx)
        return 0;
    const uint64_t size = config->ring_size;
    if (size < RT_MIN_RING_SIZE || (size & (size - 1)) != 0)
        return 0;
    uint8_t *ring = static_cast<uint8_t *>(std::aligned_alloc(64, size));
    if (!ring)
        return 0;

    std::destroy_at(&R);
    std::construct_at(&R);
    R.ring = ring;
    R.capacity = size;
    R.mask = size - 1;
    R.max_ahead = config->max_frames_ahead > 0 ? config->max_frames_ahead : 1;
    R.exec = config->exec;
    R.ctx = config->ctx;
    R.user = config->user;
    R.tick = config->tick;
    pthread_mutex_init(&R.mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&R.work, &attr);
    pthread_condattr_destroy(&attr);
    pthread_cond_init(&R.progress, nullptr);

    R.ctx(R.user, 0);
    R.running.store(1);
    if (pthread_create(&R.thread, nullptr, render_main, nullptr) != 0) {
        R.running.store(0);
        R.ctx(R.user, 1);
        free_ring();
        return 0;
    }
    return 1;
}

void rt_stop(void)
{
    if (!R.running.load())
        return;
    if (R.held.load()) {
        stop_thread();
    } else {
        drain_ring();
        stop_thread();
        R.ctx(R.user, 1);
    }
    free_ring();
}

int rt_running(void) { return R.running.load(); }
int rt_held(void) { return R.held.load(); }
int rt_on_render_thread(void) { return t_render; }

void *rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_size)
{
    if (!R.running.load(std::memory_order_relaxed) || R.open || opcode == 0)
        return nullptr;
    const uint64_t size = (uint64_t(payload_size) + 31) & ~uint64_t(15);
    if (size > R.capacity / 2) {
        R.oversize.add(1);
        return nullptr;
    }
    const uint64_t head = R.head.load(std::memory_order_relaxed);
    const uint64_t off = head & R.mask;
    const uint64_t pad = off + size > R.capacity ? R.capacity - off : 0;
    const uint64_t pos = head + pad;
    if (pos + size - R.tail_seen > R.capacity && pos + size - (R.tail_seen = R.tail.load()) > R.capacity) {
        R.full_waits.add(1);
        const uint64_t t0 = rt_now_ns();
        wait_for_space(pos + size);
        R.full_wait_ns.add(rt_now_ns() - t0);
        R.backpressure_events.add(1);
    }
    if (pad)
        write_header(head, uint32_t(pad), 0, 0, 0, 0);
    write_header(pos, uint32_t(size), opcode, flags, payload_size, R.seq++);
    R.open_pos = pos;
    R.open_size = size;
    R.open = 1;
    return R.ring + (pos & R.mask) + sizeof(RenderRingRecord);
}

void rt_cmd_commit(void)
{
    if (!R.open)
        return;
    R.open = 0;
    const uint64_t head = R.open_pos + R.open_size;
    R.head.exchange(head);  // publishes a planned pad record with it
    R.records.add(1);
    R.bytes.add(R.open_size);
    const uint64_t used = head - R.tail.load(std::memory_order_relaxed);
    if (used > R.high_water.get())
        R.high_water.v.store(used, std::memory_order_relaxed);
    R.bytes_since_wake += R.open_size;
    if (R.bytes_since_wake > k_wake_bytes || R.records_since_wake + 1 >= k_wake_records)
        wake_consumer();
    else
        ++R.records_since_wake;
}

void rt_frame_end(void)
{
    if (!R.running.load(std::memory_order_relaxed))
        return;
    assert(!R.open);
    if (R.held.load(std::memory_order_relaxed)) {
        R.frames_produced.fetch_add(1);
        R.frames_consumed.fetch_add(1);
        return;
    }
    R.frames_produced.fetch_add(1);
    const uint64_t head = R.head.load(std::memory_order_relaxed);
    wait_for_space(head + sizeof(RenderRingRecord));
    write_header(head, sizeof(RenderRingRecord), 0, RT_FLAG_FRAME_END, 0, R.seq++);
    R.head.exchange(head + sizeof(RenderRingRecord));
    wake_consumer();

    const auto within_limit = [] {
        return R.frames_produced.load() - R.frames_consumed.load() <= uint64_t(R.max_ahead);
    };
    if (!within_limit()) {
        R.ahead_waits.add(1);
        const uint64_t t0 = rt_now_ns();
        producer_wait(within_limit);
        R.ahead_wait_ns.add(rt_now_ns() - t0);
        R.backpressure_events.add(1);
    }
}

int64_t rt_frames_ahead(void)
{
    const int64_t ahead = int64_t(R.frames_produced.load() - R.frames_consumed.load()) - 1;
    return ahead > 0 ? ahead : 0;
}

void rt_drain(void)
{
    if (R.running.load() && !R.held.load())
        drain_ring();
}

void rt_acquire(const char *reason)
{
    if (!R.running.load() || R.held.load())
        return;
    const uint64_t t0 = rt_now_ns();
    drain_ring();
    pthread_mutex_lock(&R.mutex);
    R.park_requested = 1;
    pthread_cond_broadcast(&R.work);
    pthread_mutex_unlock(&R.mutex);
    // The consumer sets parked under the mutex, so this wait needs no flag of its own.
    pthread_mutex_lock(&R.mutex);
    R.producer_waiting.store(1);
    while (!R.parked)
        pthread_cond_wait(&R.progress, &R.mutex);
    R.producer_waiting.store(0);
    pthread_mutex_unlock(&R.mutex);
    R.ctx(R.user, 1);
    R.held.store(1);

    const uint64_t elapsed = rt_now_ns() - t0;
    R.acquires.add(1);
    R.acquire_ns.add(elapsed);
    R.events[R.events_written % RT_ACQUIRE_EVENTS] = {R.frames_produced.load(), elapsed, reason ? reason : "?"};
    ++R.events_written;
}

void rt_release(void)
{
    if (!R.running.load() || !R.held.load())
        return;
    R.ctx(R.user, 0);
    pthread_mutex_lock(&R.mutex);
    R.park_requested = 0;
    pthread_cond_broadcast(&R.work);
    pthread_mutex_unlock(&R.mutex);
    R.releases.add(1);
    R.held.store(0);
}

void rt_get_stats(RenderThreadStats *out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    out->records = R.records.get();
    out->bytes = R.bytes.get();
    out->frames_produced = R.frames_produced.load();
    out->frames_consumed = R.frames_consumed.load();
    out->acquires = R.acquires.get();
    out->releases = R.releases.get();
    out->oversize = R.oversize.get();
    out->ahead_waits = R.ahead_waits.get();
    out->full_waits = R.full_waits.get();
    out->ahead_wait_ns = R.ahead_wait_ns.get();
    out->full_wait_ns = R.full_wait_ns.get();
    out->acquire_ns = R.acquire_ns.get();
    out->busy_ns = R.busy_ns.get();
    out->idle_ns = R.idle_ns.get();
    out->high_water = R.high_water.get();
    out->max_ahead = R.max_ahead;
    out->running = R.running.load();
    out->held = R.held.load();
}

int rt_acquire_events(RenderAcquireEvent *out, int max)
{
    if (!out || max <= 0)
        return 0;
    uint64_t n = R.events_written < RT_ACQUIRE_EVENTS ? R.events_written : RT_ACQUIRE_EVENTS;
    if (n > uint64_t(max))
        n = uint64_t(max);
    for (uint64_t i = 0; i < n; ++i)
        out[i] = R.events[(R.events_written - 1 - i) % RT_ACQUIRE_EVENTS];
    return int(n);
}

uint64_t rt_render_idle_ns(void) { return R.idle_ns.get(); }
uint64_t rt_backpressure_events(void) { return R.backpressure_events.get(); }

uint64_t rt_now_ns(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void rt_tick_at(uint64_t t)
{
    if (!t_render || t == 0)
        return;
    if (R.tick_deadline == 0 || R.tick_deadline > t)
        R.tick_deadline = t;
}
