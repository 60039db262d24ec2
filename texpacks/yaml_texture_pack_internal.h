// texpacks/yaml_texture_pack_internal.h — the config.yaml pack record and the rules its own files share;
// not for the pack's callers.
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
#include <unordered_set>
#include <vector>

#include "texpacks/gpu_hd_textures.h"
#include "texpacks/texpack_image.h"
#include "texpacks/yaml_texture_pack.h"

struct YamlTextureEntry {
    YamlTextureKey key;
    std::string    path;  // the image file; for an alias, its target
    bool           duplicate = false;  // another file or alias gave the same name later
};

// Texpage entries of one geometry, by hash.
struct YamlTexturePageRegion {
    uint32_t offset_x = 0, offset_y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<uint64_t>> hashes;
};

enum : int32_t { YAML_DECODE_QUEUED = 0, YAML_DECODE_DECODING = 1, YAML_DECODE_READY = 2, YAML_DECODE_FAILED = 3 };

struct YamlTextureDecode {
    int32_t         state = YAML_DECODE_QUEUED;
    std::string     path;
    TexpackImageRef image;  // while ready
    uint64_t        bytes = 0;
    uint64_t        last_use = 0;
};

// A texture dump waiting to be written: the target file and its RGBA image.
struct YamlDump {
    std::filesystem::path path;
    TexpackImageRef       image;
};

// The pack's worker thread: it writes dumps first, then decodes; every field is guarded by `mutex`.
struct YamlTextureWorker {
    std::mutex                                      mutex;
    std::condition_variable                         wake;  // the thread's jobs, and waiters for dump room
    std::unordered_map<uint64_t, YamlTextureDecode> items;  // by entry id, at most 512
    std::deque<uint64_t>                            queue;  // ids waiting, at most 32
    std::deque<YamlDump>                            dumps;  // at most 8 waiting
    std::thread                                     thread;
    uint64_t    decode_budget = 64u << 20;  // MaxReplacementCacheVRAMUsage, bytes; 0 disables decoding
    uint64_t    used = 0;
    uint64_t    use_tick = 0;
    uint64_t    queued_dump_bytes = 0;  // RGBA of waiting and running dumps
    bool        dump_busy = false;
    std::string dump_failure;  // the latest failed dump write
    bool        stop = false;

    ~YamlTextureWorker();  // stops and joins the thread: queued dumps are written, queued decodes abandoned
};

// Starts the worker thread if it is not running; called with `mutex` held.
void yaml_texture_worker_start(YamlTextureWorker &worker);
// Writes the front dump: taken under `lock`, written unlocked, finished under `lock` again.
void yaml_texture_run_dump_job(YamlTextureWorker &worker, std::unique_lock<std::mutex> &lock);

// A VRAM rectangle in halfword columns and lines.
struct YamlRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const YamlRect &) const = default;
};

