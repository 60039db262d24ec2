/* kernel_cdrom.c: the CD-ROM driver (synchronous and interrupt-driven commands), the ISO 9660
 * lookups of the cdrom: device, and the prio-0 chain element that steps asynchronous commands. */
#include "kernel.h"
#include "kernel_hw.h"
#include "kernel_iso.h"

enum {
    CMD_GETSTAT = 0x01, CMD_SETLOC = 0x02, CMD_READN = 0x06, CMD_PAUSE = 0x09, CMD_INIT = 0x0A,
    CMD_DEMUTE = 0x0C, CMD_SETMODE = 0x0E, CMD_SEEKL = 0x15, CMD_READS = 0x1B,
};
enum { INT_NONE = 0, INT_DATA = 1, INT_COMPLETE = 2, INT_ACK = 3, INT_END = 4, INT_ERROR = 5, INT_TIMEOUT = 8 };
enum { CD_WAIT_LIMIT = 0x400000, CD_EVENT = (int)0xF0000003u };
/* About as long as CD_WAIT_LIMIT polls of the controller: the flag loop's pass is about four times shorter. */
enum { CD_IRQ_WAIT_LIMIT = 0x1000000 };

/* Asynchronous operation states. */
enum { AS_IDLE, AS_ACK_THEN_DONE, AS_SETLOC_THEN_SEEK, AS_WAIT_COMPLETE, AS_SETMODE_THEN_READ, AS_READ_DATA,
       AS_PAUSE };

static uint8_t s_sector[2048] __attribute__((aligned(4)));
static uint8_t s_response[16];
static uint8_t s_mode = 0xFF;
static uint8_t s_int5_status, s_int5_code;
static uint32_t s_root_lba, s_root_size, s_root_valid;

static volatile uint32_t s_async_state;
static uint32_t s_async_count, s_async_sector_words, s_async_mask_was_set;
static uint8_t *s_async_dst;
static uint8_t *s_async_status_dst;
static uint8_t s_async_read_cmd;
static ChainElem s_cd_element;

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

static void lba_to_msf(uint32_t lba, uint8_t *msf)
{
    lba += 150;
    msf[0] = bcd(lba / 4500);
    msf[1] = bcd((lba / 75) % 60);
    msf[2] = bcd(lba % 75);
}

static void cd_send(uint8_t cmd, const uint8_t *params, int count)
{
    for (int n = CD_WAIT_LIMIT; n > 0 && (CD_INDEX & 0x80); --n) {
    }
    CD_INDEX = 0;
    for (int i = 0; i < count; ++i)
        CD_REG2 = params[i];
    CD_REG1 = cmd;
}

/* Reads the pending interrupt type and the response bytes, then acknowledges (I_STAT first). */
static int cd_take_response(void)
{
    CD_INDEX = 1;
    int type = CD_REG3 & 7;
    if (!type)
        return INT_NONE;
    int n = 0;
    while ((CD_INDEX & 0x20) && n < (int)sizeof s_response)
        s_response[n++] = CD_REG1;
    if (type == INT_ERROR) {
        s_int5_status = s_response[0];
        s_int5_code = s_response[1];
    }
    irq_ack(1u << IRQ_CDROM);
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    CD_INDEX = 0;
    return type;
}

/* A synchronous wait that can let the interrupt take the response (the prio-0 element stores its type
 * here) instead of polling the controller. */
static volatile uint32_t s_sync_waiting, s_sync_type;
/* Chosen by sync_begin: the waits of this call let the interrupt take the response. */
static uint32_t s_sync_by_irq;

/* Waits for the flag with the CD interrupt unmasked. One test and one branch per pass, touching only
 * RAM, so the runtime can move the clock to the interrupt instead of running the passes. With interrupts
 * off (the boot, LoadExec, a critical section) they come on for the drive alone while it waits: no other
 * source is delivered, so no handler of a program runs, and the memory it lived in may be loaded over. */
