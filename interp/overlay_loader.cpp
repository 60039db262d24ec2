// interp/overlay_loader.cpp — the overlay loader: the cache index, the lazy manifest index, loading and
// validating modules, the candidate tables and publication. Everything runs on the main thread, except
// overlay_loader_init, which the start-up worker calls before the guest starts.
#include "interp/overlay_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interp_services.h"
#include "core/memory.h"
#include "guest/code_file_trust.h"
#include "interp/data_shards.h"
#include "interp/overlay_cache.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader_control.h"
#include "interp/overlay_loader_diag.h"

namespace {

constexpr int k_lazy_row_capacity = 65536;
// Must stay equal to the range of entry_hash, whose 0xFFFF mask yields 0 to 65535. The hash
// indexes bucket directly, with no further reduction.
constexpr int k_lazy_bucket_count = 65536;
constexpr int k_lazy_link_capacity = 524288;
constexpr int k_loaded_path_capacity = 4096;
constexpr int k_owner_capacity = k_overlay_owner_capacity;
// The hash gives the first slot to probe and the search wraps at this count, so it too has to
// cover the full 16-bit range of entry_hash.
constexpr int k_exact_slot_count = 65536;
constexpr int k_range_link_capacity = 262144;
constexpr int k_pair_capacity = 4096;
constexpr int k_checked_region_capacity = 256;
constexpr int k_page_count = k_overlay_ram_bytes >> 12;
// Forces a full comparison in code_check whatever sum is stored, so a new row can start with a sum
// of 0.
constexpr uint8_t k_verdict_unchecked = 255;
constexpr uint8_t k_verdict_matches = 0;
constexpr uint8_t k_verdict_differs = 1;

// One module file found by the scan. Rows name it by its index in the cache array, so whatever
// moves entries there must be followed by lazy_index_rebuild.
struct CacheEntry {
    uint32_t region;
    uint32_t region_crc;
    uint32_t segment;
    int64_t mtime;
    // Entries in the manifest against entries that got a lazy row. Only when the two are equal can
    // the rows speak for the whole module, which preload_resident and whole_module_matches insist
    // on.
    int32_t entry_count;
    int32_t indexed_rows;
    uint8_t tier_rank;
    // Set once the manifest has parsed and its segment agrees with the folder's.
    uint8_t indexed;
    // Set by overlay_loader_try_load_region when a chosen module added no candidates, which takes
    // it out of later choices. A rescan keeps the entry of a known path, and with it this flag.
    uint8_t load_failed;
    int32_t bios_resident;
    // Set when the candidate table had no room for the module. It also keeps candidate_overflow
    // from counting the same module at each new attempt.
    int32_t suppressed;
    int32_t loaded_at;  // the loaded-path count `loaded` was computed at; -1 never
    int32_t loaded;
    char path[k_overlay_path_max];
};

// One manifest entry, searchable while its module is still unopened. Each row sits in two lists at
// once: its hash bucket and the rows of its module.
struct LazyRow {
    int32_t module;
    OverlayManifestEntry entry;
    // Means something only while the verdict is not unchecked: it is the page sum at which that
    // verdict was reached.
    int32_t pagegen_sum;
    uint8_t verdict;
    int32_t next_in_bucket;
    int32_t next_of_module;
};

struct Link {
    int32_t item;
    int32_t next;
};

// Lists of links per 4 KiB page, appended at the tail.
template <int Capacity>
struct PageLinks {
    // A pool shared by the lists of all pages; head and tail hold indices into it, with -1 for an
    // empty list. Zeroed storage does not count as empty, because index 0 is a real link, so
    // clear() has to run before the first link().
    Link links[Capacity];
    int32_t count;
    int32_t head[k_page_count];
    int32_t tail[k_page_count];
    bool overflow;

    void clear()
    {
        count = 0;
        overflow = false;
        for (int page = 0; page < k_page_count; ++page) head[page] = tail[page] = -1;
    }
    // Links the item to every page its ranges touch, once per page; false when the links ran out.
    bool link(int32_t item, const uint32_t *starts, const uint32_t *lengths, int ranges)
    {
        for (int r = 0; r < ranges; ++r) {
            uint32_t start = starts[r] & 0x1FFFFFFF;
            // A range that starts outside RAM or has no length touches no page. It is passed over
            // without counting as a failure.
            if (start >= k_overlay_ram_bytes || lengths[r] == 0) continue;
            uint32_t first = start >> 12;
            // The last byte decides, not the end address. A range at 0x10F00 of length 0x200 ends
            // at 0x110FF and so touches pages 0x10 and 0x11.
            uint32_t last = (start + lengths[r] - 1) >> 12;
            if (last >= k_page_count) last = k_page_count - 1;
            for (uint32_t page = first; page <= last; ++page) {
                // Looking at the tail is enough to find a duplicate, because all ranges of an item
                // are linked in one call and nothing else is appended in between. If the item's
                // second range starts at 0x11800, page 0x11 already ends with this item and gets
                // no second link.
                if (tail[page] >= 0 && links[tail[page]].item == item) continue;
                if (count >= Capacity) {
                    // Links already made for this item stay in place, so after an overflow the
                    // lists are incomplete. Readers must look at the flag before trusting them.
                    overflow = true;
                    return false;
                }
                links[count] = {item, -1};
                if (tail[page] >= 0)
                    links[tail[page]].next = count;
                else
                    head[page] = count;
                tail[page] = count++;
            }
        }
        return true;
    }
};

// A slot of an open-addressed table. Slots are filled and not emptied again, which is why a search
// may stop at the first empty one.
struct ExactSlot {
    uint32_t entry;  // physical; 0 empty
    int32_t first;
};

// Remembers a fully registered module so that a second file with the same contents is recognised.
// The entries are a copy of its own, since the parsed manifest is gone once load_module returns.
struct LoadedPair {
    uint64_t pair_id;
    OverlayManifestEntry *entries;
    int32_t entry_count;
    int32_t tier_rank;
    int32_t kind;
};

// The whole state of the loader, in one static object. Its zeroed start is relied on: the exact
// slots read as empty and a generation of 0 means not yet started.
struct LoaderState {
    bool active;
    bool load_frozen;
    char cache_root[512];
    char game_id[64];
    uint32_t config_hash;
    bool canonical_root_known;
    char canonical_root[k_overlay_path_max];
    char message[256];
    OverlayLoaderSettings settings;

    CacheEntry cache[k_overlay_cache_index_capacity];
    int cache_count;

    LazyRow rows[k_lazy_row_capacity];
    int row_count;
    int32_t bucket[k_lazy_bucket_count];
    int32_t module_rows[k_overlay_cache_index_capacity];
    PageLinks<k_lazy_link_capacity> lazy_pages;
    bool lazy_overflow;

    char loaded_paths[k_loaded_path_capacity][k_overlay_path_max];
    int loaded_path_count;
    // Pointers into the loaded modules. One may stay here only as long as its library is open.
    void (*owner_flush[k_owner_capacity])(void);
    int owner_first[k_owner_capacity];  // a module's candidates: [first, first + count)
    int owner_count[k_owner_capacity];
    int registered_modules;

    OverlayCandidate candidates[k_overlay_candidate_capacity];
    int candidate_count;
    // Candidates now in the valid state. It stays right only if state changes after registration
    // go through overlay_loader_set_candidate_state.
    int valid_count;
    uint64_t candidate_overflow;
    ExactSlot exact[k_exact_slot_count];
    // One bit for each aligned RAM word, so the size is bytes / 4 words / 32 bits per element. It
    // answers quickly whether an address is an entry in the lazy index or among the candidates.
    uint32_t exact_bitmap[k_overlay_ram_bytes / 4 / 32];
    PageLinks<k_range_link_capacity> range_pages;
    uint32_t range_generation;

    LoadedPair pairs[k_pair_capacity];
    int pair_count;
    uint32_t pair_aliases;

    uint32_t code_generation;
    uint32_t loader_generation;
    uint32_t checked_regions[k_checked_region_capacity];
    int checked_region_count;
    uint32_t file_found;
    uint32_t last_crc;
};

LoaderState s_loader;

}  // namespace

