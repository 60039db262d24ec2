// state/netplay_state_digest.h — CRC-32 digests of the machine state, one per part, so two runs from the
// same state can be compared cheaply and a difference names the part that diverged.
#pragma once
#include <cstdint>

struct CPUState;

struct CoreDigestParts {
    uint32_t cpu;       // registers (COP0 only SR, Cause, EPC) and the GTE
    uint32_t clock;     // cycle count, interrupt registers, cycles since vblank, cache tags
    uint32_t timers;    // the root counters as in their state section
    uint32_t ram;       // main RAM; 0 without RAM
    uint32_t dirty;     // the dirty-RAM bitmap; 0 without one
    uint32_t combined;  // the five above
};

struct SioDigestParts {
    uint32_t parts[5];  // the five consecutive parts of the SIO section
};

void netplay_core_digest_parts(const CPUState *ctx, CoreDigestParts *parts);
uint32_t netplay_core_digest(const CPUState *ctx);
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(SioDigestParts *parts);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState *ctx);

// Test hook: forgets the PSX_RB_SPU_DIG_REGS_ONLY answer, so the next SPU digest reads it again.
void netplay_digest_reset_switches(void);