static int cd_wait_interrupt(void)
{
    s_sync_type = INT_NONE;
    s_sync_waiting = 1;
    const uint32_t sr = cop0_get_sr(), kept = I_MASK;
    const int was_on = (sr & 0x401u) == 0x401u;
    if (was_on) {
        I_MASK = kept | (1u << IRQ_CDROM);
    } else {
        I_MASK = 1u << IRQ_CDROM;
        cop0_set_sr(sr | 0x401u);
    }
    uint32_t n = CD_IRQ_WAIT_LIMIT, waiting;
    do {
        waiting = (uint32_t)(s_sync_type == INT_NONE) & (uint32_t)(--n != 0);
        __asm__("" : "+r"(waiting)); /* keeps the two tests from becoming two branches */
    } while (waiting);
    if (was_on) {
        I_MASK &= ~(1u << IRQ_CDROM);
    } else {
        cop0_set_sr(sr);
        I_MASK = kept;
    }
    s_sync_waiting = 0;
    return s_sync_type != INT_NONE ? (int)s_sync_type : INT_TIMEOUT;
}

static int cd_wait(void)
{
    if (s_sync_by_irq)
        return cd_wait_interrupt();
    for (int n = CD_WAIT_LIMIT; n > 0; --n) {
        int type = cd_take_response();
        if (type)
            return type;
    }
    return INT_TIMEOUT;
}

/* The synchronous functions run with the CD interrupt masked; a wait unmasks it only while it waits. */
static uint32_t s_saved_mask;

static void sync_begin(void)
{
    for (int n = CD_WAIT_LIMIT; n > 0 && s_async_state != AS_IDLE; --n) {
    }
    s_async_state = AS_IDLE;
    s_saved_mask = I_MASK & (1u << IRQ_CDROM);
    I_MASK &= ~(1u << IRQ_CDROM);
    /* Polling is left for handlers (no exception may nest), for when another prio-0 element would see
     * the CD interrupt first, and for a program's own exception vector. */
    s_sync_by_irq = !g_kernel_in_exception && chain_head(0) == &s_cd_element && kernel_vector_installed();
}

static void sync_end(void)
{
    irq_ack(1u << IRQ_CDROM);
    I_MASK |= s_saved_mask;
}

/* One command: its acknowledge, and for two-stage commands the completion. Returns the last type. */
static int cd_command(uint8_t cmd, const uint8_t *params, int count, int two_stage)
{
    cd_send(cmd, params, count);
    int type = cd_wait();
    if (type == INT_ACK && two_stage)
        type = cd_wait();
    return type;
}

/* Pause after a read: sectors still arriving are dropped until the pause completes. */
static void cd_pause(void)
{
    cd_send(CMD_PAUSE, 0, 0);
    for (int i = 0; i < 16; ++i) {
        int type = cd_wait();
        if (type == INT_COMPLETE || type == INT_ERROR || type == INT_TIMEOUT)
            return;
    }
}

static int cd_set_mode(uint8_t mode)
{
    if (s_mode == mode)
        return 1;
    if (cd_command(CMD_SETMODE, &mode, 1, 0) != INT_ACK)
        return 0;
    s_mode = mode;
    return 1;
}

int cd_init(void)
{
    uint8_t mode = 0x80;
    sync_begin();
    DMA_DPCR |= 0x8000;
    s_root_valid = 0;
    s_mode = 0xFF;
    int ok = cd_command(CMD_INIT, 0, 0, 1) == INT_COMPLETE;
    ok = ok && cd_command(CMD_DEMUTE, 0, 0, 0) == INT_ACK;
    ok = ok && cd_command(CMD_SETMODE, &mode, 1, 0) == INT_ACK;
    if (ok)
        s_mode = 0x80;
    if (ok && (cd_command(CMD_GETSTAT, 0, 0, 0) != INT_ACK || (s_response[0] & 0x10)))
        ok = 0;
    sync_end();
    return ok;
}

int cd_remove(void)
{
    s_root_valid = 0;
    return 1;
}

