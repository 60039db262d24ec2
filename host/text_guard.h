// host/text_guard.h — the reference copy of the game's program text for the game-text guard: read once
// at start-up from a local copy of the main executable or from the mounted disc.
#pragma once
#include <cstdint>
#include <string>

// Registers the executable's bytes after its 2,048-byte header at load_address & 0x1FFFFFFF, or prints
// the warning that the guard is not armed. Never stops start-up.
void arm_text_image_guard(const char *local_exe_path, uint32_t load_address, const char *disc_path);

// The boot executable's file name from SYSTEM.CNF text ("BOOT = cdrom:\DIR\NAME;1" gives "NAME"); empty
// when the text names none.
std::string text_guard_boot_name_from_system_cnf(const char *text, size_t length);
