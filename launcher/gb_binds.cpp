// launcher/gb_binds.cpp — the Game Boy runtime_prefs.ini store.
#include "launcher/gb_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/file_replace.h"
#include "launcher/launcher_text.h"

namespace {

// Keeps the sixteen keyboard slots in one table and mirrors them to the ini file. The first getter
// or setter call loads the defaults, lays the file's values over them and drops duplicate keys;
// later calls use the table without reading it in again. Setters change the table first, then
// write all slots into a fresh copy of the file's text. Scancode 0 means an empty slot throughout.
constexpr const char *kGbActionName[k_gb_actions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow the order of kGbActionName, since an action number indexes both; each row is slot 0,
// then slot 1.
constexpr int32_t kGbDefaults[k_gb_actions][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                                  {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int32_t s_gb_binds[k_gb_actions][2];
bool s_gb_binds_init;

void key_of(int action, int slot, char (&out)[32])
{
    std::snprintf(out, sizeof out, "keyboard.%s.%d", kGbActionName[action], slot);
}

void read_file(const char *path)
{
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) {
        char *line = launcher_skip_blanks(buffer);
        char *eq = std::strchr(line, '=');
        if (*line == '#' || *line == ';' || !eq)
            continue;
        *eq = 0;
        launcher_trim_end(line, " \t\r\n");
        char *value = launcher_skip_blanks(eq + 1);
        launcher_trim_end(value, " \t\r\n");
        char key[32];
        for (int a = 0; a < k_gb_actions; ++a)
            for (int s = 0; s < 2; ++s) {
                key_of(a, s, key);
                if (std::strcmp(line, key) != 0)
                    continue;
                // A value that is neither "key:" nor "none" leaves the slot as it was, normally at
                // its default.
                if (std::strncmp(value, "key:", 4) == 0)
                    s_gb_binds[a][s] = std::atoi(value + 4);
                else if (std::strcmp(value, "none") == 0)
                    s_gb_binds[a][s] = 0;
            }
    }
    std::fclose(f);
}

// A key held by several slots stays with one: a user's choice before a default, slot 0 before slot 1,
// then the lower action.
void one_key_per_slot(void)
{
    for (int a = 0; a < k_gb_actions; ++a)
        for (int s = 0; s < 2; ++s) {
            const int32_t k = s_gb_binds[a][s];
            if (!k)
                continue;
            int keep_a = -1, keep_s = -1, keep_rank = 1 << 30;
            for (int s2 = 0; s2 < 2; ++s2)
                for (int a2 = 0; a2 < k_gb_actions; ++a2) {
                    if (s_gb_binds[a2][s2] != k)
                        continue;
                    // The lowest rank keeps the key. Ranks without the default penalty end at 17,
                    // so a user's choice beats any default. If the file gives 82 to slot 0 of "a",
                    // that slot ranks 4 and the default in slot 0 of "up" ranks 100, so "up" loses
                    // it.
                    const int rank = (kGbDefaults[a2][s2] == k ? 100 : 0) + s2 * 10 + a2;
                    if (rank < keep_rank) {
                        keep_rank = rank;
                        keep_a = a2;
                        keep_s = s2;
                    }
                }
            for (int a2 = 0; a2 < k_gb_actions; ++a2)
                for (int s2 = 0; s2 < 2; ++s2)
                    if (s_gb_binds[a2][s2] == k && (a2 != keep_a || s2 != keep_s))
                        s_gb_binds[a2][s2] = 0;
        }
}

int write_file(const char *path)
{
    if (!path)
        return 0;
    std::string content;
    launcher_read_text(path, content);
    std::vector<std::string> lines = launcher_split_lines(content);
    // The longest line, "keyboard.select.1=key:" plus an eleven-character number, takes 33
    // characters and fits.
    char key[32], line[64];
    for (int a = 0; a < k_gb_actions; ++a)
        for (int s = 0; s < 2; ++s) {
            key_of(a, s, key);
            if (s_gb_binds[a][s])
                std::snprintf(line, sizeof line, "%s=key:%d", key, s_gb_binds[a][s]);
            else
                std::snprintf(line, sizeof line, "%s=none", key);
            const size_t n = std::strlen(key);
            bool replaced = false;
            for (std::string &l : lines) {
                const char *t = launcher_skip_blanks(l.c_str());
                // The "=" must follow the key, apart from blanks, so a longer name that merely
                // starts with this key is left alone.
                if (std::strncmp(t, key, n) == 0 && *launcher_skip_blanks(t + n) == '=') {
                    l = line;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                lines.emplace_back(line);
        }
    const std::string out = launcher_join_lines(lines);
    return file_replace_write(path, out.data(), out.size(), nullptr, 0);
}

void ensure_loaded(const char *path)
{
    if (!s_gb_binds_init)
        mui_gb_binds_init(path);
}

bool in_range(int action, int slot) { return action >= 0 && action < k_gb_actions && slot >= 0 && slot <= 1; }

} // namespace

int mui_gb_binds_init(const char *path)
{
    // The defaults go in first so that slots the file doesn't mention keep them. Duplicates can be
    // settled only after reading, because a key from the file may collide with a default.
    std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
    if (path)
        read_file(path);
    one_key_per_slot();
    // Set even when there is no path or the file can't be opened; the defaults then count as
    // loaded.
    s_gb_binds_init = true;
    return 0;
}

int32_t mui_gb_binds_get_slot(const char *path, int action, int slot)
{
    ensure_loaded(path);
    return in_range(action, slot) ? s_gb_binds[action][slot] : 0;
}

int32_t mui_gb_binds_get(const char *path, int action) { return mui_gb_binds_get_slot(path, action, 0); }

int mui_gb_binds_set_slot(const char *path, int action, int slot, int32_t scancode)
{
    ensure_loaded(path);
    if (!in_range(action, slot) || scancode < 0 || scancode >= 512)
        return -1;
    // The target slot may be cleared here too, but it is assigned right after. Giving 82 to "a"
    // empties slot 0 of "up", which still has 26 in slot 1. Scancode 0 just empties the target.
    if (scancode)
        for (auto &slots : s_gb_binds)
            for (int32_t &k : slots)
                if (k == scancode)
                    k = 0;
    s_gb_binds[action][slot] = scancode;
    return write_file(path);
}

int mui_gb_binds_set(const char *path, int action, int32_t scancode)
{
    return mui_gb_binds_set_slot(path, action, 0, scancode);
}

int mui_gb_binds_reset(const char *path)
{
    // Loading first sets the loaded flag. Otherwise, after a skipped or failed write, the next
    // getter would read the file over these defaults.
    ensure_loaded(path);
    std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
    return write_file(path);
}
