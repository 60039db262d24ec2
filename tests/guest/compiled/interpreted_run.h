// tests/guest/compiled/interpreted_run.h — runs a guest test program with the interpreter: the program is
// placed as code written at run time (its pages marked, no reference text, so no compiled function may
// run) and the dispatch fallback is driven from the entry point until the program returns.
#pragma once
#include <cstdint>
#include <string>

#include "tests/guest/compiled/guest_harness.h"

void guest_prepare_interpreted(CPUState *ctx, const GuestProgram &program);
bool guest_run_interpreted(CPUState *ctx, uint64_t max_dispatches, uint64_t *dispatches, std::string *error);
