/* kernel_card.c: the bu: device. Each slot's directory (sectors 0..15) is cached; writes go through
 * to the card frame by frame. Card I/O is synchronous; its events are still delivered. */
#include "kernel.h"
#include "kernel_cardfs.h"
#include "kernel_iso.h"

/* Turns file requests on a card into sector transfers, while the cardfs routines do the directory
   work on the copy in s_dir. Most operations begin with load_dir, which fills that copy unless
   s_dir_valid says it is current. A change is made in the copy first, and write_dirty then sends
   the changed frames to the card. Failures leave a code in g_errno, and directory loads and file
   transfers also report through events. */
static uint8_t s_dir[2][2048];
/* Set only once all 16 frames are read and found formatted; cleared whenever the copy may differ
   from the card. */
static uint32_t s_dir_valid[2];
static uint32_t s_find_mode;
/* The one search in progress: next is the directory frame to look at, and pattern holds up to 23
   characters and a terminator. */
static struct {
    uint32_t slot, next;
    char pattern[24];
} s_find;

/* Port 0x00 gives slot 0 and 0x10 gives slot 1; the mask keeps the index inside the two-entry
   arrays. */
static uint32_t slot_of(uint32_t port) { return (port >> 4) & 1; }

void bu_init(void) { s_dir_valid[0] = s_dir_valid[1] = 0; }
void bu_drop_cache(uint32_t port) { s_dir_valid[slot_of(port)] = 0; }

static void file_event(uint32_t spec) { event_deliver(0xF4000001u, spec); }

/* Loads the directory; 0 with g_errno set when the card is missing or unformatted. */
static int load_dir(uint32_t port)
{
    uint32_t slot = slot_of(port);
    if (s_dir_valid[slot])
        return 1;
    int restarted = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        if (!card_sector_read(port, i, s_dir[slot] + i * CARD_FRAME) || card_last_result(port) == CARD_IO_NO_CARD ||
            card_last_result(port) == CARD_IO_ERROR) {
            file_event(card_last_result(port) == CARD_IO_NO_CARD ? 0x100 : 0x8000);
            g_errno = ERR_IO;
            return 0;
        }
        /* A new card seen at the first sector is read again from the start, once. The card keeps
         * reporting itself new until a sector is written, and file reads and writes take that report
         * for a changed card: the test write clears it first. */
        if (card_last_result(port) == CARD_IO_NEW && i == 0 && !restarted) {
            /* Limits the restart to one, so a card that still reports itself new cannot keep the
               loop going for ever. */
            restarted = 1;
            if (!card_write_test(port) || card_last_result(port) == CARD_IO_NO_CARD ||
                card_last_result(port) == CARD_IO_ERROR) {
                file_event(0x8000);
                g_errno = ERR_IO;
                return 0;
            }
            /* The loop's ++i wraps this to 0, so the next pass reads frame 0 again. */
            i = (uint32_t)-1;
        }
    }
    if (!cardfs_formatted(s_dir[slot])) {
        file_event(0x2000);
        g_errno = ERR_IO;
        return 0;
    }
    s_dir_valid[slot] = 1;
    return 1;
}

/* Bit i of dirty stands for directory frame i: 0x0A writes frames 1 and 3. With no bit set it
   succeeds without touching the card. */
static int write_dirty(uint32_t port, uint32_t dirty)
{
    uint32_t slot = slot_of(port);
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(dirty & (1u << i)))
            continue;
        if (!card_sector_write(port, i, s_dir[slot] + i * CARD_FRAME) || card_last_result(port) != CARD_IO_OK) {
            /* The copy now holds changes the card may lack, so the next load_dir must read the
               card again. */
            s_dir_valid[slot] = 0;
            g_errno = ERR_IO;
            return 0;
        }
    }
    return 1;
}

int bu_open(Fcb *f, const char *path, uint32_t mode)
{
    uint32_t port = f->unit, slot = slot_of(port);
    if (!load_dir(port))
        return 0;
    int first = cardfs_find(s_dir[slot], path, 0);
    if (mode & 0x200) {
        if (first >= 0) {
            g_errno = ERR_EXIST;
            return 0;
        }
        /* The upper half of mode is the block count: 0x00030200 asks for 3, and plain 0x200 gives
           0, which becomes 1. */
        uint32_t dirty = 0, blocks = mode >> 16;
        first = cardfs_create(s_dir[slot], path, blocks ? (int)blocks : 1, &dirty);
        if (first < 0) {
            /* A failed create may have altered the copy, so it is dropped rather than kept. */
            s_dir_valid[slot] = 0;
            g_errno = ERR_NOSPC;
            return 0;
        }
        if (!write_dirty(port, dirty))
            return 0;
    } else if (first < 0) {
        g_errno = ERR_NOENT;
        return 0;
    }
    f->first = (uint32_t)first;
    f->size = cardfs_file_size(s_dir[slot], first);
    f->pos = 0;
    return 1;
}

/* Moves whole 128-byte frames and returns the bytes moved, 0 at the end of the file or -1 on
   failure. After a failure part way, pos stays past the frames already moved. */
