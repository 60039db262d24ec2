/* sound.c: sound RAM, voices and reverb. */
#include "sound.h"

#include "formats.h"
#include "hooks.h"
#include "hw.h"
#include "vd_game.h"

enum { VOICE_ENGINE = 0, VOICE_SKID = 1, VOICE_FX_FIRST = 2, VOICE_FX_COUNT = 4 };

typedef struct Sample {
    uint32_t address; /* in sound RAM, bytes */
    uint32_t loop;    /* loop address, bytes */
    uint16_t pitch;
    uint16_t flags;
} Sample;

static Sample s_samples[VD_SFX_COUNT];
static int s_loaded;
static int s_engine_on, s_skid_on;
static int s_next_fx;

static void wait_spu_mode(uint16_t mode)
{
    for (uint32_t n = 0; n < 0x100000u && (SPU_STAT & 0x3F) != (mode & 0x3F); ++n) {
    }
}

static void set_ctrl(uint16_t value)
{
    SPU_CTRL = value;
    wait_spu_mode(value);
}

static void key_on(int voice)
{
    if (voice < 16)
        SPU_KEY_ON_LO = (uint16_t)(1u << voice);
    else
        SPU_KEY_ON_HI = (uint16_t)(1u << (voice - 16));
    VD_HOOKS->spu_keys++;
}

static void key_off(int voice)
{
    if (voice < 16)
        SPU_KEY_OFF_LO = (uint16_t)(1u << voice);
    else
        SPU_KEY_OFF_HI = (uint16_t)(1u << (voice - 16));
}

/* Reverb: a small room of our own. Delay lines are placed inside the 16 KiB work area at the top
 * of sound RAM (offsets in 8-byte units from its base); gains are signed fractions of 0x8000. */
static void reverb_init(void)
{
    static const uint16_t k_room[32] = {
        0x0040, 0x0030,                 /* all-pass offsets 1 and 2 */
        0x6000,                         /* reflection (IIR) gain */
        0x5000, 0xC000, 0x3000, 0xD000, /* comb gains 1-4 */
        0xA000,                         /* wall reflection gain */
        0x5000, 0x4800,                 /* all-pass gains 1 and 2 */
        0x0600, 0x0560,                 /* same-side reflection destinations, left and right */
        0x0500, 0x0470, 0x0420, 0x03C0, /* comb taps 1 and 2, left and right */
        0x0520, 0x0480,                 /* same-side reflection sources */
        0x0380, 0x0340,                 /* cross reflection destinations */
        0x0300, 0x02B0, 0x0270, 0x0230, /* comb taps 3 and 4 */
        0x03A0, 0x0360,                 /* cross reflection sources */
        0x01F0, 0x01A0, 0x0130, 0x00E0, /* all-pass lines 1 and 2 */
        0x6000, 0x6000,                 /* input gains */
    };
    for (int i = 0; i < 32; ++i)
        SPU_REVERB_REG(i) = k_room[i];
    SPU_REVERB_BASE = (uint16_t)(VD_SPU_REVERB_BASE / 8);
    SPU_REVERB_VOL_L = 0x1800;
    SPU_REVERB_VOL_R = 0x1800;
}

int snd_init(void)
{
    set_ctrl(0x0000);
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_KEY_OFF_LO = 0xFFFF;
    SPU_KEY_OFF_HI = 0x00FF;
    SPU_PMON_LO = 0;
    SPU_NOISE_LO = 0;
    SPU_TRANSFER_CTRL = 0x0004; /* normal transfer */
    reverb_init();
    /* Effects and the skid go through reverb; the engine stays dry. */
    SPU_REVERB_ON_LO = (uint16_t)(((1u << VOICE_FX_COUNT) - 1) << VOICE_FX_FIRST) | (1u << VOICE_SKID);
    SPU_REVERB_ON_HI = 0;
    SPU_CD_VOL_L = 0x6000;
    SPU_CD_VOL_R = 0x6000;
    SPU_EXT_VOL_L = 0;
    SPU_EXT_VOL_R = 0;
    /* On, unmuted, reverb master on, CD audio in (and into reverb). */
    set_ctrl(0xC000 | 0x0080 | 0x0004 | 0x0001);
    s_loaded = 0;
    s_engine_on = s_skid_on = 0;
    s_next_fx = 0;
    return 0;
}

static void upload(uint32_t address, const void *data, uint32_t bytes)
{
    uint16_t ctrl = SPU_CTRL;
    set_ctrl(ctrl & ~0x0030);
    SPU_TRANSFER_ADDR = (uint16_t)(address / 8);
    set_ctrl((ctrl & ~0x0030) | 0x0020); /* DMA write */
    DMA_MADR(DMA_SPU) = hw_phys(data);
    DMA_BCR(DMA_SPU) = ((bytes / 64) << 16) | 16;
    DMA_CHCR(DMA_SPU) = 0x01000201u;
    if (dma_wait(DMA_SPU))
        hook_error(VD_ERR_FILE, "sound upload DMA");
    set_ctrl(ctrl & ~0x0030);
}

