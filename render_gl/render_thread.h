// render_gl/render_thread.h — the render ring and render thread: one producer (the emulation thread) writes
// records into a single-producer, single-consumer byte ring; the render thread reads them in order and hands
// each to an execute callback. Frame markers with a frames-ahead limit, a timed tick, and the hand-over of the
// GL context between the two threads (acquire and release). It knows no GL and no opcodes: the callbacks do.
//
// Producer operations (begin, commit, frame end, drain, acquire, release, start, stop) are called from the
// emulation thread only; the queries from either thread; rt_tick_at works only on the render thread.
#pragma once
#include <cstdint>

// Record header in the ring; every record starts on a 16-byte boundary and is followed by its payload.
struct RenderRingRecord {
    uint32_t size;          // header + payload rounded up to 16
    uint16_t opcode;        // 0: frame marker or pad record
    uint16_t flags;         // bit 15: frame end; the low bits belong to the user
    uint32_t payload_size;  // as requested
    uint32_t seq;           // one more for every record and frame marker
};
static_assert(sizeof(RenderRingRecord) == 16);

constexpr uint16_t RT_FLAG_FRAME_END = 0x8000;
constexpr uint64_t RT_MIN_RING_SIZE = 1u << 20;
constexpr int RT_ACQUIRE_EVENTS = 64;

typedef void (*RenderExecFn)(void *user, const RenderRingRecord *header, const void *payload);
// make_current 1: the context becomes current on the calling thread; 0: it is released from it.
typedef void (*RenderCtxFn)(void *user, int make_current);
// Returns the next deadline in monotonic ns, or 0 for none.
typedef uint64_t (*RenderTickFn)(void *user, uint64_t now_ns);

struct RenderThreadConfig {
    uint64_t ring_size;        // a power of two, at least RT_MIN_RING_SIZE
    int32_t max_frames_ahead;  // 0 or below means 1
    RenderExecFn exec;         // required
    RenderCtxFn ctx;           // required
    void *user;
    RenderTickFn tick;         // may be null
};

struct RenderThreadStats {
    uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize, ahead_waits,
        full_waits, ahead_wait_ns, full_wait_ns, acquire_ns, busy_ns, idle_ns, high_water;
    int32_t max_ahead, running, held;
};

struct RenderAcquireEvent {
    uint64_t frames_produced;  // at the moment of the acquire
    uint64_t wait_ns;          // how long the acquire took
    const char *reason;        // never null ("?" for none); must outlive the thread
};

// 1 when started; 0 (and nothing changed, the context still on the caller) on a bad config, a running thread,
// an allocation or thread-creation failure. The caller gives up the GL context to the render thread.
int rt_start(const RenderThreadConfig *config);
// Ends the thread. Not held: executes what is left in the ring first and takes the context back. Held: the
// caller keeps the context.
void rt_stop(void);
int rt_running(void);
int rt_held(void);
int rt_on_render_thread(void);

// Reserves a record and returns its payload area, or null (not running, one already reserved, opcode 0, or
// a record larger than half the ring: then the caller does the work itself). Waits while the ring is full.
void *rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_size);
// Publishes the reserved record; no effect when none is reserved.
void rt_cmd_commit(void);
// Appends a frame marker, then waits while more than max_frames_ahead frames are unconsumed. While held,
// counts the frame as produced and consumed and writes nothing.
void rt_frame_end(void);
// Complete frames beyond the one being consumed: frames_produced - frames_consumed - 1, at least 0.
int64_t rt_frames_ahead(void);
// When running and not held, waits until the consumer has read everything published.
void rt_drain(void);

// Takes the GL context to the calling (emulation) thread: drains the ring, parks the consumer. Does not nest.
// reason must be a literal (kept in the acquire events).
void rt_acquire(const char *reason);
// Gives the context back to the render thread; no effect unless held.
void rt_release(void);

void rt_get_stats(RenderThreadStats *out);
// Up to min(max, 64) of the latest acquires, newest first.
int rt_acquire_events(RenderAcquireEvent *out, int max);
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);
uint64_t rt_now_ns(void);
// On the render thread only, and only for t != 0: brings the tick deadline forward to t.
void rt_tick_at(uint64_t t);