int cd_get_status(void)
{
    sync_begin();
    int r = cd_command(CMD_GETSTAT, 0, 0, 0) == INT_ACK ? s_response[0] : -1;
    sync_end();
    return r;
}

static void dma_from_cd(void *dst, uint32_t words)
{
    CD_INDEX = 0;
    CD_REG3 = 0x80;
    DMA_MADR(3) = (uint32_t)(uintptr_t)dst & 0x00FFFFFF;
    DMA_BCR(3) = (1u << 16) | words;
    DMA_CHCR(3) = 0x11000000;
    /* A word a cycle at the most: most of the block is known to take that long. */
    spin(words * 7 / (8 * SPIN_PASS_CYCLES) + 1);
    for (int n = CD_WAIT_LIMIT; n > 0 && (DMA_CHCR(3) & (1u << 24)); --n) {
    }
    CD_INDEX = 0;
    CD_REG3 = 0;
}

/* Reads whole 2048-byte sectors; dst must be word-aligned. */
static int read_run(uint32_t count, uint32_t lba, uint8_t *dst)
{
    uint8_t msf[3];
    lba_to_msf(lba, msf);
    if (!cd_set_mode(0x80) || cd_command(CMD_SETLOC, msf, 3, 0) != INT_ACK)
        return 0;
    if (cd_command(CMD_READN, 0, 0, 0) != INT_ACK)
        return 0;
    int ok = 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (cd_wait() != INT_DATA) {
            ok = 0;
            break;
        }
        dma_from_cd(dst + i * 2048, 512);
    }
    cd_pause();
    return ok;
}

int cd_read_sectors(uint32_t count, uint32_t lba, void *dst)
{
    if (!dst)
        return 0;
    sync_begin();
    int ok = 0;
    uint8_t *out = dst;
    int aligned = ((uintptr_t)out & 3) == 0;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        if (aligned) {
            ok = read_run(count, lba, out);
        } else {
            ok = 1;
            for (uint32_t i = 0; ok && i < count; ++i) {
                ok = read_run(1, lba + i, s_sector);
                k_memcpy(out + i * 2048, s_sector, 2048);
            }
        }
    }
    sync_end();
    return ok ? (int)count : -1;
}

int cd_int5_error(uint8_t *status, uint8_t *code)
{
    if (status)
        *status = s_int5_status;
    if (code)
        *code = s_int5_code;
    return 1;
}

/* ---- asynchronous commands ---- */

static int async_start(uint32_t state)
{
    if (s_async_state != AS_IDLE)
        return 0;
    s_async_mask_was_set = I_MASK & (1u << IRQ_CDROM);
    s_async_state = state;
    I_MASK |= 1u << IRQ_CDROM;
    return 1;
}

static void async_finish(uint32_t spec)
{
    s_async_state = AS_IDLE;
    if (!s_async_mask_was_set)
        I_MASK &= ~(1u << IRQ_CDROM);
    event_deliver(CD_EVENT, spec);
}

int cd_async_seek(const uint8_t *bcd_msf)
{
    if (!bcd_msf)
        return 0;
    uint8_t msf[3] = {bcd_msf[0], bcd_msf[1], bcd_msf[2]};
    if (!async_start(AS_SETLOC_THEN_SEEK))
        return 0;
    cd_send(CMD_SETLOC, msf, 3);
    return 1;
}

int cd_async_get_status(uint8_t *dst)
{
    if (!dst || !async_start(AS_ACK_THEN_DONE))
        return 0;
    s_async_status_dst = dst;
    cd_send(CMD_GETSTAT, 0, 0);
    return 1;
}

int cd_async_set_mode(uint32_t mode)
{
    uint8_t m = (uint8_t)mode;
    if (!async_start(AS_ACK_THEN_DONE))
        return 0;
    s_async_status_dst = 0;
    s_mode = m;
    cd_send(CMD_SETMODE, &m, 1);
    return 1;
}

