/* formats.c: checks of the game's data files before they are used in place. */
#include "formats.h"

#include <stddef.h>

/* Validates loaded data files and hands back typed pointers into the caller's own buffer, so that
   buffer must outlive them. The four functions are independent, one per file kind, and follow the
   same path: reject null, misaligned or short input, check the header, then the records, and write
   the outputs last. A failure returns -1 and leaves the outputs untouched. A null output is
   skipped, which allows a call that only validates. */
int fmt_model_open(const void *data, uint32_t size, FmtModel *out)
{
    if (!data || ((uintptr_t)data & 3) || size < sizeof(FmtModelHeader))
        return -1;
    const FmtModelHeader *h = (const FmtModelHeader *)data;
    if (h->magic != FMT_MODEL_MAGIC || h->size != size)
        return -1;
    /* The match must be exact: 8 vertices, 6 normals, 1 group and 6 faces need 16 + 64 + 48 + 12 +
       216 = 356 bytes. The 16-bit counts keep the sum well within 32 bits. */
    uint32_t need = sizeof(FmtModelHeader) + (uint32_t)h->vertex_count * sizeof(FmtVertex) +
                    (uint32_t)h->normal_count * sizeof(FmtVertex) + (uint32_t)h->group_count * sizeof(FmtGroup) +
                    (uint32_t)h->face_count * sizeof(FmtFace);
    if (need != size)
        return -1;
    const uint8_t *p = (const uint8_t *)data + sizeof(FmtModelHeader);
    const FmtVertex *vertices = (const FmtVertex *)p;
    p += (uint32_t)h->vertex_count * sizeof(FmtVertex);
    const FmtVertex *normals = (const FmtVertex *)p;
    p += (uint32_t)h->normal_count * sizeof(FmtVertex);
    const FmtGroup *groups = (const FmtGroup *)p;
    p += (uint32_t)h->group_count * sizeof(FmtGroup);
    const FmtFace *faces = (const FmtFace *)p;

    for (uint32_t i = 0; i < h->face_count; ++i) {
        const FmtFace *f = &faces[i];
        /* v[3] of a triangle stays unchecked, so it may be used only when FMT_FACE_QUAD is set. */
        int corners = (f->kind & FMT_FACE_QUAD) ? 4 : 3;
        for (int c = 0; c < corners; ++c)
            if (f->v[c] >= h->vertex_count)
                return -1;
        /* Unlit faces may hold any value in normal. */
        if ((f->kind & FMT_FACE_LIT) && f->normal >= h->normal_count)
            return -1;
    }
    for (uint32_t g = 0; g < h->group_count; ++g)
        if ((uint32_t)groups[g].first_face + groups[g].face_count > h->face_count || groups[g].radius < 0)
            return -1;
    if (out) {
        out->header = h;
        out->vertices = vertices;
        out->normals = normals;
        out->groups = groups;
        out->faces = faces;
    }
    return 0;
}

int fmt_vram_open(const void *data, uint32_t size, const FmtVramRect **rects, uint32_t *count)
{
    if (!data || ((uintptr_t)data & 3) || size < sizeof(FmtVramHeader))
        return -1;
    const FmtVramHeader *h = (const FmtVramHeader *)data;
    if (h->magic != FMT_VRAM_MAGIC || h->size != size || h->count > 256 ||
        sizeof(FmtVramHeader) + h->count * sizeof(FmtVramRect) > size)
        return -1;
    const FmtVramRect *r = (const FmtVramRect *)(h + 1);
    for (uint32_t i = 0; i < h->count; ++i) {
        /* This product can wrap for huge w and h, but the position tests come earlier in the
           condition and reject those first. Testing offset > size before the subtraction likewise
           keeps size - offset from wrapping. */
        uint32_t bytes = (uint32_t)r[i].w * r[i].h * 2;
        if (!r[i].w || !r[i].h || (uint32_t)r[i].x + r[i].w > 1024 || (uint32_t)r[i].y + r[i].h > 512 ||
            (bytes & 3) || (r[i].offset & 3) || r[i].offset > size || bytes > size - r[i].offset)
            return -1;
    }
    if (rects)
        *rects = r;
    if (count)
        *count = h->count;
    return 0;
}

