// texpacks/hd_texture_pack_internal.h — the Hashes.ini pack record, shared by the pack's own files.
#pragma once
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "texpacks/hd_texture_pack.h"
#include "texpacks/texpack_image.h"

struct HdTextureEntryRecord {
    uint32_t    texture_crc = 0, clut_crc = 0;
    std::string path;  // the first PNG in file-name order that gives the key
    std::string name;  // Hashes.ini name, empty when none
    bool        ambiguous = false;
};

struct HdTextureRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A part of VRAM that still holds an upload's pixels; (src_x, src_y) is its first pixel in the upload.
struct HdTextureFragment {
    uint32_t x, y, w, h;
    uint32_t src_x, src_y;
};

struct HdTextureUpload {
    uint64_t                       id = 0;
    uint32_t                       crc = 0;
    uint16_t                       width = 0, height = 0;
    HdTextureRect                  bounds;     // encloses the fragments
    std::vector<HdTextureFragment> fragments;  // never overlapping
    std::vector<uint16_t>          cells;      // grid cells it is filed under
};

enum : int32_t { HD_DECODE_QUEUED = 0, HD_DECODE_DECODING = 1, HD_DECODE_READY = 2, HD_DECODE_FAILED = 3 };

struct HdTextureDecodeItem {
    int32_t                                      state = HD_DECODE_QUEUED;
    std::string                                  path;
    TexpackImageRef image;  // set only when ready
    uint64_t                                     bytes = 0;
    uint64_t                                     last_use = 0;
};

// Decoded images of one pack and its worker thread; every member is guarded by `mutex`.
struct HdTextureDecodeCache {
    std::mutex                                        mutex;
    std::condition_variable                           wake;
    std::unordered_map<uint64_t, HdTextureDecodeItem> items;
    std::deque<uint64_t>                              queue;
    std::thread                                       worker;
    uint64_t                                          budget = 64u << 20;
    uint64_t                                          used = 0;
    uint64_t                                          use_tick = 0;
    bool                                              worker_started = false;
    bool                                              stop = false;

    ~HdTextureDecodeCache();  // stops and joins the worker; a decode in progress finishes first
};

constexpr int k_hd_texture_cells = 512;  // 32 x 16 cells of 32 x 32 halfwords

struct HdTexturePack {
    std::string                                    root;
    std::string                                    replacement_dir;
    std::unordered_map<uint64_t, HdTextureEntryRecord> entries;  // read-only after creation
    uint64_t                                       png_count = 0;
    uint64_t                                       ambiguous_count = 0;
    uint64_t                                       hashes_ini_count = 0;

    uint64_t                              next_upload_id = 1;
    std::vector<HdTextureUpload>          uploads;  // in tracking order
    std::vector<uint64_t>                 cells[k_hd_texture_cells];  // ids filed per cell
    std::unordered_map<uint64_t, size_t>  upload_by_id;  // id to index in `uploads`
    HdTextureRect                         tracked_bounds;  // encloses every upload; empty when none

    HdTextureDecodeCache decode;  // last: its worker ends before the rest goes
};

// A rectangle that may run past the right or bottom edge, split into the pieces inside VRAM.
std::vector<HdTextureFragment> hd_texture_physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Fragment `f` with `r` cut out: up to four pieces (top band, bottom band, left, right).
void hd_texture_subtract_fragment(const HdTextureFragment &f, const HdTextureRect &r,
                                  std::vector<HdTextureFragment> *pieces);
// Smallest rectangle enclosing the fragments; empty for none.
HdTextureRect hd_texture_fragment_bounds(const std::vector<HdTextureFragment> &fragments);
// Files every upload afresh and recomputes tracked_bounds.
void hd_texture_upload_index_rebuild(HdTexturePack *pack);
bool hd_texture_rects_overlap(const HdTextureRect &a, const HdTextureRect &b);
// Ids of the uploads filed in any cell the rectangles touch, ascending, without repeats.
std::vector<uint64_t> hd_texture_upload_index_collect(const HdTexturePack *pack, const std::vector<HdTextureRect> &rects);

// "<1-8 hex digits>-<1-8 hex digits>": texture CRC, then CLUT CRC.
bool hd_texture_parse_key_text(std::string_view text, uint64_t *key);
// A file name of key text with the extension ".png" in any case.
bool hd_texture_parse_png_filename(const std::filesystem::path &path, uint64_t *key);
