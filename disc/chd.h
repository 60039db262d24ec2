// disc/chd.h — reader for CHD (compressed hunks of data) version 5 images: header, metadata and
// hunks, with the zlib, LZMA, Huffman, FLAC and zstd codecs and their CD-ROM variants.
#pragma once
#include <cstdint>

enum chd_error : int {
    CHDERR_NONE = 0,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_READ_ERROR = 9,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_UNSUPPORTED_VERSION = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_UNSUPPORTED_FORMAT = 25,
};

constexpr int CHD_OPEN_READ = 1;

constexpr uint32_t CHD_METADATA_TAG_CHT2 = 0x43485432; // "CHT2": CD track, current form
constexpr uint32_t CHD_METADATA_TAG_CHTR = 0x43485452; // "CHTR": CD track, old form
constexpr uint32_t CHD_METADATA_ANY_TAG = 0;

constexpr uint32_t CHD_CD_FRAME_BYTES = 2448; // 2352 sector bytes + 96 subcode bytes

struct chd_header {
    uint32_t length;          // header bytes (124 for version 5)
    uint32_t version;
    uint32_t compression[4];  // codec four-character codes; 0 = unused
    uint64_t logicalbytes;
    uint64_t mapoffset;
    uint64_t metaoffset;
    uint32_t hunkbytes;
    uint32_t totalhunks;
    uint32_t unitbytes;
    uint64_t unitcount;
    uint8_t rawsha1[20];
    uint8_t sha1[20];
    uint8_t parentsha1[20];
};

struct chd_file;

// Opens read-only; parent images are not supported (CHDERR_REQUIRES_PARENT).
chd_error chd_open(const char *path, int mode, chd_file *parent, chd_file **out);
void chd_close(chd_file *chd);
const chd_header *chd_get_header(const chd_file *chd);

// The searchindex-th metadata item with that tag (CHD_METADATA_ANY_TAG for any); copies at most
// output_length bytes. Each result pointer may be null.
chd_error chd_get_metadata(chd_file *chd, uint32_t search_tag, uint32_t search_index, void *output,
                           uint32_t output_length, uint32_t *result_length, uint32_t *result_tag,
                           uint8_t *result_flags);

// Decodes hunk `hunk` into `buffer` (hunkbytes bytes).
chd_error chd_read(chd_file *chd, uint32_t hunk, void *buffer);

const char *chd_error_string(chd_error error);

// Frames whose sync pattern and parity were rebuilt by a CD codec since start (diagnostics).
uint64_t chd_cd_frames_rebuilt(void);
