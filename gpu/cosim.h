// gpu/cosim.h — the register stream and a one-line text dump of it for co-simulation comparisons.
#pragma once
#include <cstdint>

uint32_t gpu_cosim_snapshot_bytes(void);
void     gpu_cosim_snapshot_write(void *buf);
// " name value" for every register (hex, no padding), the command words as " gp0_cmd_bufN %08x", then
// a line feed; cut to fit and always terminated.
void gpu_cosim_dump(char *buf, int32_t size);
