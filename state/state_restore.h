// state/state_restore.h — what every state load shares: the choice of the PC a snapshot resumes at, and the
// one function that brings the runtime's caches in line with a restored machine before the guest resumes.
#pragma once
#include <cstdint>

struct CPUState;

// The candidates a save or a rewind capture may resume at, in the order they are tried, and the choice.
struct StateResumeChoice {
    uint32_t site;      // the resume-context site's recorded PC (0 when no site)
    uint32_t hint;      // the PC the check point would resume at
    uint32_t cpu;       // the context's PC
    uint32_t compiled;  // the compiled code's interrupt resume PC
    uint32_t last;      // the last interrupt check's PC
    uint32_t sticky;    // the rollback layer's sticky block PC
    uint32_t ra;        // the context's return address
    uint32_t pc;        // the first resumable candidate, 0 when none
    bool safe;          // a snapshot resuming at pc is safe
};
StateResumeChoice state_choose_resume_pc(const CPUState *ctx, uint32_t hint);

// After a state has been applied to ctx and the machine: the clock and device service, interrupts, the
// CD-ROM's post-load speed-up, the kernel bless verdicts, the game-text guard, the overlay loader's
// validation and the overlay watch. Every load (slot, blob, rewind, self-check, a backup put back) ends here.
void state_restore_after_load(CPUState *ctx);
