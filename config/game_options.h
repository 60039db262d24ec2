// config/game_options.h — persistence of in-game option variables that live in guest RAM.
//
// Up to 32 options are installed at start-up; their saved values are read back from the values file and
// checked against each option's range. At process exit the current values are read from guest memory and
// written to the values file. Configuration on the main thread only; no locks.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int k_game_options_max = 32;

// Guest memory byte reader (the memory map's byte read); `main` sets it before the exit handler can run.
using GameOptionsByteReader = uint8_t (*)(uint32_t address);
void game_options_set_byte_reader(GameOptionsByteReader reader);

// Installs the first 32 entries (names may be null, mins/maxs may be null) and loads the values file.
// A path of 1024 characters or more installs nothing.
void game_options_configure(const char *values_path, const uint32_t *addrs, const uint8_t *sizes,
                            const char *const *names, const int32_t *mins, const int32_t *maxs, int count);

// Exit handler: writes the values file. Nothing is written when no option is installed, when every value is
// 0 and no saved value was accepted, when the values file is of a newer format, or without a byte reader.
void game_options_save_now(void);

// The saved value for the option at `addr` (any segment), else `value`.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

// The module's state as JSON into buffer (at most size bytes, zero-terminated when size > 0). Returns the
// length of the text plus 2; a result above size means the text was cut.
int game_options_debug_json(char *buffer, size_t size);