int snd_load_bank(const void *file, uint32_t size)
{
    const FmtBankHeader *h;
    const FmtSample *samples;
    if (fmt_bank_open(file, size, &h, &samples) || h->count < VD_SFX_COUNT ||
        VD_SPU_BANK_BASE + h->data_size > VD_SPU_REVERB_BASE)
        return -1;
    upload(VD_SPU_BANK_BASE, (const uint8_t *)file + h->data_offset, h->data_size);
    for (int i = 0; i < VD_SFX_COUNT; ++i) {
        s_samples[i].address = VD_SPU_BANK_BASE + samples[i].offset;
        s_samples[i].loop = s_samples[i].address + samples[i].loop_offset;
        s_samples[i].pitch = samples[i].pitch;
        s_samples[i].flags = samples[i].flags;
    }
    s_loaded = 1;
    return 0;
}

static void start_voice(int voice, const Sample *s, uint32_t pitch, int32_t vol_l, int32_t vol_r)
{
    SPU_VOICE_VOL_L(voice) = (uint16_t)(vol_l & 0x3FFF);
    SPU_VOICE_VOL_R(voice) = (uint16_t)(vol_r & 0x3FFF);
    SPU_VOICE_PITCH(voice) = (uint16_t)(pitch > 0x3FFF ? 0x3FFF : pitch);
    SPU_VOICE_START(voice) = (uint16_t)(s->address / 8);
    SPU_VOICE_REPEAT(voice) = (uint16_t)(s->loop / 8);
    SPU_VOICE_ADSR1(voice) = 0x00FF; /* fastest attack, decay to full sustain */
    SPU_VOICE_ADSR2(voice) = 0x1FC8; /* sustain held; a short release */
    key_on(voice);
}

void snd_engine(int32_t rpm, int32_t throttle)
{
    if (!s_loaded)
        return;
    if (rpm < 0) {
        if (s_engine_on)
            key_off(VOICE_ENGINE);
        s_engine_on = 0;
        return;
    }
    /* 100 Hz at the sample's rate; idle near 60 Hz, up to about 300 Hz. */
    uint32_t pitch = (uint32_t)s_samples[VD_SFX_ENGINE].pitch * (uint32_t)(2400 + rpm * 3) / 4096;
    int32_t vol = 0x0C00 + throttle * 12;
    if (!s_engine_on) {
        start_voice(VOICE_ENGINE, &s_samples[VD_SFX_ENGINE], pitch, vol, vol);
        s_engine_on = 1;
    } else {
        SPU_VOICE_PITCH(VOICE_ENGINE) = (uint16_t)(pitch > 0x3FFF ? 0x3FFF : pitch);
        SPU_VOICE_VOL_L(VOICE_ENGINE) = (uint16_t)vol;
        SPU_VOICE_VOL_R(VOICE_ENGINE) = (uint16_t)vol;
    }
}

void snd_skid(int32_t amount)
{
    if (!s_loaded)
        return;
    if (amount <= 0) {
        if (s_skid_on)
            key_off(VOICE_SKID);
        s_skid_on = 0;
        return;
    }
    int32_t vol = amount * 24;
    if (!s_skid_on) {
        start_voice(VOICE_SKID, &s_samples[VD_SFX_SKID], s_samples[VD_SFX_SKID].pitch, vol, vol);
        s_skid_on = 1;
    } else {
        SPU_VOICE_VOL_L(VOICE_SKID) = (uint16_t)vol;
        SPU_VOICE_VOL_R(VOICE_SKID) = (uint16_t)vol;
    }
}

void snd_play(int sample, uint32_t pitch, int32_t volume)
{
    if (!s_loaded || sample < 0 || sample >= VD_SFX_COUNT)
        return;
    int voice = VOICE_FX_FIRST + s_next_fx;
    s_next_fx = (s_next_fx + 1) % VOICE_FX_COUNT;
    uint32_t p = (uint32_t)s_samples[sample].pitch * pitch / 0x1000;
    start_voice(voice, &s_samples[sample], p, volume, volume);
}

void snd_music_volume(int32_t volume)
{
    SPU_CD_VOL_L = (uint16_t)volume;
    SPU_CD_VOL_R = (uint16_t)volume;
}

void snd_silence(void)
{
    SPU_KEY_OFF_LO = 0xFFFF;
    SPU_KEY_OFF_HI = 0x00FF;
    s_engine_on = s_skid_on = 0;
}
