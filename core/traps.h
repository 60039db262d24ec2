// core/traps.h — the scheduler loop and its escapes, guest traps and system calls, the unknown-dispatch
// path, the crash file and the bail ledger.
#pragma once
#include <csetjmp>
#include <cstdint>

struct CPUState;

// ---------------------------------------------------------------------------------------------------------
// Scheduler loop

enum PsxSchedEscapeCode : uint32_t {
    PSX_SCHED_ESCAPE_NONE = 0,
    PSX_SCHED_ESCAPE_THREAD_SWITCH = 1,
    PSX_SCHED_ESCAPE_RESUME_AT = 2,
    PSX_SCHED_ESCAPE_DONE = 3,
    PSX_SCHED_ESCAPE_LOBBY = 4,
    PSX_SCHED_ESCAPE_FATAL = 5,
};

struct PsxSchedEscape {
    uint32_t code;
    uint32_t target_tcb;  // informational: the loop always resumes the kernel's current thread
    uint32_t resume_pc;   // for PSX_SCHED_ESCAPE_RESUME_AT
};

extern PsxSchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
extern int32_t g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;
extern int32_t g_sched_top_level_resume;
extern int32_t g_return_to_lobby_req;

void psx_scheduler_run(CPUState *ctx);
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
[[noreturn]] void psx_scheduler_escape(uint32_t code, uint32_t target_tcb, uint32_t resume_pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
void psx_clear_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_hle_scheduler_set_default(int enabled);
int psx_hle_scheduler_enabled(void);

// Kernel thread helpers (PlayStation kernel layout in guest RAM).
inline constexpr uint32_t k_psx_tcb_bytes = 192;
inline constexpr uint32_t k_psx_tcb_in_use = 0x4000;
int psx_sched_tcb_valid(CPUState *ctx, uint32_t tcb);
uint32_t psx_sched_current_tcb(CPUState *ctx);
void psx_sched_set_current_tcb(CPUState *ctx, uint32_t tcb);
void psx_sched_save_context(CPUState *ctx, uint32_t tcb, uint32_t resume_pc);
int psx_is_dispatchable(uint32_t pc);

// ---------------------------------------------------------------------------------------------------------
// Traps

extern uint32_t g_pc0_reason;  // 1 same-thread switch, 2 fiber switch return, 3 critical section, 4 unknown
extern uint64_t g_sentinel_dispatch_arrivals;

int psx_syscall(CPUState *ctx, uint32_t value);
[[noreturn]] void psx_break(CPUState *ctx, uint32_t code, uint32_t pc);
[[noreturn]] void psx_arith_overflow(CPUState *ctx);
// A misaligned LW, LH, LHU, SW or SH of compiled code at pc: the guest's address error when it has an
// exception handler (pc becomes the vector), else the fatal ADEL report.
void psx_unaligned_access(CPUState *ctx, uint32_t address, uint32_t pc);
// Address error at pc (code 4 load or jump, 5 store; bad = the address): BadVAddr, EPC and the Cause code
// set, the mode stack pushed, pc the exception vector.
void psx_raise_address_error(CPUState *ctx, uint32_t pc, uint32_t bad, uint32_t code);
void psx_unknown_dispatch(CPUState *ctx, uint32_t address, uint32_t key);
int psx_unknown_dispatch_fail_fast(void);

// Writes the text to "psx_crash.txt" and halts (exit status 1).
[[noreturn]] void trap_crash(const char *text);
// The kernel's return from its change-thread service: reloads the registers of the current thread.
int psx_kernel_return_path(CPUState *ctx);

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique);
void psx_bail_ledger_reset(void);
void psx_ra_tripwire(CPUState *ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);
uint32_t traps_parity_rw(CPUState *ctx, uint32_t address);
