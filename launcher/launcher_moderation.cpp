// launcher/launcher_moderation.cpp — the ignore and block list and its file (see the header).
#include "launcher/launcher_moderation.h"

#include "host/file_replace.h"
#include "launcher/launcher_text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps a fixed in-memory table of muted accounts, answers lookups by account id and mirrors the
// table to a small text file. The load has to run first: it empties the table, settles the path
// and lets saves through. After that a change finds its entry by id, edits the array and rewrites
// the whole file from it. Lookups and listings scan the used front part of the array, whose order
// holds until a removal moves the last entry into the gap.
struct ModerationEntry {
    char id[40];
    char name[64];
    int level;  // 1 ignored, 2 blocked
};

constexpr int k_max_entries = 512;
ModerationEntry g_entries[k_max_entries];
// Entries 0 to g_count - 1 are in use. Slots past that may hold old data, so each one is cleared
// when it is taken again.
int g_count = 0;
// Set by the load even when there is no file yet, so the first save can create one. Before that
// g_path is empty and a save is refused.
bool g_loaded = false;
char g_path[1024];

// Every line starts with #, which the load skips. The text is written anew on each save, so
// remarks added to the file by hand do not survive the next change.
const char *const k_header =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

int find(const char *id)
{
    if (launcher_empty(id))
        return -1;
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0)
            return i;
    return -1;
}

// A name as stored: cut to 63 characters, control characters (CR and LF among them) dropped, so a peer's
// name can never start a line or a section of its own in the file.
void put_name(char (&dst)[64], const char *src)
{
    // n counts kept bytes only, so dropped characters do not use up the 63. Reading as unsigned
    // char keeps bytes above 0x7f, which could otherwise compare as negative and be dropped.
    size_t n = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(src ? src : ""); *c && n < 63; ++c)
        if (*c >= 0x20 && *c != 0x7f)
            dst[n++] = char(*c);
    dst[n] = 0;
}

// Leading spaces and tabs, trailing spaces, tabs, CR and LF.
char *trim(char *s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    // Only bytes before the terminator are tested; strchr would also match a zero byte.
    size_t n = std::strlen(s);
    while (n > 0 && std::strchr(" \t\r\n", s[n - 1]))
        s[--n] = 0;
    return s;
}

void write_section(std::string &text, int level, const char *title)
{
    // The title waits for the first entry of this level, so a section without entries leaves
    // nothing in the file.
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != level)
            continue;
        if (!any)
            text.append("\n").append(title).append("\n");
        any = true;
        text.append(g_entries[i].id).append(" = ").append(g_entries[i].name).append("\n");
    }
}

}  // namespace

void mirsel_moderation_load(const char *dir)
{
    g_count = 0;
    g_loaded = true;
    std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", launcher_empty(dir) ? "." : dir);
    std::FILE *f = std::fopen(g_path, "rb");
    if (!f)
        return;
    char piece[512];
    int level = 0;
    while (g_count < k_max_entries && std::fgets(piece, sizeof piece, f)) {
        char *line = trim(piece);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            // An unknown section gives level 0, and its lines are skipped until a known title
            // follows.
            level = !std::strcmp(line, "[ignored]") ? 1 : !std::strcmp(line, "[blocked]") ? 2 : 0;
            continue;
        }
        if (level == 0)
            continue;
        // The split is at the first =, so a name may contain further ones. A line without = is an
        // id with an empty name.
        char *eq = std::strchr(line, '=');
        const char *name = "";
        if (eq) {
            *eq = 0;
            name = trim(eq + 1);
        }
        const char *id = trim(line);
        // An id of 40 or more characters would not fit the field with its terminator; it is
        // skipped, not cut, since a cut id could match another account.
        if (!*id || std::strlen(id) > 39)
            continue;
        ModerationEntry &e = g_entries[g_count++];
        std::memset(&e, 0, sizeof e);
        launcher_copy(e.id, id);
        put_name(e.name, name);
        e.level = level;
    }
    std::fclose(f);
}

int mirsel_moderation_save(void)
{
    if (!g_loaded)
        return -1;
    std::string text = k_header;
    write_section(text, 1, "[ignored]");
    write_section(text, 2, "[blocked]");
    char error[256];
    return file_replace_write(g_path, text.data(), text.size(), error, sizeof error) == 0 ? 0 : -1;
}

int mirsel_moderation_level(const char *account_id)
{
    const int i = find(account_id);
    return i < 0 ? 0 : g_entries[i].level;
}

int mirsel_moderation_is_ignored(const char *account_id) { return mirsel_moderation_level(account_id) != 0; }

int mirsel_moderation_is_blocked(const char *account_id) { return mirsel_moderation_level(account_id) == 2; }

int mirsel_moderation_set(const char *account_id, const char *display_name, int level)
{
    if (launcher_empty(account_id))
        return -1;
    char id[40];
    launcher_copy(id, account_id);
    const int i = find(id);
    if (i >= 0) {
        if (level == 0) {
            // The last entry fills the gap, so removing index 1 of 4 puts the former entry 3 at
            // index 1. Code that walks by index must not assume the order survives a removal.
            g_entries[i] = g_entries[--g_count];
        } else {
            g_entries[i].level = level;
            if (!launcher_empty(display_name))
                put_name(g_entries[i].name, display_name);
        }
    } else {
        if (level == 0 || g_count >= k_max_entries)
            return -1;
        ModerationEntry &e = g_entries[g_count++];
        std::memset(&e, 0, sizeof e);
        launcher_copy(e.id, id);
        put_name(e.name, display_name);
        e.level = level;
    }
    return mirsel_moderation_save();
}

int mirsel_moderation_count(void) { return g_count; }

int mirsel_moderation_get(int index, char *id, size_t id_size, char *name, size_t name_size, int *level)
{
    if (index < 0 || index >= g_count)
        return 0;
    if (id && id_size)
        launcher_copy(id, id_size, g_entries[index].id);
    if (name && name_size)
        launcher_copy(name, name_size, g_entries[index].name);
    if (level)
        *level = g_entries[index].level;
    return 1;
}

size_t mirsel_moderation_blocked_list(char *buffer, size_t capacity)
{
    if (buffer && capacity)
        buffer[0] = 0;
    size_t length = 0;
    bool fits = true;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != 2)
            continue;
        std::string piece = length ? ";" : "";
        piece += g_entries[i].id;
        // Once an id does not fit, fits stays false and no later, shorter id slips in. With ids
        // "ab" and "cde" and capacity 5, the buffer gets "ab" and the result is 6; a result not
        // below the capacity means the list was cut.
        if (buffer && fits && length + piece.size() + 1 <= capacity)
            std::memcpy(buffer + length, piece.c_str(), piece.size() + 1);
        else
            fits = false;
        length += piece.size();
    }
    return length;
}
