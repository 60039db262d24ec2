// debug/sio_ctrl_trace.h — the serial port's control-register trace: each guest write of the control
// register, with the serial byte sequence and the guest context, recorded from the port's register-write
// hook (debug_server_log_sio_write) while the debug server runs.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_sio_ctrl_trace_capacity = 65536;

struct SioCtrlTraceRecord {
    uint64_t seq;
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint8_t width, in_exc, ctr;
};

// One serial register write (guest address, value); only control-register writes are kept.
void sio_ctrl_trace_record(uint32_t address, uint32_t value);
uint64_t sio_ctrl_trace_total(void);
// The record of sequence seq (slot seq mod the capacity).
const SioCtrlTraceRecord &sio_ctrl_trace_at(uint64_t seq);
void sio_ctrl_trace_clear(void);
