// state/savestate.h — twelve save slots per game, disc and BIOS, with thumbnails; requests queue the work,
// which happens at the next safe point in savestate_poll.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

struct CPUState;

inline constexpr int k_savestate_slots = 12;
inline constexpr uint32_t k_savestate_thumb_magic = 0x48545350;  // "PSTH"
inline constexpr int k_savestate_thumb_width = 128;
inline constexpr int k_savestate_thumb_height = 96;

// The disc number in slot file names (0 or less: no token).
void savestate_set_disc_scope(int disc_number);
// The slot folder is root/bios_token (root alone without a token); migrates legacy files once per root.
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t game_entry, const char *bios_token,
                         uint32_t openbios_wordsum);
const char *savestate_dir(void);
const char *savestate_root_dir(void);
const char *savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t *bios_checksum, uint32_t *entry_pc);

// Slot files; each refuses slots outside 0..11 and everything before configuration with 0.
int savestate_slot_path(int slot, char *buffer, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t *mtime);
int savestate_capture_thumb(int slot);
// Reads the slot's 128 x 96 thumbnail (0xAARRGGBB) into pixels.
int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height);
// The whole slot file in a new buffer (1 byte to 16 MiB) that the caller frees.
int savestate_read_slot(int slot, uint8_t **data, size_t *size);
int savestate_slot_compatible(int slot, char *reason, size_t reason_size);
int savestate_write_slot(int slot, const uint8_t *data, size_t size);

// Requests (1 when queued). The protocol forms skip the netplay gate.
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t *data, size_t size);
int savestate_pending(void);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
// "generation", "pending", "last_ok", "last_op" and "last_slot" as a JSON fragment without braces.
int savestate_status_json(char *buffer, size_t size);

// The safe point: called by the interrupt check point with the PC the guest would resume at.
void savestate_poll(CPUState *ctx, uint32_t resume_pc);

// Back to the state at process start (tests).
void savestate_reset(void);
