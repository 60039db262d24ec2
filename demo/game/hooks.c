/* hooks.c: the test record and the stage lines on the console. */
#include "hooks.h"

#include "openbios.h"
#include "vsync.h"

/* Indexed by VD_STAGE_* value, so the order must match that enum; a name left out at the end would
   be a null pointer. */
static const char *const k_stage_names[VD_STAGE_COUNT] = {
    "boot", "assets", "card-load", "card-save", "movie", "title", "race-start",
    "lap",  "attract", "finish",   "pause",     "xa",    "cdda",
};

void hook_init(void)
{
    volatile uint32_t *w = (volatile uint32_t *)VD_HOOK_ADDRESS;
    for (uint32_t i = 0; i < sizeof(VdHookBlock) / 4; ++i)
        w[i] = 0;
    VD_HOOKS->version = VD_HOOK_VERSION;
    /* Written last, through a volatile pointer, so a reader that finds the magic sees a cleared
       record with its version set. */
    VD_HOOKS->magic = VD_HOOK_MAGIC;
}

void hook_stage(int stage, const char *detail)
{
    if (stage < 0 || stage >= VD_STAGE_COUNT)
        return;
    /* Tested before the bit is set below, so a repeated stage, such as a second lap, keeps its
       first vblank count. */
    if (!(VD_HOOKS->stages & (1u << stage)))
        VD_HOOKS->stage_vblank[stage] = vsync_count();
    VD_HOOKS->stages |= 1u << stage;
    VD_HOOKS->last_stage = (uint32_t)stage;
    if (detail && *detail)
        bios_printf("vdrift: stage %s %s\n", k_stage_names[stage], detail);
    else
        bios_printf("vdrift: stage %s\n", k_stage_names[stage]);
}

void hook_error(int code, const char *what)
{
    if (!VD_HOOKS->error)
        VD_HOOKS->error = (uint32_t)code;
    VD_HOOKS->errors++;
    bios_printf("vdrift: error %d %s\n", code, what ? what : "");
}
