// launcher/launcher_moderation.h — the players the user ignores (chat hidden) or blocks (hidden everywhere,
// and the matchmaker asked not to pair them), keyed by the lobby server's opaque account id; the name beside
// it is only a label and never matched. One process-wide table of 512 entries, kept in moderation.ini in
// the launcher's base directory and rewritten whole (a temporary file renamed over it) after each change.
// UI thread only.
#pragma once
#include <cstddef>

extern "C" {
// Empties the table, fixes the file "<dir>/moderation.ini" (dir null or empty: ".") and reads it when it exists.
void mirsel_moderation_load(const char *dir);
// Rewrites the file: 0, or -1 when no load was made or the file cannot be replaced.
int mirsel_moderation_save(void);
// 1 ignored, 2 blocked, 0 not listed (or a null or empty id).
int mirsel_moderation_level(const char *account_id);
int mirsel_moderation_is_ignored(const char *account_id);  // listed at any level
int mirsel_moderation_is_blocked(const char *account_id);
// Adds, changes or (level 0) removes the entry, then saves: 0, or -1 when the save failed (the table keeps
// the change) or nothing changed because the id is empty or the table full. Names lose control characters.
int mirsel_moderation_set(const char *account_id, const char *display_name, int level);
int mirsel_moderation_count(void);
// Copies entry `index` (a null or zero-sized buffer is skipped); 1 when it exists.
int mirsel_moderation_get(int index, char *id, size_t id_size, char *name, size_t name_size, int *level);
// The blocked ids joined by ";": whole ids only, as many as fit; returns the full joined length.
size_t mirsel_moderation_blocked_list(char *buffer, size_t capacity);
}