int cd_async_read(uint32_t count, void *dst, uint32_t mode)
{
    if (!dst || !count || ((uintptr_t)dst & 3) || !async_start(AS_SETMODE_THEN_READ))
        return 0;
    uint8_t m = (uint8_t)mode;
    s_async_count = count;
    s_async_dst = dst;
    s_async_sector_words = (mode & 0x20) ? 0x924 / 4 : 0x800 / 4;
    s_async_read_cmd = (mode & 0x100) ? CMD_READS : CMD_READN;
    s_mode = m;
    cd_send(CMD_SETMODE, &m, 1);
    return 1;
}

/* Prio-0 element: one controller interrupt per call while an asynchronous command runs. */
uint32_t cd_irq_element(void)
{
    if (s_sync_waiting && (I_STAT & I_MASK & (1u << IRQ_CDROM))) {
        /* One response per synchronous wait: the next stays pending, masked, for the next wait. */
        int type = cd_take_response();
        if (type) {
            s_sync_type = (uint32_t)type;
            s_sync_waiting = 0;
            I_MASK &= ~(1u << IRQ_CDROM);
        } else {
            irq_ack(1u << IRQ_CDROM);
        }
        return_from_exception();
    }
    if (s_async_state == AS_IDLE || !(I_STAT & I_MASK & (1u << IRQ_CDROM)))
        return 0;
    CD_INDEX = 1;
    int type = CD_REG3 & 7;
    if (!type)
        return 0;
    if (type == INT_DATA && s_async_state == AS_READ_DATA) {
        /* The sector goes to RAM before the acknowledge, while the controller holds it. */
        dma_from_cd(s_async_dst, s_async_sector_words);
        s_async_dst += s_async_sector_words * 4;
    }
    type = cd_take_response();
    if (type == INT_ERROR) {
        async_finish(0x8000);
    } else if (type == INT_END) {
        async_finish(0x80);
    } else {
        switch (s_async_state) {
        case AS_ACK_THEN_DONE:
            if (s_async_status_dst)
                *s_async_status_dst = s_response[0];
            async_finish(0x20);
            break;
        case AS_SETLOC_THEN_SEEK:
            s_async_state = AS_WAIT_COMPLETE;
            cd_send(CMD_SEEKL, 0, 0);
            break;
        case AS_SETMODE_THEN_READ:
            s_async_state = AS_READ_DATA;
            cd_send(s_async_read_cmd, 0, 0);
            break;
        case AS_READ_DATA:
            /* The read command's own acknowledge arrives here too and is skipped. */
            if (type == INT_DATA && --s_async_count == 0) {
                event_deliver(CD_EVENT, 0x10);
                s_async_state = AS_PAUSE;
                cd_send(CMD_PAUSE, 0, 0);
            }
            break;
        case AS_WAIT_COMPLETE:
        case AS_PAUSE:
            if (type == INT_COMPLETE)
                async_finish(0x20);
            break;
        }
    }
    return_from_exception();
}

void cd_element_enqueue(void)
{
    chain_dequeue(0, &s_cd_element);
    s_cd_element.second = 0;
    s_cd_element.first = (uint32_t)(uintptr_t)cd_irq_element;
    chain_enqueue(0, &s_cd_element);
}

/* ---- the cdrom: file system ---- */

static int read_sector(uint32_t lba) { return cd_read_sectors(1, lba, s_sector) == 1; }

static int load_root(void)
{
    if (s_root_valid)
        return 1;
    if (!read_sector(16) || !iso_read_root(s_sector, &s_root_lba, &s_root_size))
        return 0;
    s_root_valid = 1;
    return 1;
}

/* Finds one name in a directory; fills the entry. */
static int find_in_dir(uint32_t lba, uint32_t size, const char *name, size_t length, IsoEntry *out)
{
    for (uint32_t off = 0; off < size; off += 2048) {
        if (!read_sector(lba + off / 2048))
            return 0;
        size_t pos = 0;
        while (iso_next_record(s_sector, &pos, out))
            if (out->name[0] && iso_name_equal(name, length, out->name))
                return 1;
    }
    return 0;
}

