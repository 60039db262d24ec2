// debug/crash_trace.h — the fatal stop (declarations the GPU uses).
#pragma once

[[noreturn]] void psx_fatal_halt(const char *reason);
