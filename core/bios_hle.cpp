// core/bios_hle.cpp — the BIOS call hook: the kernel's event services and the shell call in host code.
#include "core/bios_hle.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "guest/psx_bios_backend.h"
#include "core/interp_services.h"

namespace {

// Answers some BIOS calls of the guest in host code and leaves the rest to the BIOS. The dispatch
// hook returns 1 when a call is finished and 0 when it must run as usual. The event services work
// on the control blocks in guest memory, so the kernel's own code sees the same state, while the
// shell entry is skipped at most once per configuration. Calls through the three kernel vectors
// and the skipped shell are logged in a ring. psx_bios_hle_configure sets the switches and
// installs the hook, so nothing happens before it runs.
int s_kernel_calls;
int s_boot_skip;
int s_shell_skipped;

PsxHleRingEntry s_ring[k_psx_hle_ring_size];
// Counts entries since the last clear. The low bits select the slot, so the ring size has to be a
// power of two.
uint64_t s_ring_seq;

constexpr uint32_t k_handled_logged = 0, k_handled_emulated = 1, k_handled_shell = 2;
constexpr uint32_t k_repeat_window = 8;

uint32_t current_tcb(CPUState *ctx)
{
    const uint32_t pcb = ctx->read32(0x108);
    // The pointer is zero until the kernel has set it up; one that lies outside RAM is not
    // followed either, and the log then shows 0.
    if (pcb == 0 || (pcb & 0x1FFFFFFFu) >= g_psx_ram_size)
        return 0;
    return ctx->read32(pcb);
}

// Records a call, or folds it into a recent identical entry. With calls A, B, A, B only two
// entries are used, each with a repeat of 2, so a polling loop does not flush the ring.
void ring_log(CPUState *ctx, uint32_t vector, uint32_t function, uint32_t handled, uint32_t result)
{
    PsxHleRingEntry e{};
    e.vector = vector;
    e.function = function;
    e.a0 = ctx->gpr[4];
    e.a1 = ctx->gpr[5];
    e.a2 = ctx->gpr[6];
    e.a3 = ctx->gpr[7];
    e.r31 = ctx->gpr[31];
    e.result = result;
    e.current_tcb = current_tcb(ctx);
    e.handled = uint8_t(handled);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    const uint64_t now = psx_get_cycle_count();
    const uint64_t newest = s_ring_seq < k_repeat_window ? s_ring_seq : k_repeat_window;
    for (uint64_t back = 1; back <= newest; ++back) {
        PsxHleRingEntry &old = s_ring[(s_ring_seq - back) & (k_psx_hle_ring_size - 1)];
        // The result is compared as well, so a polled event that changes from 0 to 1 gets an entry
        // of its own.
        if (old.vector == e.vector && old.function == e.function && old.handled == e.handled && old.a0 == e.a0 &&
            old.a1 == e.a1 && old.a2 == e.a2 && old.a3 == e.a3 && old.r31 == e.r31 && old.result == e.result &&
            old.current_tcb == e.current_tcb && old.in_exception == e.in_exception) {
            ++old.repeat;
            old.last_cycle = now;
            return;
        }
    }
    e.sequence = s_ring_seq;
    e.first_cycle = e.last_cycle = now;
    e.repeat = 1;
    s_ring[s_ring_seq & (k_psx_hle_ring_size - 1)] = e;
    ++s_ring_seq;
}

// Charges host-emulated work through the cycle clock, scaled as guest cycles are.
void charge(uint32_t count)
{
    uint32_t n = count;
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        // 16.16 fixed point, with the fraction carried to the next charge. At a factor of 0x8000,
        // two charges of 3 give 1 and then 2, so no half cycle is lost.
        const uint64_t scaled = uint64_t(count) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = uint32_t(scaled & 0xFFFFu);
        n = uint32_t(scaled >> 16);
    }
    psx_cyc_batch_flush();
    if (n)
        psx_advance_cycles(n);
}

