// tests/guest/compiled/overlay_module_run.h — a guest test program as an overlay module: its payload
// handed to the generator's overlay mode as a captured window, the unit built with a C compiler, and the
// module's functions served through the interpreter's native-overlay seam.
#pragma once
#include <cstdint>
#include <string>

#include "tests/guest/compiled/guest_harness.h"

// Generates the unit of the program's payload (seeded at its entry) into dir and builds dir/<stem>.so
// with the compiler; false with the generator's or compiler's failure.
bool overlay_build_module(const GuestProgram &program, const std::string &dir, const std::string &compiler,
                          std::string *module, std::string *error);

// Opens the module and serves its functions from the interpreter's overlay seam until
// overlay_module_close. Counts the calls that ran native code.
bool overlay_module_open(const std::string &module, std::string *error);
void overlay_module_close(void);
uint64_t overlay_module_native_calls(void);
uint64_t overlay_module_bad_entries(void);
