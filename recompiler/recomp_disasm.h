// recompiler/recomp_disasm.h — one-line disassembly of an R3000A instruction, for generated comments and
// the generator's messages.
#pragma once
#include <cstdint>
#include <string>

std::string recomp_disassemble(uint32_t word, uint32_t address);