// The event services of the B0 table; false when the call is not one of them.
bool event_service(CPUState *ctx, uint32_t function, uint32_t array, uint32_t count)
{
    const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5];
    // Block layout in words: class at 0, state at 4, spec at 8, mode at 12, handler at 16.
    auto evcb = [&](uint32_t index) { return array + k_psx_evcb_bytes * index; };
    switch (function) {
    case 7: { // DeliverEvent(class, spec)
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t e = evcb(i);
            // Free, disabled and already delivered blocks are passed over, so a second delivery
            // before the event is tested leaves no extra mark.
            if (ctx->read32(e + 4) != k_psx_evcb_enabled || ctx->read32(e) != a0 || ctx->read32(e + 8) != a1)
                continue;
            const uint32_t mode = ctx->read32(e + 12);
            if (mode == k_psx_evcb_mode_mark) {
                ctx->write32(e + 4, k_psx_evcb_delivered);
            } else if (mode == k_psx_evcb_mode_call) {
                // In call mode the block stays enabled, so the handler runs on every delivery.
                const uint32_t handler = ctx->read32(e + 16);
                if (!handler)
                    continue;
                // The handler is guest code and returns through r31, which must point at ret while
                // it runs. The old r31 is put back because the caller of DeliverEvent still needs
                // it to return.
                const uint32_t saved_ra = ctx->gpr[31];
                const int32_t saved_phase = g_exec_phase;
                const uint32_t ret = psx_bios_image.deliver_event_ret;
                ctx->gpr[31] = ret;
                g_exec_phase = 3;
                psx_dispatch_call(ctx, handler, ret);
                ctx->gpr[31] = saved_ra;
                g_exec_phase = saved_phase;
            }
        }
        ctx->gpr[2] = 0;
        // The cost grows with the table, as every block is scanned: 16 blocks charge 36 + 192 =
        // 228.
        charge(36 + 12 * count);
        return true;
    }
    case 8: { // OpenEvent(class, spec, mode, handler)
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t e = evcb(i);
            if (ctx->read32(e + 4) != k_psx_evcb_free)
                continue;
            ctx->write32(e, a0);
            ctx->write32(e + 8, a1);
            ctx->write32(e + 12, ctx->gpr[6]);
            ctx->write32(e + 16, ctx->gpr[7]);
            // A new event starts disabled and receives nothing until EnableEvent.
            ctx->write32(e + 4, k_psx_evcb_disabled);
            // The low 16 bits carry the block index, which the other calls recover with a mask:
            // block 2 becomes 0xF1000002. The caller's limit of 4096 blocks keeps the index within
            // those bits.
            ctx->gpr[2] = 0xF1000000u | i;
            charge(40 + 6 * (i + 1));
            return true;
        }
        ctx->gpr[2] = 0xFFFFFFFFu;
        charge(40 + 6 * count);
        return true;
    }
    case 9: // CloseEvent(descriptor)
        ctx->write32(evcb(a0 & 0xFFFFu) + 4, k_psx_evcb_free);
        ctx->gpr[2] = 1;
        charge(36);
        return true;
    case 11: { // TestEvent(descriptor)
        const uint32_t e = evcb(a0 & 0xFFFFu);
        if (ctx->read32(e + 4) == k_psx_evcb_delivered) {
            // Testing consumes the delivery: the event is armed again and the next test gives 0
            // until another one arrives.
            ctx->write32(e + 4, k_psx_evcb_enabled);
            ctx->gpr[2] = 1;
        } else {
            ctx->gpr[2] = 0;
        }
        charge(40);
        return true;
    }
    case 12:   // EnableEvent(descriptor)
    case 13: { // DisableEvent(descriptor)
        const uint32_t e = evcb(a0 & 0xFFFFu);
        // A free block stays free, though the call still returns 1. Enabling a delivered event
        // discards its pending mark.
        if (ctx->read32(e + 4) != k_psx_evcb_free)
            ctx->write32(e + 4, function == 12 ? k_psx_evcb_enabled : k_psx_evcb_disabled);
        ctx->gpr[2] = 1;
        charge(40);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void psx_bios_hle_configure(int kernel_calls, int boot_skip)
{
    const bool shell = psx_bios_image.shell_entry_phys != 0;
    // Without a known return address DeliverEvent could not call handlers, so the kernel calls
    // stay off for such an image.
    if (kernel_calls && psx_bios_image.deliver_event_ret != 0) {
        s_kernel_calls = 1;
        s_boot_skip = boot_skip && shell;
        g_psx_bios_hle_hook = bios_hle_dispatch;
    } else {
        s_kernel_calls = 0;
        s_boot_skip = boot_skip && shell;
        // With boot skip alone the hook is still installed; kernel calls are then logged but left
        // to the BIOS.
        g_psx_bios_hle_hook = s_boot_skip ? bios_hle_dispatch : nullptr;
    }
    s_shell_skipped = 0;
}

int psx_bios_hle_enabled(void) { return s_kernel_calls; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip && !fntrace_is_game_started(); }

const char *psx_bios_hle_backend_name(void)
{
    return s_kernel_calls ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

namespace {

// The kernel-call vectors and the shell's entry, out of line: the hook is asked at every dispatch, and
// nearly every address is none of them.
[[gnu::noinline]] int hle_vector(CPUState *ctx, uint32_t p)
{
    if (p == 0xB0) {
        // BIOS calls pass the function number in r9.
        const uint32_t function = ctx->gpr[9];
        const uint32_t array = s_kernel_calls ? ctx->read32(0xA0000120u) : 0;
        const uint32_t count = s_kernel_calls ? ctx->read32(0xA0000124u) / k_psx_evcb_bytes : 0;
        // The order matters: event_service changes guest memory, so it may run only after the
        // table has been found present and of a plausible size.
        if (!s_kernel_calls || array == 0 || count < 1 || count > 4096 ||
            !event_service(ctx, function, array, count)) {
            ring_log(ctx, 0xB0, function, k_handled_logged, 0);
            return 0;
        }
        // Logged after the service, when r2 holds the result. BIOS calls made by an event handler
        // therefore appear before the DeliverEvent that ran it.
        ring_log(ctx, 0xB0, function, k_handled_emulated, ctx->gpr[2]);
        return 1;
    }
    ring_log(ctx, p, ctx->gpr[9], k_handled_logged, 0);
    return 0;
}

[[gnu::noinline]] int hle_shell_entry(CPUState *ctx, uint32_t shell)
{
    if (!s_boot_skip || s_shell_skipped || fntrace_is_game_started())
        return 0;
    ctx->gpr[2] = 0;
    s_shell_skipped = 1;
    ring_log(ctx, shell, 0, k_handled_shell, 0);
    return 1;
}

} // namespace

int bios_hle_dispatch(CPUState *ctx, uint32_t p)
{
    if (p == 0xB0 || p == 0xA0 || p == 0xC0)
        return hle_vector(ctx, p);
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    if (shell != 0 && p == shell)
        return hle_shell_entry(ctx, shell);
    return 0;
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRingEntry *psx_hle_ring_entry(uint64_t sequence)
{
    // Only the newest k_psx_hle_ring_size entries still exist. The pointer leads into the live
    // ring, so later calls can raise the entry's repeat count or overwrite it.
    if (sequence >= s_ring_seq || s_ring_seq - sequence > k_psx_hle_ring_size)
        return nullptr;
    return &s_ring[sequence & (k_psx_hle_ring_size - 1)];
}

// Old slots keep their contents but become unreachable, since both the lookup and the repeat
// search are bounded by this count.
void psx_hle_ring_clear(void) { s_ring_seq = 0; }