int fmt_bank_open(const void *data, uint32_t size, const FmtBankHeader **header, const FmtSample **samples)
{
    if (!data || ((uintptr_t)data & 3) || size < sizeof(FmtBankHeader))
        return -1;
    const FmtBankHeader *h = (const FmtBankHeader *)data;
    /* The count limit comes first so that the table size cannot overflow. The sample data must
       then reach exactly to the end of the file. */
    if (h->magic != FMT_BANK_MAGIC || h->count > 64 ||
        sizeof(FmtBankHeader) + h->count * sizeof(FmtSample) > h->data_offset || (h->data_offset & 63) ||
        (h->data_size & 63) || h->data_offset > size || h->data_size != size - h->data_offset)
        return -1;
    const FmtSample *s = (const FmtSample *)(h + 1);
    /* loop_offset is checked whatever the flags say, so a sample that does not loop needs a valid
       value too. */
    for (uint32_t i = 0; i < h->count; ++i)
        if ((s[i].offset & 15) || (s[i].size & 15) || !s[i].size || s[i].offset > h->data_size ||
            s[i].size > h->data_size - s[i].offset || (s[i].loop_offset & 15) || s[i].loop_offset >= s[i].size)
            return -1;
    if (header)
        *header = h;
    if (samples)
        *samples = s;
    return 0;
}

int fmt_movie_open(const void *data, uint32_t size, const FmtMovieHeader **out)
{
    if (!data || ((uintptr_t)data & 3) || size < sizeof(FmtMovieHeader))
        return -1;
    const FmtMovieHeader *h = (const FmtMovieHeader *)data;
    /* The frame and chunk limits are the lengths of the header's arrays, which keeps the loops
       below inside them. */
    if (h->magic != FMT_MOVIE_MAGIC || !h->width || !h->height || (h->width & 15) || (h->height & 15) ||
        h->width > 320 || h->height > 240 || h->frame_count > FMT_MOVIE_MAX_FRAMES ||
        h->chunk_count > FMT_MOVIE_MAX_CHUNKS || !h->vblanks_per_frame)
        return -1;
    /* Chunks must follow one another without gaps. The header fills sector 0, so a first chunk of
       8 sectors and 5 frames makes the next start at sector 9 and frame 5. */
    uint32_t next_frame = 0, next_sector = 1;
    for (uint32_t c = 0; c < h->chunk_count; ++c) {
        const FmtMovieChunk *k = &h->chunks[c];
        if (k->first_frame != next_frame || k->first_sector != next_sector || !k->sector_count ||
            k->sector_count > FMT_MOVIE_MAX_CHUNK_SECTORS || !k->frame_count)
            return -1;
        uint32_t chunk_bytes = (uint32_t)k->sector_count * FMT_MOVIE_SECTOR;
        for (uint32_t f = k->first_frame; f < (uint32_t)k->first_frame + k->frame_count; ++f) {
            if (f >= h->frame_count)
                return -1;
            const FmtMovieFrame *fr = &h->frames[f];
            /* Dividing the remaining bytes by 4 avoids the overflow that words * 4 could have. */
            if ((fr->offset & 3) || !fr->words || (fr->words & 31) || fr->offset > chunk_bytes ||
                fr->words > (chunk_bytes - fr->offset) / 4)
                return -1;
        }
        next_frame += k->frame_count;
        next_sector += k->sector_count;
    }
    /* Catches trailing frames that no chunk covers. */
    if (next_frame != h->frame_count)
        return -1;
    if (out)
        *out = h;
    return 0;
}