/* Walks a path (after the device) down from the root; both '\' and '/' separate. */
static int lookup(const char *path, IsoEntry *out, int want_dir)
{
    if (!load_root())
        return 0;
    out->lba = s_root_lba;
    out->size = s_root_size;
    out->is_dir = 1;
    out->name[0] = 0;
    while (*path) {
        while (*path == '\\' || *path == '/')
            ++path;
        if (!*path)
            break;
        size_t n = 0;
        while (path[n] && path[n] != '\\' && path[n] != '/')
            ++n;
        if (!out->is_dir || !find_in_dir(out->lba, out->size, path, n, out))
            return 0;
        path += n;
    }
    return want_dir ? out->is_dir : !out->is_dir;
}

int cd_lookup(const char *path, uint32_t *lba, uint32_t *size)
{
    IsoEntry e;
    if (!lookup(path, &e, 0))
        return 0;
    *lba = e.lba;
    *size = e.size;
    return 1;
}

int cd_get_lbn(const char *name)
{
    uint32_t unit, lba, size;
    const char *path;
    if (!name || file_device_of(name, &unit, &path) != DEV_CDROM || !cd_lookup(path, &lba, &size))
        return -1;
    return (int)lba;
}

int cd_file_read(Fcb *f, void *dst, uint32_t length)
{
    uint8_t *out = dst;
    uint32_t done = 0;
    if (f->pos >= f->size)
        return 0;
    if (length > f->size - f->pos)
        length = f->size - f->pos;
    while (done < length) {
        uint32_t lba = f->first + f->pos / 2048, offset = f->pos % 2048, left = length - done;
        if (offset == 0 && left >= 2048 && ((uintptr_t)(out + done) & 3) == 0) {
            uint32_t count = left / 2048;
            if (cd_read_sectors(count, lba, out + done) != (int)count)
                return -1;
            done += count * 2048;
            f->pos += count * 2048;
            continue;
        }
        if (!read_sector(lba))
            return -1;
        uint32_t n = 2048 - offset < left ? 2048 - offset : left;
        k_memcpy(out + done, s_sector + offset, n);
        done += n;
        f->pos += n;
    }
    return (int)done;
}

/* firstfile / nextfile over one directory of the disc. */
static struct {
    uint32_t lba, size, offset;
    size_t pos;
    char pattern[24];
} s_find;

static DirEntry *find_next(DirEntry *out)
{
    IsoEntry e;
    while (s_find.offset < s_find.size) {
        if (!read_sector(s_find.lba + s_find.offset / 2048))
            return 0;
        while (iso_next_record(s_sector, &s_find.pos, &e)) {
            if (!e.name[0] || e.is_dir || !k_pattern_match(s_find.pattern, e.name, 1))
                continue;
            k_memset(out, 0, sizeof *out);
            k_strncpy(out->name, e.name, sizeof out->name - 1);
            out->size = e.size;
            out->head = e.lba;
            return out;
        }
        s_find.offset += 2048;
        s_find.pos = 0;
    }
    return 0;
}

DirEntry *cd_dir_first(const char *pattern, DirEntry *out)
{
    char dir[128];
    const char *slash = k_strrchr(pattern, '\\');
    const char *other = k_strrchr(pattern, '/');
    if (other > slash)
        slash = other;
    size_t n = slash ? (size_t)(slash - pattern) : 0;
    if (n >= sizeof dir)
        return 0;
    k_memcpy(dir, pattern, n);
    dir[n] = 0;
    const char *name = slash ? slash + 1 : pattern;
    size_t len = k_strcspn(name, ";");
    if (len >= sizeof s_find.pattern)
        len = sizeof s_find.pattern - 1;
    k_memcpy(s_find.pattern, name, len);
    s_find.pattern[len] = 0;
    IsoEntry e;
    if (!lookup(dir, &e, 1))
        return 0;
    s_find.lba = e.lba;
    s_find.size = e.size;
    s_find.offset = 0;
    s_find.pos = 0;
    return find_next(out);
}

DirEntry *cd_dir_next(DirEntry *out) { return find_next(out); }
