/* kernel_file.c: file descriptors over the devices cdrom:, bu00:/bu10: and tty (fd 0 and 1). */
#include "kernel.h"

/* Maps descriptors to control blocks in s_fcb and passes opens, reads and writes to the CD, card
   or console code by the block's device. file_open splits the name with file_device_of, claims a
   slot and fills it; later calls fetch it through fcb_of, which refuses descriptors that are not
   open. A nonzero mode is what marks a slot as taken, and files_init takes the first two for the
   tty. Failure codes go to g_errno, and read, write and seek also keep them in the block for
   get_error. Directory searches use no descriptor and share s_find_device. */
uint32_t g_errno;

static Fcb s_fcb[KL_FCB_COUNT];
static uint32_t s_dcb[KL_DCB_COUNT][KL_DCB_SIZE / 4];
static const char k_dev_cdrom[] = "cdrom", k_dev_bu[] = "bu", k_dev_tty[] = "tty";
/* Device of the latest file_firstfile, also when that was 0. file_nextfile goes by it alone, so
   starting a search on another device changes where an older one continues. */
static uint32_t s_find_device;

_Static_assert(sizeof(Fcb) == KL_FCB_SIZE, "FCB layout");
_Static_assert(sizeof(DirEntry) == 0x28, "dirent layout");

/* Writes address and byte size pairs only and leaves the blocks alone, so kernel_reset_pool can
   call it again after clearing the table while files stay open. */
void files_publish(void)
{
    volatile uint32_t *tt = (volatile uint32_t *)KL_TABLE_OF_TABLES;
    tt[(KL_TT_FCB - KL_TABLE_OF_TABLES) / 4] = (uint32_t)(uintptr_t)s_fcb;
    tt[(KL_TT_FCB - KL_TABLE_OF_TABLES) / 4 + 1] = sizeof s_fcb;
    tt[(KL_TT_DCB - KL_TABLE_OF_TABLES) / 4] = (uint32_t)(uintptr_t)s_dcb;
    tt[(KL_TT_DCB - KL_TABLE_OF_TABLES) / 4 + 1] = sizeof s_dcb;
}

void files_init(void)
{
    k_memset(s_fcb, 0, sizeof s_fcb);
    k_memset(s_dcb, 0, sizeof s_dcb);
    /* DCB: +0 name, +4 flags (1 character device, 0x10 block device), +8 block size. */
    const char *names[3] = {k_dev_tty, k_dev_cdrom, k_dev_bu};
    const uint32_t flags[3] = {1, 0x14, 0x14}, sizes[3] = {1, 2048, 128};
    for (int i = 0; i < 3; ++i) {
        s_dcb[i][0] = (uint32_t)(uintptr_t)names[i];
        s_dcb[i][1] = flags[i];
        s_dcb[i][2] = sizes[i];
    }
    for (int fd = 0; fd < 2; ++fd) {
        s_fcb[fd].mode = fd == 0 ? 1 : 2;
        s_fcb[fd].device = DEV_TTY;
    }
    files_publish();
}

/* Without a colon, unit and path are left unset; with one they are filled even if the device turns
   out unknown, so callers must test the result first. */
int file_device_of(const char *name, uint32_t *unit, const char **path)
{
    const char *colon = k_strchr(name, ':');
    if (!colon)
        return 0;
    size_t n = (size_t)(colon - name);
    *path = colon + 1;
    *unit = 0;
    if ((n == 5 && k_strncmp(name, "cdrom", 5) == 0) || (n == 6 && k_strncmp(name, "cdrom0", 6) == 0))
        return DEV_CDROM;
    /* Only bu00 and bu10 pass: the third character selects unit 0x00 or 0x10. */
    if (n == 4 && name[0] == 'b' && name[1] == 'u' && (name[2] == '0' || name[2] == '1') && name[3] == '0') {
        *unit = name[2] == '1' ? 0x10 : 0x00;
        return DEV_CARD;
    }
    if (n == 3 && k_strncmp(name, "tty", 3) == 0)
        return DEV_TTY;
    return 0;
}

static Fcb *fcb_of(int fd)
{
    if (fd < 0 || fd >= (int)KL_FCB_COUNT || !s_fcb[fd].mode) {
        g_errno = ERR_BADF;
        return 0;
    }
    return &s_fcb[fd];
}

int file_open(const char *name, uint32_t mode)
{
    if (!name)
        return 0;
    const char *path;
    uint32_t unit;
    int device = file_device_of(name, &unit, &path);
    if (!device) {
        g_errno = ERR_NODEV;
        return -1;
    }
    /* Slots 0 and 1 belong to the tty, so the search starts behind them. */
    int fd = 2;
    while (fd < (int)KL_FCB_COUNT && s_fcb[fd].mode)
        ++fd;
    if (fd >= (int)KL_FCB_COUNT) {
        g_errno = ERR_NFILE;
        return -1;
    }
    Fcb *f = &s_fcb[fd];
    k_memset(f, 0, sizeof *f);
    f->device = (uint32_t)device;
    f->unit = unit;
    int ok = 1;
    if (device == DEV_CDROM) {
        if (mode & 2) {
            g_errno = ERR_INVAL;
            return -1;
        }
        ok = cd_lookup(path, &f->first, &f->size);
        if (!ok)
            g_errno = ERR_NOENT;
    } else if (device == DEV_CARD) {
        ok = bu_open(f, path, mode);
    }
    if (!ok)
        return -1;
    /* Stored last, so a cdrom open refused above leaves the slot free. A requested mode of 0
       becomes 1, since 0 would mark the slot as free. */
    f->mode = mode ? mode : 1;
    g_errno = ERR_OK;
    return fd;
}