inline bool yaml_rects_overlap(const YamlRect &a, const YamlRect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The common part of two overlapping rectangles.
inline YamlRect yaml_rect_intersection(const YamlRect &a, const YamlRect &b)
{
    const uint32_t x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    const uint32_t x1 = a.x + a.w < b.x + b.w ? a.x + a.w : b.x + b.w;
    const uint32_t y1 = a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h;
    return {x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle holding both; an empty one (no width or height) adds nothing.
inline YamlRect yaml_rect_bounds(const YamlRect &a, const YamlRect &b)
{
    if (!a.w || !a.h)
        return b;
    if (!b.w || !b.h)
        return a;
    const uint32_t x0 = a.x < b.x ? a.x : b.x, y0 = a.y < b.y ? a.y : b.y;
    const uint32_t x1 = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
    const uint32_t y1 = a.y + a.h > b.y + b.h ? a.y + a.h : b.y + b.h;
    return {x0, y0, x1 - x0, y1 - y0};
}

// One draw's use of a source, kept for dumping.
struct YamlPaletteRecord {
    YamlRect rect;  // sampled halfwords, relative to the source's origin
    uint16_t palette[256] = {};
    uint64_t palette_hash = 0;
    uint16_t palette_count = 0;  // 16, 256 (cut at the VRAM edge) or 0 for direct colour
    uint16_t clut_x = 0, clut_y = 0, page_x = 0, page_y = 0;
    uint8_t  mode = 0;
    uint8_t  semi_transparent = 0;
};

struct YamlTexturePack;

// An immutable copy of VRAM halfwords as they stood when an upload landed (kind 0) or a page was dumped (1).
struct YamlTextureSource {
    YamlRect                       rect;
    uint64_t                       hash = 0;  // of `pixels`
    std::vector<uint16_t>          pixels;    // w * h, row-major
    std::vector<YamlPaletteRecord> records;
    YamlTexturePack               *owner = nullptr;
    uint8_t                        kind = YAML_TEXTURE_UPLOAD;
    bool                           drawn = false;  // sampled by a draw: never coalesced
};
using YamlSourceRef = std::shared_ptr<YamlTextureSource>;

struct YamlUpload {
    YamlSourceRef source;
    YamlRect      rect;  // what of the source still stands in VRAM
    uint32_t      splits = 0;
};

struct YamlPageSource {
    YamlSourceRef source;
    uint8_t       mode = 0;
    uint16_t      clut_x = 0, clut_y = 0;
};

struct YamlPendingCopy {
    YamlRect source_rect, upload_rect;
    uint32_t splits = 0;
};

struct YamlRectHash {
    YamlRect        rect;
    uint64_t        hash = 0;
    const uint16_t *vram = nullptr;
};

struct YamlMatchCache {
    HdTextureDrawQuery            query;
    int32_t                       semi_transparent = 0;
    int32_t                       result = 0;
    std::vector<YamlTextureMatch> matches;
};

// Names already dumped, oldest first; a reloaded pack of the same root shares it.
struct YamlDumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string>         order;
};

constexpr size_t k_yaml_upload_limit = 8192;
constexpr size_t k_yaml_source_limit = 8192;
constexpr size_t k_yaml_match_cache_limit = 256;

struct YamlTexturePack {
    std::string                                                 root;  // absolute, lexically normal
    std::string                                                 notes;  // joined by "; "
    std::string                                                 info_text;
    std::filesystem::path                                       replacements_dir;
    std::filesystem::path                                       dumps_dir;
    std::vector<YamlTextureEntry>                               entries;  // load order; id = index + 1
    std::unordered_map<uint64_t, std::vector<uint64_t>>         upload_index[3];  // by mode, then hash
    std::unordered_map<uint64_t, YamlTexturePageRegion>         page_index[3];    // by mode, then region key
    std::unordered_map<std::string, uint64_t>                   names;  // formatted name to entry index
    std::vector<YamlUpload>                                     uploads;  // oldest first
    std::vector<YamlPageSource>                                 page_sources;
    std::deque<YamlSourceRef>                                   sources;  // every live source, oldest first
    std::vector<YamlPendingCopy>                                pending_copies;
    bool                                                        copy_open = false;
    std::vector<YamlRectHash>                                   rect_hashes;  // oldest first
    std::vector<YamlMatchCache>                                 match_cache;  // oldest first
    // Boxes around the texture pages and the CLUT rows that the cached draws read (never smaller; restarted
    // when an entry joins an empty cache), so that a VRAM write elsewhere skips the cache.
    YamlRect                                                    match_cache_pages, match_cache_cluts;
    std::shared_ptr<YamlDumpHistory> dump_history = std::make_shared<YamlDumpHistory>();
    YamlTexturePackConfig                                       config;
    uint64_t snapshot_bytes = 0;        // 2 per halfword of every source in `sources`
    uint64_t palette_record_count = 0;  // records of every source
    uint64_t hash_cache_budget = 64u << 20;  // MaxHashCacheVRAMUsageMB, bytes
    uint64_t hash_cache_limit = 256;         // MaxHashCacheEntries
    uint64_t revision = 1;
    std::string dump_error;
    uint64_t    dumps_queued = 0;
    uint64_t    note_count = 0;
    uint64_t    duplicate_count = 0;
    bool        budget_noted = false;  // the candidate budget note was given

    YamlTextureWorker worker;  // last: its thread ends before the rest goes
};

constexpr size_t k_yaml_texture_entry_limit = 262144;

bool yaml_texture_valid_key(const YamlTextureKey &key);
// The formatted name of a valid key (at most 191 characters); empty for an invalid key.
std::string yaml_texture_stem(const YamlTextureKey &key);
// True for ".png", ".jpg", ".jpeg" or ".webp" after the last dot, in any ASCII case.
bool yaml_texture_image_extension(std::string_view path);
// "<width>x<height>", both non-zero decimal u16 values.
bool yaml_texture_dimensions(std::string_view text, uint16_t *width, uint16_t *height);
// A whole field of decimal digits (no sign, no blanks) of at most `max`.
bool yaml_texture_number(std::string_view text, uint32_t max, uint32_t *out);

// Records a diagnostic: always counted, kept in `notes` while they stay short.
void yaml_texture_pack_note(YamlTexturePack *pack, std::string_view message);
// Files one replacement under its formatted name; a name given again marks the first entry duplicate.
// Throws std::length_error past the entry limit.
void yaml_texture_pack_add_entry(YamlTexturePack *pack, const YamlTextureKey &key, const std::string &path);
// Reads the root's config.yaml: settings and aliases; every problem is a note.
void yaml_texture_pack_read_config(YamlTexturePack *pack);

// The VRAM rectangle a draw samples; false for a query outside VRAM or malformed.
bool yaml_texture_query_rect(const HdTextureDrawQuery *query, YamlRect *out);
// Texels per VRAM halfword of a colour mode: 4, 2, 1.
inline uint32_t yaml_texture_ratio(uint8_t mode)
{
    return mode == YAML_TEXTURE_P4 ? 4 : mode == YAML_TEXTURE_P8 ? 2 : 1;
}
// The texture page a draw reads and, for CLUT modes, its CLUT row (empty for direct colour).
inline YamlRect yaml_texture_draw_page(const HdTextureDrawQuery &q)
{
    return {q.page_x, q.page_y, 256 / yaml_texture_ratio(q.mode), 256};
}
inline YamlRect yaml_texture_draw_clut(const HdTextureDrawQuery &q)
{
    if (q.mode == YAML_TEXTURE_C16 || q.clut_x >= 1024)
        return {};
    const uint32_t entries = q.mode == YAML_TEXTURE_P4 ? 16 : 256;
    return {q.clut_x, q.clut_y, entries < 1024u - q.clut_x ? entries : 1024u - q.clut_x, 1};
}

// The rows of `rect` (inside the source) of a source's pixel copy, as yaml_texture_hash_rect hashes VRAM.
uint64_t yaml_texture_snapshot_hash(const YamlTextureSource &source, const YamlRect &rect);

// A copy of `rect` from VRAM that fits the snapshot budget, evicting the oldest sources for room; null when it
// cannot be had (a source larger than the whole budget also sets `dump_error`).
YamlSourceRef yaml_texture_capture_source(YamlTexturePack *pack, const YamlRect &rect, const uint16_t *vram,
                                          uint8_t kind);
// Finalizes and drops every source that no upload or page source refers to.
void yaml_texture_retire_unused(YamlTexturePack *pack);
// Queues the dumps of a source's records and empties them: false when a dump could not be queued.
bool yaml_texture_finalize_source(YamlTexturePack *pack, YamlTextureSource &source);
