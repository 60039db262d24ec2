/* A hand-written overlay module for the loader's tests. Each build leaves out or changes one export
   (FIXTURE_* definitions), so that every refusal has a module to show it. */
#include <stdint.h>
#include <stdlib.h>

#include "interp/overlay_module.h"

#ifndef FIXTURE_ABI
#define FIXTURE_ABI OVERLAY_MODULE_ABI
#endif

static const void *s_table;

/* Lets a test tell whether the loader opened this file at all. */
__attribute__((constructor)) static void fixture_opened(void) { setenv("OVERLAY_FIXTURE_OPENED", "1", 1); }

uint32_t overlay_abi(void) { return FIXTURE_ABI; }

#ifdef FIXTURE_PAIR
uint64_t overlay_pair_id(void) { return FIXTURE_PAIR; }
#endif

#ifndef FIXTURE_NO_INIT
void overlay_init(const void *table) { s_table = table; }
#endif

#ifndef FIXTURE_NO_FLUSH
void overlay_flush_cycles(void) {}
#endif

const void *fixture_table(void) { return s_table; }

/* Does what a0 asks: the runtime table's services, a write into its own code, or the work of the guest
   code "li v0, 5; jr ra" (charging a2 cycles; also clobbering ra when asked), which then continues at ra.
   Otherwise it reports the continuation it was called with in v1 and continues at 0x80010100. */
enum { DO_NOTHING, DO_BAD_ENTRY, DO_WRITE_OWN_CODE, DO_CHARGE, DO_CHECK_INTERRUPTS, DO_RETURN, DO_RETURN_BAD_RA, DO_WRITE };

void func_80010000(CPUState *ctx)
{
    void *const *slots = (void *const *)s_table;
    void (*charge)(uint32_t) = (void (*)(uint32_t))slots[OVERLAY_SLOT_CPU_CHARGE];
    if (ctx->gpr[4] == DO_RETURN || ctx->gpr[4] == DO_RETURN_BAD_RA) {
        ctx->gpr[2] = 5;
        charge(ctx->gpr[6]);
        ctx->pc = ctx->gpr[31];
        if (ctx->gpr[4] == DO_RETURN_BAD_RA) ctx->gpr[31] ^= 4;
        return;
    }
    ctx->gpr[3] = ctx->pc;
    switch (ctx->gpr[4]) {
    case DO_BAD_ENTRY:
        ((void (*)(CPUState *, uint32_t, uint32_t))slots[OVERLAY_SLOT_NATIVE_BAD_ENTRY])(ctx, 7, 0x80010000u);
        break;
    case DO_WRITE_OWN_CODE:
        ctx->write32(0x80010008u, ctx->gpr[5]);
        break;
    case DO_WRITE:
        ctx->write32(ctx->gpr[6], ctx->gpr[5]);
        break;
    case DO_CHARGE:
        charge(ctx->gpr[5]);
        break;
    case DO_CHECK_INTERRUPTS:
        ((void (*)(CPUState *))slots[OVERLAY_SLOT_CHECK_INTERRUPTS])(ctx);
        break;
    }
    ctx->pc = 0x80010100u;
}

#ifndef FIXTURE_NO_SECOND
void func_80010040(CPUState *ctx) { ctx->pc = 0x80010140u; }
#endif
