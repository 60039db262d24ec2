/* formats.h: the game's data files, as the asset tools write them and the game reads them. All
 * fields are little-endian; every record keeps its fields naturally aligned, so a file loaded at a
 * word-aligned address can be used in place once it has been checked. */
#ifndef VD_FORMATS_H
#define VD_FORMATS_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Models: vertices, face normals, culling groups and faces ---- */
#define FMT_MODEL_MAGIC 0x314D4456u /* "VDM1" */

enum {
    FMT_FACE_QUAD = 0x01,     /* four vertices, else three */
    FMT_FACE_TEXTURED = 0x02, /* uv, clut and tpage are used */
    FMT_FACE_GOURAUD = 0x04,  /* one colour per vertex, else rgb[0] */
    FMT_FACE_LIT = 0x08,      /* colour comes from lighting the face normal */
    FMT_FACE_SEMI = 0x10,     /* semi-transparent */
    FMT_FACE_DOUBLE = 0x20,   /* drawn from both sides */
};

typedef struct FmtModelHeader {
    uint32_t magic;
    uint16_t vertex_count;
    uint16_t normal_count;
    uint16_t group_count;
    uint16_t face_count;
    uint32_t size; /* bytes of the whole file */
} FmtModelHeader;

typedef struct FmtVertex {
    int16_t x, y, z, pad;
} FmtVertex;

/* Faces first_face .. first_face + face_count - 1 lie within radius of (cx, cy, cz). */
typedef struct FmtGroup {
    uint16_t first_face, face_count;
    int16_t cx, cy, cz, radius;
} FmtGroup;

typedef struct FmtFace {
    uint16_t v[4];
    uint8_t uv[4][2];
    uint8_t rgb[4][3];
    uint8_t kind;
    uint8_t pad;
    uint16_t normal;
    uint16_t clut;
    uint16_t tpage;
} FmtFace;

typedef struct FmtModel {
    const FmtModelHeader *header;
    const FmtVertex *vertices;
    const FmtVertex *normals;
    const FmtGroup *groups;
    const FmtFace *faces;
} FmtModel;

/* Checks a model file (sizes, counts, every index in range) and points out its tables. 0 or -1. */
int fmt_model_open(const void *data, uint32_t size, FmtModel *out);

/* ---- Video memory images: rectangles uploaded as they are ---- */
#define FMT_VRAM_MAGIC 0x31524456u /* "VDR1" */

typedef struct FmtVramHeader {
    uint32_t magic;
    uint32_t count;
    uint32_t size;
} FmtVramHeader;

typedef struct FmtVramRect {
    uint16_t x, y, w, h; /* in 16-bit VRAM pixels */
    uint32_t offset;     /* from the start of the file; w * h * 2 bytes */
} FmtVramRect;

/* Checks the file: every rectangle inside VRAM, with an even pixel count, its data inside the file. */
int fmt_vram_open(const void *data, uint32_t size, const FmtVramRect **rects, uint32_t *count);

/* ---- Sound bank: ADPCM samples for sound RAM ---- */
#define FMT_BANK_MAGIC 0x31424456u /* "VDB1" */

enum { FMT_SAMPLE_LOOP = 1 };

typedef struct FmtBankHeader {
    uint32_t magic;
    uint32_t count;
    uint32_t data_offset; /* from the start of the file; a multiple of 64 */
    uint32_t data_size;   /* a multiple of 64 (whole DMA blocks) */
} FmtBankHeader;

typedef struct FmtSample {
    uint32_t offset; /* from data_offset; a multiple of 16 (one ADPCM block) */
    uint32_t size;
    uint16_t pitch;  /* pitch register value that plays the sample at its own rate */
    uint16_t flags;
    uint32_t loop_offset; /* from the sample's start, a multiple of 16 */
} FmtSample;

int fmt_bank_open(const void *data, uint32_t size, const FmtBankHeader **header, const FmtSample **samples);

/* ---- Intro movie: frames of MDEC run-length data in chunks of whole sectors ---- */
#define FMT_MOVIE_MAGIC 0x31564456u /* "VDV1" */
#define FMT_MOVIE_SECTOR 2048
#define FMT_MOVIE_MAX_CHUNK_SECTORS 32
#define FMT_MOVIE_MAX_CHUNKS 48
#define FMT_MOVIE_MAX_FRAMES 150

typedef struct FmtMovieChunk {
    uint16_t first_sector; /* from the start of the file */
    uint16_t sector_count;
    uint16_t first_frame;
    uint16_t frame_count;
} FmtMovieChunk;

typedef struct FmtMovieFrame {
    uint32_t offset; /* bytes from the start of its chunk, a multiple of 4 */
    uint32_t words;  /* MDEC parameter words, a multiple of 32 */
} FmtMovieFrame;

/* The first sector of the file. Frames are 16-pixel-wide columns of macroblocks, left to right. */
typedef struct FmtMovieHeader {
    uint32_t magic;
    uint16_t width, height; /* multiples of 16 */
    uint16_t frame_count;
    uint16_t chunk_count;
    uint16_t vblanks_per_frame;
    uint16_t quant_scale; /* informative: the largest scale used */
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t idct[64]; /* the matrix the game loads, as the MDEC takes it */
    FmtMovieChunk chunks[FMT_MOVIE_MAX_CHUNKS];
    FmtMovieFrame frames[FMT_MOVIE_MAX_FRAMES];
} FmtMovieHeader;

int fmt_movie_open(const void *data, uint32_t size, const FmtMovieHeader **out);

#ifdef __cplusplus
}
#endif
#endif
