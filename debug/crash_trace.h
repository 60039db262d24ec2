// debug/crash_trace.h — the fatal stop (declaration the GTE uses).
#pragma once

[[noreturn]] void psx_fatal_halt(const char *reason);