void overlay_loader_note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Each note replaces the one before it, and text beyond the buffer is cut off. After a scan
    // with several complaints, only the last can be read.
    vsnprintf(s_loader.message, sizeof s_loader.message, format, args);
    va_end(args);
}

namespace {

bool env_set(const char *name)
{
    const char *value = getenv(name);
    // Unset, empty and any text starting with '0' count as off, so "0" and "01" are both off while
    // "1" and "yes" are on.
    return value && value[0] && value[0] != '0';
}

// The low 16 bits of a product depend only on the low 16 bits of the factors, so 0x80010 and
// 0x90010 share a bucket. Every search must therefore compare the full address as well.
uint32_t entry_hash(uint32_t physical) { return (physical * 0x9E3779B1u) & 0xFFFF; }

void bump(uint32_t *generation)
{
    // Wraps from 0xFFFFFFFF to 1, skipping 0, because overlay_loader_init takes 0 to mean that the
    // counter has not been started.
    if (++*generation == 0) *generation = 1;
}

void exact_bit_set(uint32_t physical)
{
    if ((physical & 3) || physical >= k_overlay_ram_bytes) return;
    uint32_t word = physical >> 2;
    // For 0x10008 the word is 0x4002, which is bit 2 of element 0x200. Addresses that are not
    // word-aligned or lie beyond RAM have no bit and were turned away above.
    s_loader.exact_bitmap[word >> 5] |= 1u << (word & 31);
}

void watch_ranges(const uint32_t *starts, const uint32_t *lengths, int ranges)
{
    for (int r = 0; r < ranges; ++r) {
        uint32_t start = starts[r] & 0x1FFFFFFF;
        // The length is compared with the room left after start, not start + length with the size,
        // since that sum could wrap. The test of start comes first so that the subtraction cannot
        // wrap either.
        if (start < g_psx_ram_size && lengths[r] && lengths[r] <= g_psx_ram_size - start)
            overlay_watch_set_range(start, lengths[r]);
    }
}

// The write generations of the pages under an entry's ranges: unchanged means its RAM is unchanged.
int32_t pagegen_sum(const uint32_t *starts, const uint32_t *lengths, int ranges)
{
    // Unsigned, so that the addition may wrap without undefined behaviour. Only equality with an
    // earlier sum matters, not the size of the number.
    uint32_t sum = 0;
    for (int r = 0; r < ranges; ++r) {
        uint32_t start = starts[r] & 0x1FFFFFFF;
        // Ranges outside RAM add nothing to the sum, so a change in them cannot show here.
        if (start < k_overlay_ram_bytes && lengths[r] && start < g_psx_ram_size &&
            lengths[r] <= g_psx_ram_size - start)
            sum += overlay_watch_pagegen_sum(start & g_psx_ram_mask, lengths[r]);
    }
    return static_cast<int32_t>(sum);
}

// The code check of an entry with its stored sum and verdict (the fast path when no page was written).
bool code_check(const OverlayManifestEntry &entry, int32_t *stored_sum, uint8_t *verdict)
{
    int32_t sum = pagegen_sum(entry.range_start, entry.range_length, entry.range_count);
    // With a stored sum of 7 and a verdict of matches, a new sum of 7 returns true without reading
    // the code. A sum of 8 means some page was written, and the ranges are compared again even if
    // the write missed them.
    if (*verdict != k_verdict_unchecked && sum == *stored_sum) return *verdict == k_verdict_matches;
    uint32_t crc = 0;
    bool matches = overlay_entry_matches_ram(entry, g_psx_ram, g_psx_ram_size, &crc);
    // Updated only on this slow path, so it holds the CRC of the latest real comparison and not of
    // the latest check.
    s_loader.last_crc = crc;
    *stored_sum = sum;
    *verdict = matches ? k_verdict_matches : k_verdict_differs;
    return matches;
}

bool lazy_row_check(LazyRow &row)
{
    // Runs on every check, ahead of the stored verdict, so that the ranges of an unsound entry are
    // never handed to the sum or the comparison.
    if (!overlay_manifest_entry_sound(row.entry)) {
        row.verdict = k_verdict_differs;
        return false;
    }
    return code_check(row.entry, &row.pagegen_sum, &row.verdict);
}

bool path_loaded(const char *path)
{
    for (int i = 0; i < s_loader.loaded_path_count; ++i)
        if (strcmp(s_loader.loaded_paths[i], path) == 0) return true;
    return false;
}

bool module_loaded(CacheEntry &module)
{
    // The list of loaded paths only grows, so an unchanged count means an unchanged list and the
    // stored answer holds. This saves a string search of the whole list for each module a lookup
    // considers.
    if (module.loaded_at != s_loader.loaded_path_count) {
        module.loaded = path_loaded(module.path);
        module.loaded_at = s_loader.loaded_path_count;
    }
    return module.loaded != 0;
}

int cache_index_of(const char *path)
{
    for (int i = 0; i < s_loader.cache_count; ++i)
        if (strcmp(s_loader.cache[i].path, path) == 0) return i;
    return -1;
}

bool read_resident_flag(const char *module_path)
{
    char path[k_overlay_path_max];
    // The mark lies in a companion file next to the module. A missing or unreadable one means the
    // module is not resident.
    if (!overlay_cache_companion_path(path, sizeof path, module_path, ".resident")) return false;
    FILE *file = fopen(path, "rb");
    if (!file) return false;
    char head[256];
    // Reads one byte less than the buffer holds, leaving room for the terminator written below.
    size_t got = fread(head, 1, 255, file);
    fclose(file);
    head[got] = 0;
    // 32 is the length of the mark without its terminator. It may stand anywhere in the bytes
    // read, and a shorter file cannot contain it.
    return memmem(head, got, "korvalith bios resident shard v1", 32) != nullptr;
}

// False for an unreadable manifest and also for one without entries. manifest_path is filled in
// either way, because callers print it in their refusals.
bool manifest_of(const char *module_path, char *manifest_path, size_t size, OverlayManifest *manifest)
{
    char error[256];
    if (!overlay_cache_companion_path(manifest_path, size, module_path, ".ranges")) {
        snprintf(manifest_path, size, "%s", module_path);  // no ".so": named by the module in messages
        return false;
    }
    return overlay_manifest_parse_file(manifest_path, manifest, error, sizeof error) == 0 &&
           !manifest->entries.empty();
}

// Opens a module only when its file and folder pass the trust test.
void *open_trusted(const char *path, char *error, size_t error_size)
{
    // The test has to come before the open, since opening a shared library already runs its
    // initialisers.
    if (!code_file_trusted(path, error, error_size)) return nullptr;
    return psx_overlay_posix_library_open(path, error, error_size);
}

// ---------------------------------------------------------------------------------------------------------
// Cache scan

struct ScanContext {
    uint8_t tier_rank;
    bool full;
};

// Adds one scanned file to the index. A name that does not parse as a cache name is passed over
// with 0; only a full index answers 1.
int scan_add(const OverlayScanRecord *record, void *context)
{
    auto *scan = static_cast<ScanContext *>(context);
    uint32_t region = 0, region_crc = 0;
    if (!psx_overlay_cache_name_parse(record->name, &region, &region_crc)) return 0;
    if (s_loader.cache_count >= k_overlay_cache_index_capacity) {
        overlay_loader_note("*** CACHE INDEX FULL (%d): further DLLs near %s are being IGNORED — their regions will "
                    "run interpreted. Raise CACHE_IDX_CAP.",
                    k_overlay_cache_index_capacity, record->path);
        scan->full = true;
        return 1;
    }
    // A path indexed by an earlier scan keeps its entry, including its failed and suppressed
    // flags. A rescan therefore adds to the index and does not start it afresh.
    if (cache_index_of(record->path) >= 0) return 0;
    CacheEntry &entry = s_loader.cache[s_loader.cache_count++];
    entry = {};
    entry.region = region;
    entry.region_crc = region_crc;
    entry.segment = overlay_cache_segment_of_path(record->path);
    entry.mtime = record->mtime;
    entry.tier_rank = scan->tier_rank;
    entry.bios_resident = read_resident_flag(record->path);
    // No loaded-path count is ever -1, so the first module_loaded call is bound to do the search.
    entry.loaded_at = -1;
    snprintf(entry.path, sizeof entry.path, "%s", record->path);
    return 0;
}

bool in_dir(const char *path, const char *dir)
{
    size_t length = strlen(dir);
    // Accepts direct children only: for "/c/tag", "/c/tag/a.so" is in and "/c/tag/seg-kseg1/a.so"
    // is not. Each folder is swept and stamped for itself.
    return strncmp(path, dir, length) == 0 && path[length] == '/' && !strchr(path + length + 1, '/');
}

void remove_cache_entry(int index)
{
    // The last entry moves into the hole, so order is lost and the index now names another module.
    // A loop must look at the same index again, and row.module values are stale until the lazy
    // index is rebuilt.
    s_loader.cache[index] = s_loader.cache[--s_loader.cache_count];
}

// Opens every module of a folder once and drops those of another ABI, unless the folder's stamp says this
// was done. A module is opened only after its manifest parsed and its file passed the trust test.
void abi_sweep(const char *dir)
{
    char stamp[k_overlay_path_max];
    // The ABI value is part of the stamp's name, so a stamp left for one ABI does not spare the
    // folder a sweep for another.
    if (snprintf(stamp, sizeof stamp, "%s/.abi_%08x.ok", dir, k_overlay_module_abi) >= (int)sizeof stamp) return;
    struct stat info;
    if (stat(stamp, &info) == 0) return;
    int rejected = 0, kept = 0, unread = 0;
    // No increment here: after a removal the same index holds the entry that was last, which still
    // has to be examined.
    for (int i = 0; i < s_loader.cache_count;) {
        CacheEntry &entry = s_loader.cache[i];
        if (!in_dir(entry.path, dir)) {
            ++i;
            continue;
        }
        char manifest_path[k_overlay_path_max];
        OverlayManifest manifest;
        if (!manifest_of(entry.path, manifest_path, sizeof manifest_path, &manifest)) {
            // The entry stays in the index, but its folder gets no stamp, so the next scan looks
            // at it again.
            ++unread;  // refused at load time; the folder is swept again
            ++i;
            continue;
        }
        char error[512];
        void *library = open_trusted(entry.path, error, sizeof error);
        if (!library) {
            // The path has to be printed before the removal, which overwrites the slot that entry
            // refers to.
            overlay_loader_note("ABI preflight rejecting unloadable %s: %s", entry.path, error);
            remove_cache_entry(i);
            ++rejected;
            continue;
        }
        auto abi = reinterpret_cast<uint32_t (*)(void)>(psx_overlay_posix_library_symbol(library, "overlay_abi"));
        // A module without the export counts as ABI 0 and falls to the comparison below.
        uint32_t value = abi ? abi() : 0;
        psx_overlay_posix_library_close(library);
        if (value != k_overlay_module_abi) {
            overlay_loader_note("ABI preflight rejecting %s: dll=0x%X runtime=0x%X", entry.path, value,
                        k_overlay_module_abi);
            remove_cache_entry(i);
            ++rejected;
            continue;
        }
        ++kept;
        ++i;
    }
    // A folder with rejected files is left without a stamp. The files are still on disk and the
    // next scan would index them again, so the sweep has to repeat.
    if (rejected) {
        overlay_loader_note("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, dir);
        return;
    }
    if (unread) return;
    // Only the existence of the stamp is tested, so it is left empty. If it cannot be created, the
    // folder is simply swept again next time.
    if (FILE *file = fopen(stamp, "wb")) fclose(file);
}

void lazy_index_rebuild(void)
{
    // Clears the bits of loaded candidates too. They outlive the rebuild, so the loop at the end
    // has to set them again.
    memset(s_loader.exact_bitmap, 0, sizeof s_loader.exact_bitmap);
    for (int32_t &head : s_loader.bucket) head = -1;
    s_loader.row_count = 0;
    s_loader.lazy_pages.clear();
    s_loader.lazy_overflow = false;
    for (int m = 0; m < s_loader.cache_count; ++m) {
        CacheEntry &module = s_loader.cache[m];
        module.entry_count = 0;
        module.indexed_rows = 0;
        module.indexed = 0;
        // Ends the module's row list before any row is pushed on it. A module skipped below thus
        // has an empty list and not one from the previous index.
        s_loader.module_rows[m] = -1;
        char manifest_path[k_overlay_path_max];
        OverlayManifest manifest;
        if (!manifest_of(module.path, manifest_path, sizeof manifest_path, &manifest)) continue;
        if (manifest.segment != module.segment) {
            overlay_loader_note("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                        manifest_path, manifest.segment, module.segment);
            continue;
        }
        module.indexed = 1;
        module.entry_count = static_cast<int32_t>(manifest.entries.size());
        for (const OverlayManifestEntry &entry : manifest.entries) {
            // A skipped entry still counts in entry_count. A module with five entries, one of them
            // invalid, has four rows and can no longer pass as a whole match.
            if (!entry.valid || entry.range_count < 1) continue;
            uint32_t physical = entry.entry & 0x1FFFFFFF;
            exact_bit_set(physical);
            if (s_loader.row_count >= k_lazy_row_capacity) {
                // The jump leaves both loops but still runs the pass over the loaded candidates,
                // which is needed even when the index is incomplete.
                s_loader.lazy_overflow = true;
                goto done;
            }
            int32_t index = s_loader.row_count++;
            LazyRow &row = s_loader.rows[index];
            // The row goes to the front of both lists: its next fields take the old heads, and the
            // two assignments below make it the new head. Reading the heads after those
            // assignments would link the row to itself.
            row = {m, entry, 0, k_verdict_unchecked, s_loader.bucket[entry_hash(physical)], s_loader.module_rows[m]};
            s_loader.bucket[entry_hash(physical)] = index;
            s_loader.module_rows[m] = index;
            ++module.indexed_rows;
            // The stored verdicts depend on page generations, so the ranges are put under watch
            // when the row is made and not first when the module loads.
            watch_ranges(entry.range_start, entry.range_length, entry.range_count);
            if (!s_loader.lazy_pages.link(index, entry.range_start, entry.range_length, entry.range_count)) {
                s_loader.lazy_overflow = true;
                goto done;
            }
        }
    }
done:
    for (int c = 0; c < s_loader.candidate_count; ++c) exact_bit_set(s_loader.candidates[c].entry);
}

void cache_scan(void)
{
    for (const OverlayTier &tier : k_overlay_tiers) {
        char tag[k_overlay_path_max];
        if (!overlay_cache_tag_dir(tag, sizeof tag, s_loader.cache_root, s_loader.game_id, tier.name,
                                   s_loader.config_hash))
            continue;
        ScanContext scan{tier.rank, false};
        // The tag folder and its two segment folders are scanned and swept one at a time, since a
        // sweep covers just the direct children of the folder it is given.
        for (const char *sub : {"", "/seg-kuseg", "/seg-kseg1"}) {
            char dir[k_overlay_path_max];
            if (snprintf(dir, sizeof dir, "%s%s", tag, sub) >= (int)sizeof dir) continue;
            scan.full = false;
            psx_overlay_posix_scan_cache_dir(dir, scan_add, &scan);
            abi_sweep(dir);
        }
    }
    // Entries kept from an earlier scan skipped the reading in scan_add, and their companion file
    // may have come or gone since then.
    for (int i = 0; i < s_loader.cache_count; ++i)
        s_loader.cache[i].bios_resident = read_resident_flag(s_loader.cache[i].path);
    // Has to follow all sweeps, because each removal there moves entries and the rows refer to
    // them by index.
    lazy_index_rebuild();
    // Nothing found may mean that the modules were built under another tag. This looks for such a
    // folder in each tier and reports the first one; the index itself stays empty.
    if (s_loader.cache_count == 0) {
        for (const OverlayTier &tier : k_overlay_tiers) {
            char arch[k_overlay_path_max], tag[k_overlay_path_max], other[256];
            if (snprintf(arch, sizeof arch, "%s/%s/%s/%s", s_loader.cache_root, s_loader.game_id, tier.name,
                         overlay_loader_arch_abi()) >= (int)sizeof arch ||
                !overlay_cache_tag_dir(tag, sizeof tag, s_loader.cache_root, s_loader.game_id, tier.name,
                                       s_loader.config_hash))
                continue;
            // The last component of the tag path, which is the folder name this build reads.
            const char *expected = strrchr(tag, '/') + 1;
            if (psx_overlay_posix_find_other_cache_tag(arch, expected, other, sizeof other)) {
                overlay_loader_note("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist "
                                    "under %s/%s. "
                            "The autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads "
                            "-> ALL overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/"
                            "--runtime-include to match THIS build's framework.",
                            arch, expected, arch, other);
                break;
            }
        }
    }
    if (env_set("PSX_OVERLAY_CACHE_INVENTORY")) {
        fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_loader.cache_count,
                overlay_loader_arch_abi());
        for (int i = 0; i < s_loader.cache_count; ++i) {
            const CacheEntry &entry = s_loader.cache[i];
            const char *name = strrchr(entry.path, '/');
            fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, name ? name + 1 : entry.path,
                    entry.region, entry.entry_count, entry.bios_resident ? ", BIOS-resident" : "");
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Candidates and pairs

void register_candidate(const OverlayManifestEntry &entry, void (*function)(CPUState *), int owner, uint8_t rank)
{
    // Takes the next slot without testing for room or soundness; load_module does both before the
    // call.
    int32_t index = s_loader.candidate_count++;
    OverlayCandidate &candidate = s_loader.candidates[index];
    candidate = {};
    // The address is split in two: 0x80012340 is kept as entry 0x12340 and segment 0x80000000.
    // Lookups by entry thus find candidates of all segments in one list.
    candidate.entry = entry.entry & 0x1FFFFFFF;
    candidate.segment = entry.entry & 0xE0000000;
    candidate.function = function;
    candidate.range_count = entry.range_count;
    for (int r = 0; r < entry.range_count; ++r) {
        candidate.range_start[r] = entry.range_start[r] & 0x1FFFFFFF;
        candidate.range_length[r] = entry.range_length[r];
    }
    candidate.expected_crc = entry.crc;
    candidate.owner = owner;
    candidate.tier_rank = rank;
    candidate.next_same_entry = -1;
    watch_ranges(candidate.range_start, candidate.range_length, candidate.range_count);
    // Starting unchecked makes code_check compare the code in full and fill in pagegen_sum, so the
    // first state is not taken from the zeroed sum.
    uint8_t verdict = k_verdict_unchecked;
    candidate.state = code_check(entry, &candidate.pagegen_sum, &verdict) ? k_overlay_valid : k_overlay_stale;

    // Linear probing from the hashed slot, wrapping at the end. overlay_loader_first_candidate
    // must follow the same sequence or it would miss entries.
    for (uint32_t probe = 0, slot = entry_hash(candidate.entry); probe < k_exact_slot_count;
         ++probe, slot = (slot + 1) % k_exact_slot_count) {
        ExactSlot &exact = s_loader.exact[slot];
        if (exact.entry == 0) {
            exact = {candidate.entry, index};
            break;
        }
        if (exact.entry != candidate.entry) continue;
        // The link is held by address, so inserting at the head of the list and in its middle are
        // the same operation.
        int32_t *link = &exact.first;
        while (*link >= 0 && s_loader.candidates[*link].tier_rank > rank)
            link = &s_loader.candidates[*link].next_same_entry;
        // The list runs from high tier to low, and a newcomer goes before its equals. With ranks
        // 3, 2, 2 in the list, a new 2 lands right after the 3.
        candidate.next_same_entry = *link;
        *link = index;
        break;
    }
    exact_bit_set(candidate.entry);
    // The result is not needed: if the links run out, the overflow flag makes
    // overlay_loader_visit_range_candidates walk all candidates instead.
    s_loader.range_pages.link(index, candidate.range_start, candidate.range_length, candidate.range_count);
    bump(&s_loader.range_generation);
    if (candidate.state == k_overlay_valid) ++s_loader.valid_count;
}

bool same_pair(const LoadedPair &pair, const OverlayManifest &manifest, int rank)
{
    // A kind of -1 on either side rules out a match, so such modules are not treated as duplicates
    // of each other.
    if (manifest.kind == -1 || pair.kind == -1) return false;
    if (pair.tier_rank != rank || pair.kind != manifest.kind || pair.pair_id != manifest.pair_id ||
        pair.entry_count != (int)manifest.entries.size())
        return false;
    for (int i = 0; i < pair.entry_count; ++i) {
        const OverlayManifestEntry &a = pair.entries[i], &b = manifest.entries[i];
        // Equal pair ids are not taken as proof. Every entry has to agree in address, CRC,
        // validity and ranges before another module's functions stand in for this one.
        if (a.entry != b.entry || a.crc != b.crc || a.valid != b.valid || a.range_count != b.range_count) return false;
        for (int r = 0; r < a.range_count; ++r)
            if ((a.range_start[r] & 0x1FFFFFFF) != (b.range_start[r] & 0x1FFFFFFF) ||
                a.range_length[r] != b.range_length[r])
                return false;
    }
    return true;
}

bool pair_loaded(const OverlayManifest &manifest, int rank)
{
    // A manifest without a pair id can never be a duplicate, whatever its entries are.
    if (!manifest.has_pair) return false;
    for (int i = 0; i < s_loader.pair_count; ++i)
        if (same_pair(s_loader.pairs[i], manifest, rank)) return true;
    return false;
}

// Checks the exports in their order; true, with the refusal recorded, when the module may not be used.
bool exports_refused(void *library, const char *path, const OverlayManifest &manifest)
{
    auto abi = reinterpret_cast<uint32_t (*)(void)>(psx_overlay_posix_library_symbol(library, "overlay_abi"));
    uint32_t value = abi ? abi() : 0;
    if (value != k_overlay_module_abi) {
        overlay_loader_note("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname "
                            "deletion", path,
                    value, k_overlay_module_abi);
        return true;
    }
    auto pair = reinterpret_cast<uint64_t (*)(void)>(psx_overlay_posix_library_symbol(library, "overlay_pair_id"));
    // Module and manifest must agree on whether there is a pair id at all, and then on its value.
    // A file with the id on one side only is refused.
    if ((pair != nullptr) != manifest.has_pair || (pair && pair() != manifest.pair_id)) {
        overlay_loader_note("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be "
                            "in progress)",
                    path);
        return true;
    }
    if (!psx_overlay_posix_library_symbol(library, "overlay_init")) {
        overlay_loader_note("no overlay_init in %s", path);
        return true;
    }
    // Checked for all entries before overlay_init is called, so a module with a missing function
    // is refused before its own set-up has run.
    for (const OverlayManifestEntry &entry : manifest.entries)
        if (!psx_overlay_posix_library_entry(library, entry.entry)) {
            overlay_loader_note("manifest/export mismatch in %s: missing func_%08X -- rejecting whole DLL", path,
                                entry.entry);
            return true;
        }
    if (!psx_overlay_posix_library_symbol(library, "overlay_flush_cycles")) {
        overlay_loader_note("no ABI-v11 cycle flush export in %s", path);
        return true;
    }
    return false;
}

int load_module(const char *path, void *library)
{
    // Captures library by reference, because the module may be opened only further down and the
    // refusals after that must close the new handle. A caller's open library belongs to
    // load_module from here on.
    auto refuse = [&library]() {
        psx_overlay_posix_library_close(library);
        return 0;
    };
    if (s_loader.loaded_path_count >= k_loaded_path_capacity) {
        overlay_loader_note("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                    "MAX_LOADED_DLLS.",
                    k_loaded_path_capacity, path);
        return refuse();
    }
    int cache_index = cache_index_of(path);
    CacheEntry *cached = cache_index >= 0 ? &s_loader.cache[cache_index] : nullptr;
    // A published module need not be in the cache index; its tier then comes from its path.
    uint8_t rank = cached ? cached->tier_rank : overlay_cache_tier_rank_of_path(path);

    char manifest_path[k_overlay_path_max];
    OverlayManifest manifest;
    if (!manifest_of(path, manifest_path, sizeof manifest_path, &manifest)) {
        overlay_loader_note("no/empty manifest %s — DLL left to interpreter", manifest_path);
        return refuse();
    }
    uint32_t dir_segment = overlay_cache_segment_of_path(path);
    if (manifest.segment != dir_segment) {
        overlay_loader_note("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                    manifest_path, manifest.segment, dir_segment);
        return refuse();
    }
    int entries = static_cast<int>(manifest.entries.size());
    int free_slots = k_overlay_candidate_capacity - s_loader.candidate_count;
    // A module whose pair is already loaded needs no candidate slots, so the room test is left out
    // for it and it goes on to the duplicate branch.
    if (cached && !(manifest.has_pair && pair_loaded(manifest, rank))) {
        if (cached->suppressed) return refuse();
        // A module is taken whole or not at all. With 10 slots free and 12 entries it is
        // suppressed, and all 12 are added to the overflow count.
        if (free_slots > 0 && entries > free_slots) {
            cached->suppressed = 1;
            s_loader.candidate_overflow += entries;
        } else if (free_slots == 0) {
            cached->suppressed = 1;
            s_loader.candidate_overflow += cached->indexed_rows ? cached->indexed_rows : entries ? entries : 1;
        }
        if (cached->suppressed) {
            overlay_loader_note("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots "
                        "remain); native coverage is falling back to the interpreter",
                        k_overlay_candidate_capacity, path, entries, free_slots);
            return refuse();
        }
    }
    // Opened only after manifest, segment and room have been settled, so a module refused for one
    // of those is not loaded into the process. A published module arrives already open.
    if (!library) {
        char error[512];
        library = open_trusted(path, error, sizeof error);
        if (!library) {
            overlay_loader_note("dlopen(%s) failed: %s", path, error);
            return 0;
        }
    }
    if (exports_refused(library, path, manifest)) return refuse();
    // The earlier module's candidates serve for this one, so the library is closed and no slot is
    // used. The path is still recorded as loaded, and -1 sets this result apart from a refusal (0)
    // and from a count of new candidates.
    if (pair_loaded(manifest, rank)) {
        ++s_loader.pair_aliases;
        overlay_loader_note("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        psx_overlay_posix_library_close(library);
        bump(&s_loader.loader_generation);
        snprintf(s_loader.loaded_paths[s_loader.loaded_path_count++], k_overlay_path_max, "%s", path);
        return -1;
    }
    if (s_loader.registered_modules >= k_owner_capacity) {
        overlay_loader_note("overlay DLL owner table full for %s", path);
        return refuse();
    }
    // Cached modules that do not fit were suppressed above, so this stops modules that are not in
    // the cache index.
    if (free_slots < entries) {
        s_loader.candidate_overflow += entries;
        overlay_loader_note("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); "
                    "native coverage is falling back to the interpreter",
                    k_overlay_candidate_capacity, path, entries);
        return refuse();
    }
    auto init = reinterpret_cast<void (*)(const void *)>(psx_overlay_posix_library_symbol(library, "overlay_init"));
    // The module receives its callbacks before any of its functions is registered, so no candidate
    // can be reached ahead of its set-up.
    init(overlay_loader_callbacks());
    int owner = s_loader.registered_modules;
    s_loader.owner_flush[owner] =
        reinterpret_cast<void (*)(void)>(psx_overlay_posix_library_symbol(library, "overlay_flush_cycles"));

    uint64_t overflow_before = s_loader.candidate_overflow;
    // Registration appends, and skipped entries take no slot, so the module's candidates are
    // contiguous from here. The first and count kept for the owner rely on that.
    const int first = s_loader.candidate_count;
    int registered = 0;
    for (const OverlayManifestEntry &entry : manifest.entries) {
        auto function = reinterpret_cast<void (*)(CPUState *)>(psx_overlay_posix_library_entry(library, entry.entry));
        // Entries without an address, ranges or function are left to the interpreter; the rest of
        // the module is still registered.
        if (!entry.entry || entry.range_count < 1 || !function) continue;
        if (s_loader.candidate_count >= k_overlay_candidate_capacity) {
            ++s_loader.candidate_overflow;
            continue;
        }
        if (!overlay_manifest_entry_sound(entry)) continue;
        register_candidate(entry, function, owner, rank);
        ++registered;
    }
    // Only a completely registered module may become the reference for later duplicates. Otherwise
    // a duplicate would be waved through although some of its functions have no candidate.
    if (registered == entries && manifest.has_pair && manifest.kind != -1 && s_loader.pair_count < k_pair_capacity &&
        !pair_loaded(manifest, rank)) {
        LoadedPair &pair = s_loader.pairs[s_loader.pair_count++];
        pair = {manifest.pair_id, new OverlayManifestEntry[entries], entries, rank, manifest.kind};
        memcpy(pair.entries, manifest.entries.data(), sizeof(OverlayManifestEntry) * entries);
    }
    uint64_t dropped = s_loader.candidate_overflow - overflow_before;
    if (dropped == 0)
        overlay_loader_note("loaded %s -> %d manifest candidates", path, registered);
    else
        overlay_loader_note("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native "
                            "coverage is "
                    "falling back to the interpreter. Raise CAND_CAP.",
                    k_overlay_candidate_capacity, path, registered, (unsigned long long)dropped);
    if (registered == 0) {
        // The flush pointer leads into the library that refuse() closes next, so it is cleared
        // first. registered_modules has not moved, so the next module takes this owner number.
        s_loader.owner_flush[owner] = nullptr;
        return refuse();
    }
    bump(&s_loader.loader_generation);
    snprintf(s_loader.loaded_paths[s_loader.loaded_path_count++], k_overlay_path_max, "%s", path);
    // The candidates already carry this owner number, but overlay_loader_owner_candidates answers
    // for it only after registered_modules goes up below. The bounds are therefore written first.
    s_loader.owner_first[owner] = first;
    s_loader.owner_count[owner] = registered;
    ++s_loader.registered_modules;
    return registered;
}

void preload_resident(void)
{
    int loaded = 0, candidates = 0;
    for (int i = 0; i < s_loader.cache_count; ++i) {
        CacheEntry &module = s_loader.cache[i];
        // Only modules with a row for every manifest entry are preloaded. Their code need not be
        // in RAM yet: candidates that do not match start out stale.
        if (!module.bios_resident || !module.indexed || module.entry_count <= 0 ||
            module.entry_count != module.indexed_rows || module.suppressed || module_loaded(module))
            continue;
        int count = load_module(module.path, nullptr);
        // Leaves out refusals (0) and duplicates (-1), so the message counts only modules that
        // brought new candidates.
        if (count > 0) {
            ++loaded;
            candidates += count;
        }
    }
    if (loaded)
        overlay_loader_note("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, candidates);
}

// ---------------------------------------------------------------------------------------------------------
// Lazy loads

bool module_usable(CacheEntry &module)
{
    return !module.load_failed && !module.suppressed && !module_loaded(module);
}

bool row_covers(const LazyRow &row, uint32_t physical)
{
    if ((row.entry.entry & 0x1FFFFFFF) == physical) return true;
    for (int r = 0; r < row.entry.range_count; ++r) {
        uint32_t start = row.entry.range_start[r] & 0x1FFFFFFF;
        // Written as a difference, so a range near the top of the address space cannot wrap. For
        // start 0x20000 and length 0x100, 0x200FF is inside and 0x20100 is not.
        if (physical >= start && physical - start < row.entry.range_length[r]) return true;
    }
    return false;
}

bool whole_module_matches(int module)
{
    const CacheEntry &entry = s_loader.cache[module];
    // Without a row for every entry, the check of the rows would say nothing about the entries
    // left out, so the answer is no.
    if (entry.entry_count <= 0 || entry.entry_count != entry.indexed_rows) return false;
    for (int32_t r = s_loader.module_rows[module]; r >= 0; r = s_loader.rows[r].next_of_module)
        if (!lazy_row_check(s_loader.rows[r])) return false;
    return true;
}

// The better of two modules: higher tier, then later modified, then the path sorting later.
bool module_better(int a, int b)
{
    // An index of -1 means no module chosen yet, and any module beats that. Paths are unique in
    // the index, so the last comparison decides all remaining ties and the result does not depend
    // on scan order.
    if (b < 0) return true;
    const CacheEntry &x = s_loader.cache[a], &y = s_loader.cache[b];
    if (x.tier_rank != y.tier_rank) return x.tier_rank > y.tier_rank;
    if (x.mtime != y.mtime) return x.mtime > y.mtime;
    return strcmp(x.path, y.path) > 0;
}

// The two contests of one lookup: exact needs a matching row and the region from the file name,
// whole needs all of the module's entries to match RAM.
struct Choice {
    int exact = -1;  // module indices
    int whole = -1;
};

void compete(Choice *choice, int32_t row_index, uint32_t segment, uint32_t physical, uint32_t region,
             bool region_required)
{
    LazyRow &row = s_loader.rows[row_index];
    if (row.module < 0 || row.module >= s_loader.cache_count) return;
    CacheEntry &module = s_loader.cache[row.module];
    // The cheap tests come first, because lazy_row_check may have to compare code in RAM.
    if (!module_usable(module) || (row.entry.entry & 0xE0000000) != segment || !row_covers(row, physical)) return;
    if (region_required && module.region != region) return;
    if (!lazy_row_check(row)) return;
    if (module.region == region && module_better(row.module, choice->exact)) choice->exact = row.module;
    // The ranking is asked first because whole_module_matches can compare every entry of the
    // module. A module that would lose anyway is spared that.
    if (module_better(row.module, choice->whole) && whole_module_matches(row.module)) choice->whole = row.module;
}

uint32_t region_of(uint32_t physical)
{
    uint32_t page = physical >> 12;
    uint32_t floor_page = 0;
    // The search may not cross this page. Above 0xFFFF it stops at page 16 (0x10000) for addresses
    // under the region floor and at the floor itself for the others. Lower addresses may go back
    // to page 0.
    if (physical > 0xFFFF) floor_page = physical < g_overlay_region_floor ? 16 : g_overlay_region_floor >> 12;
    while (page > floor_page && dirty_ram_is_dirty((page - 1) << 12)) --page;
    // With pages 0x22 and 0x21 dirty and 0x20 clean, address 0x23456 steps back from page 0x23 and
    // gives the region 0x21000. The page of the address itself is not tested.
    return page << 12;
}

void note_checked_region(uint32_t region)
{
    for (int i = 0; i < s_loader.checked_region_count; ++i)
        if (s_loader.checked_regions[i] == region) return;
    // The list serves the status report alone, so regions beyond its capacity are dropped without
    // effect on loading.
    if (s_loader.checked_region_count < k_checked_region_capacity)
        s_loader.checked_regions[s_loader.checked_region_count++] = region;
}

bool under_canonical_root(const char *canonical)
{
    // The root is resolved once and kept until the next overlay_loader_init. A failure is not
    // kept, so the next publication tries again.
    if (!s_loader.canonical_root_known) {
        if (!overlay_path_canonicalize(s_loader.cache_root, s_loader.canonical_root, sizeof s_loader.canonical_root)) {
            overlay_loader_note("publication rejected: cache root %s does not canonicalize", s_loader.cache_root);
            return false;
        }
        s_loader.canonical_root_known = true;
    }
    size_t length = strlen(s_loader.canonical_root);
    while (length > 1 && s_loader.canonical_root[length - 1] == '/') --length;
    const char *name = strrchr(canonical, '/');
    uint32_t region = 0, crc = 0;
    // The separator test stops a sibling that merely shares the prefix: for the root "/cache",
    // "/cache2/x" fails because a '2' stands where '/' is needed. The file name must also parse as
    // a cache name.
    return strncmp(canonical, s_loader.canonical_root, length) == 0 && canonical[length] == '/' && name &&
           psx_overlay_cache_name_parse(name + 1, &region, &crc);
}

}  // namespace

// A module opened but not yet registered. The handle owns the library until commit passes it to
// load_module.
struct OverlayPublished {
    void *library;
    char path[k_overlay_path_max];
};

// ---------------------------------------------------------------------------------------------------------
// Interface

void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash)
{
    // Cleared first and set again as the last step, so rescans, publications and candidate queries
    // are refused while the tables are being built.
    s_loader.active = false;
    s_loader.settings = {};
    s_loader.settings.perf_diag = env_set("PSX_RUNTIME_PERF_DIAG");
    // The candidate page lists are appended to as modules register, so they must be made empty
    // before preload_resident runs.
    s_loader.range_pages.clear();
    snprintf(s_loader.cache_root, sizeof s_loader.cache_root, "%s", cache_root ? cache_root : "");
    snprintf(s_loader.game_id, sizeof s_loader.game_id, "%s", game_id ? game_id : "");
    s_loader.config_hash = config_hash;
    ds_init(cache_root, game_id);
    s_loader.canonical_root_known = false;
    if (s_loader.code_generation == 0) s_loader.code_generation = 1;
    if (s_loader.loader_generation == 0) s_loader.loader_generation = 1;
    if (s_loader.range_generation == 0) s_loader.range_generation = 1;
    // A folder that already exists is the normal case. Another failure is only noted, and the scan
    // goes on.
    if (s_loader.cache_root[0] && mkdir(s_loader.cache_root, 0700) != 0 && errno != EEXIST)
        overlay_loader_note("cache root %s cannot be created: %s", s_loader.cache_root, strerror(errno));
    overlay_loader_callbacks();
    // The scan must come before the preload, which walks the index it fills and depends on its row
    // counts.
    cache_scan();
    preload_resident();

    OverlayLoaderSettings &settings = s_loader.settings;
    if (const char *list = getenv("PSX_NATIVE_BLOCK"); list && list[0]) {
        for (const char *p = list; *p && settings.native_block_count < k_overlay_native_block_capacity;) {
            if (strchr(" \t,", *p)) {
                ++p;
                continue;
            }
            char *end = nullptr;
            // Base 0 accepts hexadecimal, octal and decimal. The mask keeps the physical part, so
            // 0x80012340 and 0xA0012340 become one entry.
            uint32_t value = static_cast<uint32_t>(strtoul(p, &end, 0)) & 0x1FFFFFFF;
            if (end == p) {  // not a number: skip the word
                while (*p && !strchr(" \t,", *p)) ++p;
                continue;
            }
            p = end;
            bool known = false;
            for (int i = 0; i < settings.native_block_count; ++i) known |= settings.native_block[i] == value;
            // Zero and repeated addresses are dropped and so use up none of the limited slots.
            if (value && !known) settings.native_block[settings.native_block_count++] = value;
        }
        overlay_loader_note("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", settings.native_block_count,
                    settings.native_block_count == 1 ? "y" : "ies", list);
    }
    if ((settings.native_off = env_set("PSX_OVERLAY_NATIVE_OFF")))
        overlay_loader_note("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    if (env_set("PSX_OVERLAY_IRQ_SUPPRESS")) {
        // Full suppression is stored as a rate limit of 0, and it takes precedence: the rate
        // variable is not read when this one is set.
        settings.irq_suppress = true;
        settings.irq_rate_limit = 0;
        overlay_loader_note("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const char *rate = getenv("PSX_OVERLAY_IRQ_RATELIMIT"); rate && rate[0]) {
        settings.irq_suppress = true;
        settings.irq_rate_limit = static_cast<uint32_t>(strtoul(rate, nullptr, 0));
        // Zero stands for full suppression here, so a rate of 0, or text that is no number,
        // becomes 1 instead.
        if (settings.irq_rate_limit == 0) settings.irq_rate_limit = 1;
        overlay_loader_note("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)",
                    settings.irq_rate_limit);
    }
    if (const char *budget = getenv("PSX_OVERLAY_IRQ_BUDGET"); budget && budget[0]) {
        settings.irq_budget = static_cast<uint32_t>(strtoul(budget, nullptr, 0));
        overlay_loader_note("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                    settings.irq_budget);
    }
    if ((settings.irq_no_cdrom = env_set("PSX_OVERLAY_IRQ_NO_CDROM")))
        overlay_loader_note("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    if ((settings.irq_defer_cdrom = env_set("PSX_OVERLAY_IRQ_DEFER_CDROM")))
        overlay_loader_note("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    if ((settings.irq_post_pump = env_set("PSX_OVERLAY_IRQ_POST_PUMP")))
        overlay_loader_note("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    if ((settings.shadow_diff = env_set("PSX_OVERLAY_DIFF")))
        overlay_loader_note("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    if (const char *address = getenv("PSX_OVERLAY_DIFF_ADDR"); address && address[0]) {
        settings.shadow_diff_address = static_cast<uint32_t>(strtoul(address, nullptr, 0));
        overlay_loader_note("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X",
                            settings.shadow_diff_address);
    }
    // Handed over once everything has been read, so the dispatcher sees one complete set of
    // settings.
    overlay_dispatch_apply_settings(settings);
    s_loader.active = true;
}

void overlay_loader_rescan(void)
{
    // The freeze has to be tested here, because preload_resident and load_module do not look at
    // it.
    if (!s_loader.active || s_loader.load_frozen) return;
    cache_scan();
    preload_resident();
    // Done last: the new loader generation then tells of an index that is already complete.
    overlay_loader_clear_lazy_miss();
}

int overlay_loader_active(void) { return s_loader.active; }
const char *overlay_loader_last_msg(void) { return s_loader.message; }
const OverlayLoaderSettings *overlay_loader_settings(void) { return &s_loader.settings; }

int overlay_loader_try_load_region(uint32_t address)
{
    if (s_loader.load_frozen) return 0;
    uint32_t physical = address & 0x1FFFFFFF;
    uint32_t segment = address & 0xE0000000;
    uint32_t region = region_of(physical);
    note_checked_region(region);
    // Each round that does not return marks one module as failed, and module_usable then leaves it
    // out. The next round must choose another, so the number of modules is a sufficient bound.
    for (int attempt = 0; attempt < s_loader.cache_count; ++attempt) {
        Choice choice;
        // First pass: rows whose entry is exactly this address. The region is not required here,
        // so a module named for another region can still win as a whole match.
        for (int32_t r = s_loader.bucket[entry_hash(physical)]; r >= 0; r = s_loader.rows[r].next_in_bucket)
            if ((s_loader.rows[r].entry.entry & 0x1FFFFFFF) == physical)
                compete(&choice, r, segment, physical, region, false);
        // Second pass, taken when the first found no exact choice: functions whose ranges contain
        // the address without starting there. Here the region must agree.
        if (choice.exact < 0 && physical < k_overlay_ram_bytes)
            for (int32_t l = s_loader.lazy_pages.head[physical >> 12]; l >= 0; l = s_loader.lazy_pages.links[l].next) {
                int32_t r = s_loader.lazy_pages.links[l].item;
                if ((s_loader.rows[r].entry.entry & 0x1FFFFFFF) != physical)
                    compete(&choice, r, segment, physical, region, true);
            }
        // A module that matches as a whole is preferred, unless the exact choice has a higher
        // tier. With whole at tier 1 and exact at tier 2 the exact one is loaded; at equal tiers
        // the whole one is.
        int chosen = choice.whole;
        if (chosen < 0 ||
            (choice.exact >= 0 && s_loader.cache[choice.exact].tier_rank > s_loader.cache[chosen].tier_rank))
            chosen = choice.exact;
        if (chosen < 0) return 0;
        CacheEntry &module = s_loader.cache[chosen];
        if (module_usable(module) && module.entry_count > 0) {
            s_loader.file_found = 1;
            // A duplicate returns -1 and counts as no success here: it added no candidate, so the
            // search goes on with the next best module.
            if (load_module(module.path, nullptr) > 0) return 1;
        }
        module.load_failed = 1;
    }
    return 0;
}

int overlay_loader_load_module(const char *path, void *library) { return load_module(path, library); }

int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_crc)
{
    for (int m = 0; m < s_loader.cache_count; ++m) {
        const CacheEntry &module = s_loader.cache[m];
        // A matching file name is not enough. All entries of the module must also agree with the
        // code now in RAM.
        if (module.region == region && module.region_crc == region_crc && module.indexed && !module.load_failed &&
            whole_module_matches(m))
            return 1;
    }
    return 0;
}

void overlay_loader_check_cache(void) {}

OverlayPublished *overlay_loader_prepare_published(const char *path)
{
    if (!s_loader.active || !path || !path[0]) return nullptr;
    char canonical[k_overlay_path_max];
    // The canonical path is used from here on, so links and ".." cannot lead outside the cache
    // root, and the loaded-path comparison sees one spelling.
    if (!overlay_path_canonicalize(path, canonical, sizeof canonical) || !under_canonical_root(canonical))
        return nullptr;
    char error[512];
    void *library = open_trusted(canonical, error, sizeof error);
    if (!library) {
        overlay_loader_note("dlopen(%s) failed: %s", canonical, error);
        return nullptr;
    }
    auto *handle = new OverlayPublished{library, {}};
    snprintf(handle->path, sizeof handle->path, "%s", canonical);
    return handle;
}

int overlay_loader_commit_published(OverlayPublished *handle)
{
    if (!handle) return 0;
    int result = 0;
    // Everything is tested again, since loading may have been frozen between prepare and commit.
    // If the test fails, the library stays in the handle and the discard below closes it.
    if (!s_loader.load_frozen && s_loader.active && under_canonical_root(handle->path)) {
        // The module is registered already, so the second handle on it is closed and the result is
        // 0.
        if (path_loaded(handle->path))
            psx_overlay_posix_library_close(handle->library);
        else
            result = load_module(handle->path, handle->library);
        // The library was closed or taken over by load_module in both branches. Clearing the
        // pointer keeps the discard from closing it a second time.
        handle->library = nullptr;
    }
    overlay_loader_discard_prepared(handle);
    return result;
}

void overlay_loader_discard_prepared(OverlayPublished *handle)
{
    if (!handle) return;
    psx_overlay_posix_library_close(handle->library);
    delete handle;
}

// A quick filter and not a promise: the bit is also set for entries whose module is not loaded or
// whose code does not match, and it ignores the segment.
int overlay_loader_is_candidate(uint32_t address)
{
    uint32_t physical = address & 0x1FFFFFFF;
    if (!s_loader.active || (physical & 3) || physical >= k_overlay_ram_bytes) return 0;
    uint32_t word = physical >> 2;
    return (s_loader.exact_bitmap[word >> 5] >> (word & 31)) & 1;
}

int overlay_loader_candidate_count(void) { return s_loader.candidate_count; }

int overlay_loader_first_candidate(uint32_t physical_entry)
{
    // Zero marks an empty slot in the table, so it cannot be looked up as an entry.
    if (physical_entry == 0) return -1;
    for (uint32_t probe = 0, slot = entry_hash(physical_entry); probe < k_exact_slot_count;
         ++probe, slot = (slot + 1) % k_exact_slot_count) {
        const ExactSlot &exact = s_loader.exact[slot];
        if (exact.entry == 0) return -1;
        // Gives the head of the list, the candidate of the highest tier. Callers follow
        // next_same_entry for the others and must test state and segment themselves.
        if (exact.entry == physical_entry) return exact.first;
    }
    return -1;
}

OverlayCandidate *overlay_loader_candidate(int index)
{
    return index >= 0 && index < s_loader.candidate_count ? &s_loader.candidates[index] : nullptr;
}

int32_t overlay_loader_candidate_pagegen(const OverlayCandidate &candidate)
{
    // Computed afresh; the sum stored in the candidate is left alone, so the caller can compare
    // the two.
    return pagegen_sum(candidate.range_start, candidate.range_length, candidate.range_count);
}

namespace {

// The code test of a candidate as of its manifest entry; *crc receives the CRC of its ranges in RAM.
bool candidate_code_matches(const OverlayCandidate &candidate, uint32_t *crc)
{
    OverlayManifestEntry entry{};
    // Rebuilds the full address from its two parts, 0x80000000 and 0x12340 giving 0x80012340, as
    // the manifest had it.
    entry.entry = candidate.segment | candidate.entry;
    entry.crc = candidate.expected_crc;
    entry.valid = 1;
    entry.range_count = candidate.range_count;
    memcpy(entry.range_start, candidate.range_start, sizeof entry.range_start);
    memcpy(entry.range_length, candidate.range_length, sizeof entry.range_length);
    return overlay_entry_matches_ram(entry, g_psx_ram, g_psx_ram_size, crc);
}

}  // namespace

bool overlay_loader_candidate_matches_ram(const OverlayCandidate &candidate)
{
    // Records the CRC as the last one seen, which the status report shows.
    // overlay_loader_candidate_live_crc uses a local instead and leaves that record unchanged.
    return candidate_code_matches(candidate, &s_loader.last_crc);
}

uint32_t overlay_loader_candidate_live_crc(const OverlayCandidate &candidate)
{
    uint32_t crc = 0;
    candidate_code_matches(candidate, &crc);
    return crc;
}

void overlay_loader_set_candidate_state(int index, int32_t state)
{
    // The index is not checked here, unlike in overlay_loader_candidate, so the caller must pass a
    // registered one.
    OverlayCandidate &candidate = s_loader.candidates[index];
    // Leaving early on an unchanged state keeps the count out of it; below, the old state is taken
    // off before the new one is added.
    if (candidate.state == state) return;
    if (candidate.state == k_overlay_valid) --s_loader.valid_count;
    if (state == k_overlay_valid) ++s_loader.valid_count;
    candidate.state = state;
}

uint32_t overlay_loader_code_generation(void) { return s_loader.code_generation; }
uint32_t overlay_loader_loader_generation(void) { return s_loader.loader_generation; }
uint32_t overlay_loader_range_generation(void) { return s_loader.range_generation; }

void overlay_loader_visit_range_candidates(uint32_t physical, void (*visit)(int candidate, void *context),
                                           void *context)
{
    // After an overflow some candidates lack links, so all are visited. This is slower but misses
    // none.
    if (s_loader.range_pages.overflow) {
        for (int c = 0; c < s_loader.candidate_count; ++c) visit(c, context);
        return;
    }
    if (physical >= k_overlay_ram_bytes) return;
    // Visits every candidate with a range on the same 4 KiB page, which may still not contain the
    // address. The visitor has to test the ranges itself.
    for (int32_t l = s_loader.range_pages.head[physical >> 12]; l >= 0; l = s_loader.range_pages.links[l].next)
        visit(s_loader.range_pages.links[l].item, context);
}

int overlay_loader_lazy_names_entry(uint32_t address)
{
    uint32_t physical = address & 0x1FFFFFFF;
    for (int32_t r = s_loader.bucket[entry_hash(physical)]; r >= 0; r = s_loader.rows[r].next_in_bucket)
        if (s_loader.rows[r].entry.entry == address) return 1;
    return 0;
}

void (*overlay_loader_owner_flush(int owner))(void)
{
    return owner >= 0 && owner < k_owner_capacity ? s_loader.owner_flush[owner] : nullptr;
}

int overlay_loader_owner_candidates(int owner, int *first)
{
    // When the owner is unknown, *first is left unwritten, so callers must look at the count
    // before using it.
    if (owner < 0 || owner >= s_loader.registered_modules) return 0;
    *first = s_loader.owner_first[owner];
    return s_loader.owner_count[owner];
}

uint32_t overlay_loader_range_link_count(void) { return static_cast<uint32_t>(s_loader.range_pages.count); }
int overlay_loader_range_index_overflow(void) { return s_loader.range_pages.overflow; }
uint32_t overlay_loader_lazy_manifest_count(void) { return static_cast<uint32_t>(s_loader.row_count); }
int overlay_loader_lazy_manifest_overflow(void) { return s_loader.lazy_overflow; }
int overlay_loader_registered_modules(void) { return s_loader.registered_modules; }

uint64_t overlay_loader_candidate_overflow(void) { return s_loader.candidate_overflow; }
uint32_t overlay_loader_pair_aliases(void) { return s_loader.pair_aliases; }

int overlay_loader_load_frozen(void) { return s_loader.load_frozen; }
void overlay_loader_set_load_freeze(int frozen) { s_loader.load_frozen = frozen != 0; }
// Counts valid candidates only; overlay_loader_candidate_count gives all that were registered.
int overlay_loader_registered_count(void) { return s_loader.valid_count; }

void overlay_loader_note_code_write(void) { bump(&s_loader.code_generation); }

void overlay_loader_clear_lazy_miss(void)
{
    bump(&s_loader.loader_generation);
    s_loader.checked_region_count = 0;
}

void overlay_loader_resync_validation_after_restore(void)
{
    // Flipping the top bit makes each stored sum differ from what it was: 0x00000005 becomes
    // 0x80000005. A recomputed sum of 5 then no longer agrees, so the candidate cannot pass as
    // unchanged on its old sum.
    for (int i = 0; i < s_loader.candidate_count; ++i)
        s_loader.candidates[i].pagegen_sum ^= static_cast<int32_t>(0x80000000u);
}

// ---------------------------------------------------------------------------------------------------------
// Diagnostics

void overlay_loader_get_status(uint32_t *active, int *registered, int *checked, char *cache_dir, int cache_dir_size,
                               char *game_id, int game_id_size, uint32_t *checked_list, int max_checked,
                               int *checked_count, uint32_t *last_crc, uint32_t *file_found)
{
    // Every output is optional; a null pointer leaves that value out.
    if (active) *active = s_loader.active;
    if (registered) *registered = s_loader.valid_count;
    if (checked) *checked = s_loader.checked_region_count;
    if (cache_dir && cache_dir_size > 0) snprintf(cache_dir, cache_dir_size, "%s", s_loader.cache_root);
    if (game_id && game_id_size > 0) snprintf(game_id, game_id_size, "%s", s_loader.game_id);
    int copied = 0;
    for (; checked_list && copied < max_checked && copied < s_loader.checked_region_count; ++copied)
        checked_list[copied] = s_loader.checked_regions[copied];
    // The number copied, which max_checked may hold below the total reported through checked.
    if (checked_count) *checked_count = copied;
    if (last_crc) *last_crc = s_loader.last_crc;
    if (file_found) *file_found = s_loader.file_found;
}

uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t *out)
{
    if (out) *out = 0;
    return s_loader.last_crc;
}

int overlay_loader_dump_lazy_at(uint32_t address, char *buffer, int size)
{
    uint32_t physical = address & 0x1FFFFFFF;
    OverlayJsonOut out{buffer, size, 0};
    out.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", region_of(physical));
    bool first = true;
    // Rows are added only while the buffer has room for another, so a long list is cut between
    // objects and not inside one.
    for (int32_t r = s_loader.bucket[entry_hash(physical)]; r >= 0 && out.room(320);
         r = s_loader.rows[r].next_in_bucket) {
        const LazyRow &row = s_loader.rows[r];
        // Other addresses share the bucket, so rows for them are skipped.
        if ((row.entry.entry & 0x1FFFFFFF) != physical || row.module < 0 || row.module >= s_loader.cache_count)
            continue;
        CacheEntry &module = s_loader.cache[row.module];
        const char *file = strrchr(module.path, '/');
        uint32_t live = 0;
        // Compares the code directly and not through lazy_row_check, so the dump changes neither
        // the row's stored verdict nor the last CRC.
        overlay_entry_matches_ram(row.entry, g_psx_ram, g_psx_ram_size, &live);
        out.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
                "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
                first ? "" : ",", r, row.module, module.region, row.entry.entry, file ? file + 1 : module.path,
                module.entry_count, module.indexed_rows, module_loaded(module) ? 1 : 0, row.entry.crc, live,
                live != 0 && live == row.entry.crc, row_covers(row, physical) ? 1 : 0);
        first = false;
    }
    out.add("]}");
    return out.length;
}
