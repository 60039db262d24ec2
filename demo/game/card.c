/* card.c: the save file through the kernel's bu00: device. */
#include "card.h"

#include "hooks.h"
#include "kcalls.h"
#include "openbios.h"
#include "vd_game.h"

enum { MODE_READ = 1, MODE_WRITE = 2, MODE_CREATE = 0x200 };

static uint8_t s_file[SAVE_FILE_BYTES] __attribute__((aligned(4)));

void card_init(void)
{
    kc_init_card(1); /* the pads keep being read while cards are in use */
    kc_start_card();
    kc_bu_init();
}

int card_load(SaveRecord *record)
{
    int fd = bios_open(VD_CARD_FILE, MODE_READ);
    if (fd < 0) {
        VD_HOOKS->card = VD_CARD_MISSING;
        return VD_CARD_MISSING;
    }
    int n = bios_read(fd, s_file, SAVE_FILE_BYTES);
    bios_close(fd);
    int result = VD_CARD_FAILED;
    if (n == SAVE_FILE_BYTES && save_decode(s_file, record) == SAVE_OK)
        result = VD_CARD_LOADED;
    VD_HOOKS->card = (uint32_t)result;
    return result;
}

int card_save(const SaveRecord *record)
{
    save_encode(record, s_file);
    int fd = bios_open(VD_CARD_FILE, MODE_WRITE);
    if (fd < 0) {
        /* No file yet: create it (one block), then open it for writing. */
        int created = bios_open(VD_CARD_FILE, MODE_CREATE | (1u << 16));
        if (created >= 0)
            bios_close(created);
        fd = bios_open(VD_CARD_FILE, MODE_WRITE);
    }
    int ok = 0;
    if (fd >= 0) {
        ok = bios_write(fd, s_file, SAVE_FILE_BYTES) == SAVE_FILE_BYTES;
        bios_close(fd);
    }
    int result = ok ? VD_CARD_SAVED : VD_CARD_FAILED;
    VD_HOOKS->card = (uint32_t)result;
    if (!ok)
        hook_error(VD_ERR_CARD, "card save");
    return result;
}
