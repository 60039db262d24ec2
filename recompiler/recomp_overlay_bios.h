// recompiler/recomp_overlay_bios.h — the BIOS mode of the overlay back end: one plain C unit of a BIOS
// module from an analysed BIOS image. Like an overlay unit it reaches the runtime only through the guest
// context and the runtime table; it describes its dispatch rows, windows and image record
// (OverlayBiosModule, interp/overlay_module.h), which the runtime dispatches with its own BIOS dispatcher.
// gcc and tcc both build it.
#pragma once
#include "recompiler/recomp_bios.h"

#include <cstdint>
#include <string>

struct RecompOverlayBiosUnit {
    std::string source;
    uint32_t functions = 0;
    uint32_t rows = 0;
};

// The unit of every function of the image. A function the unit cannot serve (a coprocessor 2 or
// undefined instruction, a status or cause register write in a delay slot) fails the whole image:
// RecompError names each one.
RecompOverlayBiosUnit recomp_overlay_bios_print(const RecompBiosInput &input, const RecompBiosProgram &program);
