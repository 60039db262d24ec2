/* cdaudio.c: XA and CD-DA music with polled controller commands. */
#include "cdaudio.h"

#include "hooks.h"
#include "hw.h"
#include "kcalls.h"
#include "vd_game.h"

enum {
    CD_GETSTAT = 0x01, CD_SETLOC = 0x02, CD_PLAY = 0x03, CD_PAUSE = 0x09, CD_SETFILTER = 0x0D,
    CD_SETMODE = 0x0E, CD_READS = 0x1B,
};
enum { INT_DATA = 1, INT_COMPLETE = 2, INT_ACK = 3, INT_END = 4, INT_ERROR = 5 };
enum { MODE_CDDA = 0x01, MODE_AUTOPAUSE = 0x02, MODE_FILTER = 0x08, MODE_XA = 0x40, MODE_DOUBLE = 0x80 };
enum { PLAY_NONE, PLAY_XA, PLAY_CDDA };

#define WAIT_LIMIT 0x200000u

static int s_music_lba = -1;
static int s_playing, s_channel, s_track;
static uint8_t s_response[16];

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

/* The pending interrupt type (0 none); the response bytes are read, then both sides acknowledged. */
static int take_interrupt(void)
{
    CD_INDEX = 1;
    int type = CD_REG3 & 7;
    if (!type) {
        CD_INDEX = 0;
        return 0;
    }
    int n = 0;
    while ((CD_INDEX & 0x20) && n < (int)sizeof s_response)
        s_response[n++] = CD_REG1;
    irq_ack(1u << IRQ_CDROM);
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    CD_INDEX = 0;
    return type;
}

/* Waits for an interrupt of the given type; the end of the music met on the way is noted. */
static int wait_for(int wanted)
{
    for (uint32_t n = 0; n < WAIT_LIMIT; ++n) {
        int type = take_interrupt();
        if (!type)
            continue;
        if (type == wanted || type == INT_ERROR)
            return type;
        /* A data sector or the stream's end arriving meanwhile is taken and dropped. */
    }
    return 0;
}

/* One command with the interrupt masked: its acknowledge, and its completion when it has one. */
static int command(uint8_t cmd, const uint8_t *params, int count, int two_stage)
{
    uint32_t mask = I_MASK & (1u << IRQ_CDROM);
    I_MASK &= ~(1u << IRQ_CDROM);
    for (uint32_t n = 0; n < WAIT_LIMIT && (CD_INDEX & 0x80); ++n) {
    }
    while (take_interrupt()) {
    }
    CD_INDEX = 0;
    for (int i = 0; i < count; ++i)
        CD_REG2 = params[i];
    CD_REG1 = cmd;
    int type = wait_for(INT_ACK);
    if (type == INT_ACK && two_stage)
        type = wait_for(INT_COMPLETE) == INT_COMPLETE ? INT_ACK : INT_ERROR;
    irq_ack(1u << IRQ_CDROM);
    I_MASK |= mask;
    if (type != INT_ACK) {
        hook_error(VD_ERR_CD, "CD command");
        return -1;
    }
    return 0;
}

static int set_mode(uint8_t mode) { return command(CD_SETMODE, &mode, 1, 0); }

static int seek_to(int lba)
{
    uint32_t n = (uint32_t)lba + 150;
    uint8_t msf[3] = {bcd(n / 4500), bcd((n / 75) % 60), bcd(n % 75)};
    return command(CD_SETLOC, msf, 3, 0);
}

int cda_init(void)
{
    /* The drive's volume matrix: left to left and right to right at unity. */
    CD_INDEX = 2;
    CD_REG2 = 0x80;
    CD_REG3 = 0x00;
    CD_INDEX = 3;
    CD_REG1 = 0x80;
    CD_REG2 = 0x00;
    CD_REG3 = 0x20;
    CD_INDEX = 0;
    s_music_lba = kc_cd_get_lbn(VD_FILE_MUSIC);
    s_playing = PLAY_NONE;
    if (s_music_lba < 0) {
        hook_error(VD_ERR_FILE, VD_FILE_MUSIC);
        return -1;
    }
    return 0;
}

static int start_xa(void)
{
    uint8_t filter[2] = {VD_XA_FILE, (uint8_t)s_channel};
    if (command(CD_SETFILTER, filter, 2, 0) || set_mode(MODE_DOUBLE | MODE_XA | MODE_FILTER | MODE_AUTOPAUSE) ||
        seek_to(s_music_lba) || command(CD_READS, 0, 0, 0))
        return -1;
    return 0;
}

int cda_play_xa(int channel)
{
    if (s_music_lba < 0)
        return -1;
    cda_stop();
    s_channel = channel;
    if (start_xa())
        return -1;
    s_playing = PLAY_XA;
    hook_stage(VD_STAGE_XA, 0);
    return 0;
}

static int start_cdda(void)
{
    uint8_t track = bcd((uint32_t)s_track);
    if (set_mode(MODE_DOUBLE | MODE_AUTOPAUSE) || command(CD_PLAY, &track, 1, 0))
        return -1;
    return 0;
}

int cda_play_cdda(int track)
{
    cda_stop();
    s_track = track;
    if (start_cdda())
        return -1;
    s_playing = PLAY_CDDA;
    hook_stage(VD_STAGE_CDDA, 0);
    return 0;
}

void cda_stop(void)
{
    if (s_playing == PLAY_NONE)
        return;
    command(CD_PAUSE, 0, 0, 1);
    set_mode(MODE_DOUBLE);
    s_playing = PLAY_NONE;
}

void cda_poll(void)
{
    if (s_playing == PLAY_NONE)
        return;
    int type = take_interrupt();
    if (type == INT_END || type == INT_ERROR) {
        /* The end of the channel (auto-pause) or of the track: start again from the top. */
        VD_HOOKS->xa_loops++;
        if (s_playing == PLAY_XA)
            start_xa();
        else
            start_cdda();
    }
}
