// input/memcard.cpp — memory-card image files.
#include "input/memcard.h"

#include "host/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One card held in memory. Sector reads and writes touch only the image; dirty marks changes that
// the file at path does not have yet. An empty path means the slot is not bound to a file.
struct MemcardSlot {
    uint8_t image[k_memcard_bytes];
    char path[k_memcard_path_max];
    int32_t present;
    int32_t dirty;
};

MemcardSlot s_cards[2];

bool valid_slot(int32_t slot)
{
    return slot == 0 || slot == 1;
}

// Refuses a string that does not fit with its terminator and leaves dst as it was, so a failed
// call keeps the old path.
bool set_path(char (&dst)[k_memcard_path_max], const char *src)
{
    const size_t n = std::strlen(src);
    if (n >= k_memcard_path_max)
        return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

// Creates the directory and its missing parents: "a/b/" makes "a", then "a/b". Results of mkdir
// are ignored, since a part that already exists is the normal case; a real failure shows up later
// when a card is written.
void memcard_ensure_dir(const char *dir)
{
    char path[512];
    std::snprintf(path, sizeof path, "%s", dir);
    size_t n = std::strlen(path);
    // Trailing separators go, but n > 1 keeps a lone "/" intact.
    while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\'))
        path[--n] = '\0';
    for (size_t i = 1; i < n; ++i) {
        if (path[i] != '/' && path[i] != '\\')
            continue;
        const char keep = path[i];
        // Cuts the string at this separator for a moment so that mkdir sees only the leading part.
        path[i] = '\0';
        ::mkdir(path, 0755);
        path[i] = keep;
    }
    if (n)
        ::mkdir(path, 0755);
}

// Repeats short and interrupted reads until size bytes have arrived, the file ends or an error
// occurs. got reports the bytes read even when the result is false.
bool read_all(int fd, uint8_t *data, size_t size, size_t *got)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0)
            break;
        done += size_t(n);
    }
    *got = done;
    return done == size;
}

// Writes a whole image through a temporary file beside the card, so a kill at any moment leaves the old
// or the new card; with keep_existing a card already there (or one that appears meanwhile) is kept.
bool write_image(const char *path, const uint8_t *image, bool keep_existing)
{
    struct stat st;
    if (!path || !*path || (keep_existing && ::stat(path, &st) == 0))
        return false;
    FileReplace replace;
    if (file_replace_begin(&replace, path, nullptr, 0) != 0)
        return false;
    // A short write abandons the replacement, so the card at path stays untouched.
    if (std::fwrite(image, 1, k_memcard_bytes, replace.file) != k_memcard_bytes) {
        file_replace_abandon(&replace);
        return false;
    }
    // keep_existing is passed on as well, because a card may have appeared since the stat above.
    return file_replace_commit(&replace, keep_existing, nullptr, 0) == 0;
}

// missing lets bind_slot() create a new card, while refused covers a file that exists but cannot
// be used and must not be overwritten.
enum class LoadResult { loaded, missing, refused };

// Reads a card file: only a regular file of exactly the card's size is taken.
LoadResult load_image(const char *path, uint8_t *image)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LoadResult::missing : LoadResult::refused;
    struct stat st;
    LoadResult result = LoadResult::refused;
    // Checked on the open descriptor, so the file that was measured is the one that is read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(k_memcard_bytes)) {
        size_t got = 0;
        if (read_all(fd, image, k_memcard_bytes, &got))
            result = LoadResult::loaded;
    }
    ::close(fd);
    return result;
}

void bind_slot(MemcardSlot &card)
{
    switch (load_image(card.path, card.image)) {
    case LoadResult::loaded:
        card.present = 1;
        break;
    case LoadResult::missing:
        // A new card counts as present only once its file has been written.
        memcard_format(card.image);
        card.present = write_image(card.path, card.image, true) ? 1 : 0;
        break;
    case LoadResult::refused:
        // The file is left alone and the slot reports no card. Formatting also clears whatever a
        // failed read left in the image.
        memcard_format(card.image);
        card.present = 0;
        break;
    }
}

// Sets the first byte, then stores the XOR of bytes 0 to 126 in byte 127. All other bytes must be
// in place before the call. In frame 0, 'M' (0x4D) and 'C' (0x43) give 0x0E.
void set_frame(uint8_t *frame, uint8_t first)
{
    frame[0] = first;
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i)
        x ^= frame[i];
    frame[127] = x;
}

} // namespace

