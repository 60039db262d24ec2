/* vd_game.h: constants every part of the game and its asset tools agree on. */
#ifndef VD_GAME_H
#define VD_GAME_H

/* The game steps once every two vertical blanks (30 steps a second on an NTSC console). */
#define VD_VBLANKS_PER_FRAME 2
#define VD_FPS 30

/* Screen and video memory. Two 320x240 frame buffers; textures and colour tables beside them. */
#define VD_SCREEN_W 320
#define VD_SCREEN_H 240
#define VD_BUFFER0_Y 0
#define VD_BUFFER1_Y 256

/* Texture pages (x in 64-pixel units, y in 256-line units) and where each image sits in them. */
#define VD_TPAGE_FONT_X 5           /* 4-bit page at (320, 0): font and title logo */
#define VD_TPAGE_TEX_X 6            /* 8-bit page at (384, 0): road, grass, kerb, car */
#define VD_FONT_U 0                 /* font: 16 x 6 cells of 8x8 texels, characters 32..127, */
#define VD_FONT_V 0
#define VD_FONT_TEX_W 128
#define VD_FONT_TEX_H 56            /* then a row of kana cells */
#define VD_KANA_V 48
/* The full-width Shift-JIS codes of the kana cells, in order: su, ta, the long vowel mark, to, re. */
#define VD_KANA_CODES {0x8358, 0x835E, 0x815B, 0x8367, 0x838C}
#define VD_KANA_COUNT 5
#define VD_LOGO_U 0                 /* title logo, 256 x 64 texels */
#define VD_LOGO_V 64
#define VD_LOGO_W 256
#define VD_LOGO_H 64
#define VD_TEX_ROAD_U 0             /* 64x64 texel images in the 8-bit page */
#define VD_TEX_GRASS_U 64
#define VD_TEX_KERB_U 128
#define VD_TEX_CAR_U 192
#define VD_TEX_SIZE 64

/* The game's own text, in Shift-JIS: the title's prompt ("start" in katakana), and the title menu's first
 * item, a label of four 16-bit codes stored low byte first ("race" in katakana and a full-width space). */
#define VD_TITLE_PROMPT_SJIS "\x83\x58\x83\x5E\x81\x5B\x83\x67"
#define VD_RACE_LABEL_CODES {0x838C, 0x815B, 0x8358, 0x8140}
#define VD_RACE_LABEL_LEN 4

/* Colour tables (VRAM x, y); x is a multiple of 16. */
#define VD_CLUT_FONT_X 320
#define VD_CLUT_FONT_Y 496
#define VD_CLUT_LOGO_X 336
#define VD_CLUT_LOGO_Y 496
#define VD_CLUT_TEX_X 0             /* 256-entry tables, one row each: road, grass, kerb, car */
#define VD_CLUT_TEX_Y 500

/* GP0 texture page attribute (bits 0-8) and colour table id, as primitives carry them. */
#define VD_TPAGE_ATTR(page_x, depth) ((page_x) | ((depth) << 7))
#define VD_CLUT_ID(x, y) (((x) >> 4) | ((y) << 6))

/* Sound RAM: the sample bank is uploaded here; reverb works at the top of sound RAM. */
#define VD_SPU_BANK_BASE 0x1000u
#define VD_SPU_REVERB_BASE 0x7C000u

/* Sound bank sample indices. */
enum {
    VD_SFX_ENGINE = 0,
    VD_SFX_BEEP,
    VD_SFX_SKID,
    VD_SFX_HIT,
    VD_SFX_COUNT
};

/* Music channels of the XA file (8 interleaved channels, double speed, 37.8 kHz stereo). */
#define VD_XA_FILE 1
#define VD_XA_CHANNELS 8
#define VD_XA_RACE_CHANNEL 0
#define VD_XA_ATTRACT_CHANNEL 1

/* The CD-DA track that plays on the title screen. */
#define VD_CDDA_TITLE_TRACK 2

/* Files on the disc. */
#define VD_FILE_TEXTURES "cdrom:\\DATA\\TEX.VRM;1"
#define VD_FILE_TRACK "cdrom:\\DATA\\TRACK.MDL;1"
#define VD_FILE_CAR "cdrom:\\DATA\\CAR.MDL;1"
#define VD_FILE_SOUNDS "cdrom:\\DATA\\SOUND.BNK;1"
#define VD_FILE_MUSIC "cdrom:\\MUSIC.XA;1"
#define VD_FILE_MOVIE "cdrom:\\INTRO.MOV;1"

/* The memory-card file. */
#define VD_CARD_FILE "bu00:BAVDRF-00001VELKO"

#endif