static int transfer(Fcb *f, uint8_t *buf, uint32_t length, int write)
{
    uint32_t slot = slot_of(f->unit);
    if ((f->pos & 127) || (length & 127)) {
        g_errno = ERR_INVAL;
        return -1;
    }
    if (!load_dir(f->unit))
        return -1;
    if (f->pos >= f->size)
        return 0;
    /* The check above keeps this subtraction from wrapping. With size 8192 and pos 8064, a request
       for 512 is cut to 128. */
    if (length > f->size - f->pos)
        length = f->size - f->pos;
    for (uint32_t done = 0; done < length; done += CARD_FRAME) {
        /* Looked up anew for each frame, because a file's blocks need not follow one another on
           the card. */
        int sector = cardfs_sector(s_dir[slot], (int)f->first, f->pos);
        if (sector < 0) {
            g_errno = ERR_IO;
            return -1;
        }
        int ok = write ? card_sector_write(f->unit, (uint32_t)sector, buf + done)
                       : card_sector_read(f->unit, (uint32_t)sector, buf + done);
        /* Stricter than load_dir: a card reporting itself new also ends the transfer, as it may
           not be the one the directory came from. */
        if (!ok || card_last_result(f->unit) != CARD_IO_OK) {
            file_event(card_last_result(f->unit) == CARD_IO_NO_CARD ? 0x100 : 0x8000);
            g_errno = ERR_IO;
            return -1;
        }
        f->pos += CARD_FRAME;
    }
    file_event(4);
    return (int)length;
}

int bu_read(Fcb *f, void *dst, uint32_t length) { return transfer(f, dst, length, 0); }
/* The cast only drops const; with write set, transfer does no more than read from the buffer. */
int bu_write(Fcb *f, const void *src, uint32_t length) { return transfer(f, (uint8_t *)src, length, 1); }

static DirEntry *find_next(DirEntry *out)
{
    uint8_t want = s_find_mode ? CARD_STATE_DELETED_FIRST : CARD_STATE_FIRST;
    const uint8_t *dir = s_dir[s_find.slot];
    while (s_find.next < CARD_BLOCKS) {
        /* Advanced before the tests, so the next call resumes after this frame whether or not it
           matches. */
        uint32_t b = s_find.next++;
        const uint8_t *frame = dir + b * CARD_FRAME;
        char name[CARD_NAME_MAX + 1];
        k_memcpy(name, frame + 0x0A, CARD_NAME_MAX);
        name[CARD_NAME_MAX] = 0;
        /* Only frames that start a file pass, so a file of several blocks is listed once. In find
           mode deleted files are listed along with live ones. */
        if (frame[0] != want && !(s_find_mode && frame[0] == CARD_STATE_FIRST))
            continue;
        if (!k_pattern_match(s_find.pattern, name, 0))
            continue;
        k_memset(out, 0, sizeof *out);
        /* Copies 19 bytes at most; the k_memset above has already put the terminator in the last
           one. */
        k_memcpy(out->name, name, sizeof out->name - 1);
        out->attr = 0x50;
        out->size = cardfs_file_size(dir, (int)b);
        out->head = b * CARD_SECTORS_PER_BLOCK;
        return out;
    }
    return 0;
}

DirEntry *bu_dir_first(uint32_t port, const char *pattern, DirEntry *out)
{
    if (!load_dir(port))
        return 0;
    s_find.slot = slot_of(port);
    /* Frame 0 is the card's header, so file entries start at 1. */
    s_find.next = 1;
    k_strncpy(s_find.pattern, pattern, sizeof s_find.pattern - 1);
    s_find.pattern[sizeof s_find.pattern - 1] = 0;
    return find_next(out);
}

DirEntry *bu_dir_next(DirEntry *out) { return find_next(out); }

int bu_rename(uint32_t port, const char *from, const char *to)
{
    uint32_t dirty = 0, slot = slot_of(port);
    if (!load_dir(port))
        return 0;
    int first = cardfs_find(s_dir[slot], from, 0);
    /* The test on first comes first, so cardfs_rename never gets a negative index; the same test
       then picks the error code. */
    if (first < 0 || !cardfs_rename(s_dir[slot], first, to, &dirty)) {
        g_errno = first < 0 ? ERR_NOENT : ERR_EXIST;
        return 0;
    }
    return write_dirty(port, dirty);
}

/* Shared by erase and undelete: the flag selects both which entries cardfs_find looks for and
   which change is made. */
static int restate(uint32_t port, const char *name, int undelete)
{
    uint32_t dirty = 0, slot = slot_of(port);
    if (!load_dir(port))
        return 0;
    int first = cardfs_find(s_dir[slot], name, undelete);
    if (first < 0 || !(undelete ? cardfs_undelete(s_dir[slot], first, &dirty) : cardfs_delete(s_dir[slot], first, &dirty))) {
        g_errno = ERR_NOENT;
        return 0;
    }
    return write_dirty(port, dirty);
}

int bu_erase(uint32_t port, const char *name) { return restate(port, name, 0); }
int bu_undelete(uint32_t port, const char *name) { return restate(port, name, 1); }

int bu_format(uint32_t port)
{
    uint8_t frame[CARD_FRAME];
    /* Dropped first so that the load_dir at the end reads the new directory back from the card,
       and formatting succeeds only if that passes the format check. */
    bu_drop_cache(port);
    for (uint32_t i = 0; i < 64; ++i) {
        cardfs_format_frame((int)i, frame);
        if (!card_sector_write(port, i, frame) || card_last_result(port) != CARD_IO_OK) {
            g_errno = ERR_IO;
            return 0;
        }
    }
    return load_dir(port);
}

/* Returns the old mode so that a caller can put it back. A search already under way follows the
   new mode from its next step. */
uint32_t bu_set_find_mode(uint32_t mode)
{
    uint32_t old = s_find_mode;
    s_find_mode = mode;
    return old;
}

uint32_t bu_get_find_mode(void) { return s_find_mode; }