// Builds an empty card. Only frames 0 to 63 are laid out; everything after them keeps the 0xFF
// fill.
void memcard_format(uint8_t image[k_memcard_bytes])
{
    std::memset(image, 0xFF, k_memcard_bytes);
    uint8_t *frame = image;
    std::memset(frame, 0, 128);
    frame[1] = 'C';
    set_frame(frame, 'M');
    for (int n = 1; n <= 15; ++n) {
        frame = image + n * 128;
        std::memset(frame, 0, 128);
        frame[8] = 0xFF;
        frame[9] = 0xFF;
        // The two 0xFF bytes cancel out in the XOR, so the checksum of these frames is 0xA0.
        set_frame(frame, 0xA0);
    }
    for (int n = 16; n <= 35; ++n) {
        frame = image + n * 128;
        std::memset(frame, 0, 128);
        std::memset(frame, 0xFF, 4);
        frame[8] = 0xFF;
        frame[9] = 0xFF;
        set_frame(frame, 0xFF);
    }
    for (int n = 36; n <= 62; ++n)
        std::memset(image + n * 128, 0, 128);
    // Frame 63 repeats frame 0, so the copy must come after frame 0 has its checksum.
    std::memcpy(image + 63 * 128, image, 128);
}

void memcard_init_slots(const char *dir, const MemcardSlotConfig *cfg)
{
    // Discards both images along with any unflushed changes. A slot skipped below stays absent and
    // without a path.
    std::memset(s_cards, 0, sizeof s_cards);
    if (dir && *dir)
        memcard_ensure_dir(dir);
    for (int32_t slot = 0; slot < 2; ++slot) {
        MemcardSlot &card = s_cards[slot];
        const char *explicit_path = nullptr;
        if (cfg) {
            if (!(slot == 0 ? cfg->card1_enabled : cfg->card2_enabled))
                continue;
            explicit_path = slot == 0 ? cfg->card1_path : cfg->card2_path;
        }
        bool bound = false;
        // An explicit path wins over the directory. Otherwise slot 0 uses card1.mcd and slot 1
        // card2.mcd.
        if (explicit_path && *explicit_path) {
            bound = set_path(card.path, explicit_path);
        } else if (dir) {
            const int n = std::snprintf(card.path, sizeof card.path, "%s/card%d.mcd", dir, slot + 1);
            // snprintf returns the full length it needed, so a value at or past the buffer size
            // means the path was cut, and the slot is left unbound.
            bound = n > 0 && size_t(n) < sizeof card.path;
        }
        if (!bound) {
            card.path[0] = '\0';
            continue;
        }
        file_replace_remove_stale(card.path);
        bind_slot(card);
    }
}

void memcard_init(const char *dir)
{
    const MemcardSlotConfig cfg{nullptr, 1, nullptr, 1};
    memcard_init_slots(dir, &cfg);
}

bool memcard_is_present(int32_t slot)
{
    return valid_slot(slot) && s_cards[slot].present;
}

int32_t memcard_read_sector(int32_t slot, uint32_t sector, uint8_t out[128])
{
    if (!memcard_is_present(slot) || sector >= k_memcard_frames || !out)
        return -1;
    // Sectors are 128 bytes, so sector 3 starts at byte 384; the bound above keeps the copy inside
    // the image.
    std::memcpy(out, s_cards[slot].image + sector * 128, 128);
    return 0;
}

int32_t memcard_write_sector(int32_t slot, uint32_t sector, const uint8_t in[128])
{
    if (!memcard_is_present(slot) || sector >= k_memcard_frames || !in)
        return -1;
    std::memcpy(s_cards[slot].image + sector * 128, in, 128);
    // Only the memory image has changed; memcard_flush() carries it to the file.
    s_cards[slot].dirty = 1;
    return 0;
}

int32_t memcard_flush(int32_t slot)
{
    if (!valid_slot(slot))
        return -1;
    MemcardSlot &card = s_cards[slot];
    // Nothing to save, or nowhere to save it, counts as success.
    if (!card.dirty || !card.path[0])
        return 0;
    // dirty stays set after a failure, so a later flush tries again.
    if (!write_image(card.path, card.image, false))
        return -1;
    card.dirty = 0;
    return 0;
}

void memcard_flush_all(void)
{
    memcard_flush(0);
    memcard_flush(1);
}

int32_t memcard_format_file(const char *path)
{
    if (!path || !*path)
        return -1;
    uint8_t *image = new (std::nothrow) uint8_t[k_memcard_bytes];
    if (!image)
        return -1;
    memcard_format(image);
    // Replaces a card that already exists at path, unlike the creation in bind_slot().
    const bool ok = write_image(path, image, false);
    delete[] image;
    return ok ? 0 : -1;
}

// Returns -1 only for a null out. A file that cannot be opened still gives 0, with opened left at
// 0 and 15 total blocks.
int32_t memcard_summary_path(const char *path, MemcardSummary *out)
{
    if (!out)
        return -1;
    std::memset(out, 0, sizeof *out);
    out->total_blocks = 15;
    if (!path || !*path)
        return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    out->opened = 1;
    uint8_t *image = new (std::nothrow) uint8_t[k_memcard_bytes];
    struct stat st;
    const bool have_stat = ::fstat(fd, &st) == 0;
    if (image) {
        size_t got = 0;
        read_all(fd, image, k_memcard_bytes, &got);
        out->bytes_read = int64_t(got);
        // Only a file of exactly the card's size is a card (the runtime refuses any other).
        const bool whole = have_stat && st.st_size == off_t(k_memcard_bytes);
        if (got == k_memcard_bytes && whole && image[0] == 'M' && image[1] == 'C') {
            out->formatted = 1;
            for (int n = 1; n <= 15; ++n) {
                // Frames 1 to 15 describe blocks 1 to 15, and a high nibble of 5 marks a block in
                // use: 0x51 counts, the 0xA0 of a formatted card does not.
                const bool used = (image[n * 128] >> 4) == 0x5;
                out->used_flags[n - 1] = used ? 1 : 0;
                out->used_blocks += used;
            }
        }
        delete[] image;
    }
    if (have_stat)
        out->modified = int64_t(st.st_mtime);
    ::close(fd);
    return 0;
}