int file_lseek(int fd, int32_t offset, int whence)
{
    Fcb *f = fcb_of(fd);
    if (!f)
        return -1;
    /* An unknown whence gives base -1, which is refused below. The sum is done in 64 bits, so a
       seek before the start shows up as a negative pos instead of wrapping: pos 10 with offset -20
       gives -10. */
    int64_t base = whence == 0 ? 0 : whence == 1 ? (int64_t)f->pos : whence == 2 ? (int64_t)f->size : -1;
    int64_t pos = base + offset;
    /* Card positions must be multiples of 128: 256 passes, 300 leaves 44 and fails. The file size
       is no upper bound here. */
    if (base < 0 || pos < 0 || (f->device == DEV_CARD && (pos & 127))) {
        g_errno = ERR_INVAL;
        f->error = ERR_INVAL;
        return -1;
    }
    f->pos = (uint32_t)pos;
    return (int)f->pos;
}

int file_read(int fd, void *dst, int32_t length)
{
    Fcb *f = fcb_of(fd);
    /* A bad descriptor gives -1, a null buffer or negative length 0. */
    if (!f || !dst || length < 0)
        return !f ? -1 : 0;
    int n = 0;
    if (f->device == DEV_CDROM) {
        n = cd_file_read(f, dst, (uint32_t)length);
        if (n < 0)
            g_errno = ERR_IO;
    } else if (f->device == DEV_CARD) {
        n = bu_read(f, dst, (uint32_t)length);
        /* Card transfers that moved data signal an event whose class is the descriptor number. */
        if (n > 0)
            event_deliver((uint32_t)fd, 4);
    } else {
        n = 0; /* no console input */
    }
    if (n < 0)
        f->error = g_errno;
    return n;
}

int file_write(int fd, const void *src, int32_t length)
{
    Fcb *f = fcb_of(fd);
    if (!f || !src || length < 0)
        return !f ? -1 : 0;
    int n = -1;
    if (f->device == DEV_TTY) {
        const char *s = src;
        for (int32_t i = 0; i < length; ++i)
            console_putc(s[i]);
        n = length;
    } else if (f->device == DEV_CARD) {
        n = bu_write(f, src, (uint32_t)length);
        if (n > 0)
            event_deliver((uint32_t)fd, 4);
    } else {
        g_errno = ERR_INVAL;
    }
    if (n < 0)
        f->error = g_errno;
    return n;
}

int file_close(int fd)
{
    Fcb *f = fcb_of(fd);
    if (!f)
        return -1;
    /* The tty descriptors stay open, yet closing them reports success. */
    if (fd >= 2)
        f->mode = 0;
    return fd;
}

int file_ioctl(int fd, uint32_t cmd, uint32_t arg)
{
    (void)fd;
    (void)cmd;
    (void)arg;
    return 0;
}

int file_isatty(int fd)
{
    Fcb *f = fcb_of(fd);
    return f && f->device == DEV_TTY;
}

int file_getc(int fd)
{
    uint8_t c;
    return file_read(fd, &c, 1) == 1 ? c : -1;
}

int file_putc(int c, int fd)
{
    uint8_t b = (uint8_t)c;
    return file_write(fd, &b, 1) == 1 ? c : -1;
}

int k_getchar(void) { return -1; }

char *k_gets(char *s)
{
    if (s)
        s[0] = 0;
    return s;
}

DirEntry *file_firstfile(const char *pattern, DirEntry *out)
{
    const char *path;
    uint32_t unit;
    if (!pattern || !out)
        return 0;
    int device = file_device_of(pattern, &unit, &path);
    s_find_device = (uint32_t)device;
    if (device == DEV_CDROM)
        return cd_dir_first(path, out);
    if (device == DEV_CARD)
        return bu_dir_first(unit, path, out);
    g_errno = ERR_NODEV;
    return 0;
}

DirEntry *file_nextfile(DirEntry *entry)
{
    if (!entry)
        return 0;
    if (s_find_device == DEV_CDROM)
        return cd_dir_next(entry);
    if (s_find_device == DEV_CARD)
        return bu_dir_next(entry);
    return 0;
}

/* Card-only operations on "bu00:NAME". */
static int card_path(const char *name, uint32_t *unit, const char **path)
{
    if (!name || file_device_of(name, unit, path) != DEV_CARD) {
        g_errno = ERR_NODEV;
        return 0;
    }
    return 1;
}

int file_rename(const char *from, const char *to)
{
    uint32_t unit, unit2;
    const char *a, *b;
    /* Both names must be on the same unit: bu00:A to bu10:B returns 0 before bu_rename is reached. */
    if (!card_path(from, &unit, &a) || !card_path(to, &unit2, &b) || unit != unit2)
        return 0;
    return bu_rename(unit, a, b);
}

int file_erase(const char *name)
{
    uint32_t unit;
    const char *path;
    return card_path(name, &unit, &path) && bu_erase(unit, path);
}

int file_undelete(const char *name)
{
    uint32_t unit;
    const char *path;
    return card_path(name, &unit, &path) && bu_undelete(unit, path);
}

int file_format(const char *device)
{
    uint32_t unit;
    const char *path;
    return card_path(device, &unit, &path) && bu_format(unit);
}

int file_cd(const char *path)
{
    (void)path;
    return 1;
}

uint32_t get_errno(void) { return g_errno; }

uint32_t get_error(int fd)
{
    Fcb *f = fcb_of(fd);
    /* For a bad descriptor fcb_of has also set g_errno. */
    return f ? f->error : ERR_BADF;
}