// Null outputs are skipped. The path handed back points into the slot itself, so its text changes
// with a later rebind.
int32_t memcard_debug_info(int32_t slot, const char **path, uint8_t header[2], int32_t *present, int32_t *dirty)
{
    if (!valid_slot(slot))
        return -1;
    const MemcardSlot &card = s_cards[slot];
    if (path)
        *path = card.path;
    if (header) {
        header[0] = card.image[0];
        header[1] = card.image[1];
    }
    if (present)
        *present = card.present;
    if (dirty)
        *dirty = card.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int32_t slot, uint32_t offset, uint32_t length, uint8_t *dst)
{
    if (!memcard_is_present(slot) || !dst || length == 0 || offset >= k_memcard_bytes)
        return 0;
    // Compared by subtraction because offset + length could overflow. With 16 bytes left and 64
    // requested, 16 are copied and returned.
    if (length > k_memcard_bytes - offset)
        length = k_memcard_bytes - offset;
    std::memcpy(dst, s_cards[slot].image + offset, length);
    return length;
}

int32_t memcard_export_raw(int32_t slot, uint8_t dst[k_memcard_bytes])
{
    if (!memcard_is_present(slot) || !dst)
        return -1;
    std::memcpy(dst, s_cards[slot].image, k_memcard_bytes);
    return 0;
}

// Needs a bound path but no present card, so it can fill an empty slot. The import succeeds even
// if the write fails; dirty then stays set for a later flush.
int32_t memcard_import_raw(int32_t slot, const uint8_t src[k_memcard_bytes])
{
    if (!valid_slot(slot) || !src || !s_cards[slot].path[0])
        return -1;
    MemcardSlot &card = s_cards[slot];
    std::memcpy(card.image, src, k_memcard_bytes);
    card.present = 1;
    card.dirty = 1;
    if (write_image(card.path, card.image, false))
        card.dirty = 0;
    return 0;
}

int32_t memcard_rebind_dir(const char *dir)
{
    if (!dir || !*dir)
        return -1;
    memcard_ensure_dir(dir);
    for (int32_t slot = 0; slot < 2; ++slot) {
        MemcardSlot &card = s_cards[slot];
        // Skips slots that were never bound, such as a disabled one.
        if (!card.present && !card.path[0])
            continue;
        char path[k_memcard_path_max];
        const int n = std::snprintf(path, sizeof path, "%s/card%d.mcd", dir, slot + 1);
        if (n <= 0 || size_t(n) >= sizeof path)
            continue;
        std::memcpy(card.path, path, sizeof path);
        card.dirty = 1;
        // The image in memory goes to the new directory and replaces any card of that name there;
        // nothing is loaded from it.
        if (write_image(card.path, card.image, false))
            card.dirty = 0;
    }
    return 0;
}

// Changes paths only: image, present and dirty stay as they are until memcard_reload_bound() reads
// the new files. A null, empty or overlong path keeps the old one.
int32_t memcard_rebind_paths(const char *path1, const char *path2)
{
    if (path1 && *path1)
        set_path(s_cards[0].path, path1);
    if (path2 && *path2)
        set_path(s_cards[1].path, path2);
    return 0;
}

int32_t memcard_rebind_path(int32_t slot, const char *path)
{
    if (!valid_slot(slot))
        return -1;
    MemcardSlot &card = s_cards[slot];
    if (!path || !*path) {
        // An empty path ejects the card. Clearing dirty drops unflushed changes.
        card.path[0] = '\0';
        card.present = 0;
        card.dirty = 0;
        return 0;
    }
    std::snprintf(card.path, sizeof card.path, "%s", path);
    const char *slash = std::strrchr(card.path, '/');
    const char *backslash = std::strrchr(card.path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    // For "/a.mcd" the only separator is the first character, so there is no parent to create.
    if (cut && cut != card.path) {
        const std::string parent(card.path, size_t(cut - card.path));
        memcard_ensure_dir(parent.c_str());
    }
    return 0;
}

// Takes the cards from their files again and gives up unflushed changes. Unlike bind_slot(), it
// creates no card for a missing file: the slot becomes absent but keeps its path.
int32_t memcard_reload_bound(void)
{
    for (MemcardSlot &card : s_cards) {
        card.dirty = 0;
        card.present = card.path[0] && load_image(card.path, card.image) == LoadResult::loaded ? 1 : 0;
    }
    return 0;
}
