// Paged raw snapshots: the bulk sink that shares unchanged pages, and the expansion back to a state.
#include "state/snap_pages.h"

#include "core/memory.h"
#include "core/memory_written.h"
#include "gpu/gpu_vram_dirty.h"
#include "media/spu.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// VRAM's pages are its tiles (the GPU marks tiles dirty), column by column, top to bottom: a page holds
// the tile's 32 rows of 128 bytes one after another, and a run of pages is a column of tiles. Every other
// payload's pages are its bytes in order.
constexpr size_t k_vram_row_bytes = 2048;
constexpr size_t k_tile_row_bytes = k_vram_tile_width * 2;
static_assert(k_tile_row_bytes * k_vram_tile_rows == k_snap_page_bytes, "a tile fills a page");
static_assert(k_boot_state_vram_tile_bands == k_snap_run_pages, "a run is a column of tiles");

bool tiled(BootStateBulk kind, size_t length)
{
    return kind == BootStateBulk::vram && length == k_vram_row_bytes * k_vram_tile_rows * k_boot_state_vram_tile_bands;
}

// Where the first row of tile `index` starts in VRAM's bytes.
size_t tile_start(size_t index)
{
    const uint32_t page = uint32_t(index);
    return boot_state_vram_page_band(page) * k_vram_tile_rows * k_vram_row_bytes +
           boot_state_vram_page_column(page) * k_tile_row_bytes;
}

// Copies n bytes into a page with stores that bypass the cache: a snapshot's pages are seldom read again,
// and stores that allocate would first read each destination line in. `to` is 16-byte aligned.
void copy_to_page(uint8_t *to, const uint8_t *from, size_t n)
{
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 48), d);
    }
    std::memcpy(to + i, from + i, n - i);
}

// A tile's rows lie a VRAM row apart, too far apart for the processor to fetch them ahead by itself: each
// row asks for the one this many rows further down (the next tile's in the column, past the tile's end).
constexpr size_t k_gather_ahead_rows = 8;
constexpr size_t k_vram_rows = k_vram_tile_rows * k_boot_state_vram_tile_bands;

void tile_gather(uint8_t *page, const uint8_t *vram, size_t index)
{
    const size_t start = tile_start(index), first_row = start / k_vram_row_bytes;
    for (size_t row = 0; row < k_vram_tile_rows; ++row) {
        if (first_row + row + k_gather_ahead_rows < k_vram_rows) {
            const uint8_t *ahead = vram + start + (row + k_gather_ahead_rows) * k_vram_row_bytes;
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        copy_to_page(page + row * k_tile_row_bytes, vram + start + row * k_vram_row_bytes, k_tile_row_bytes);
    }
}

void tile_scatter(uint8_t *vram, const uint8_t *page, size_t index)
{
    uint8_t *to = vram + tile_start(index);
    for (size_t row = 0; row < k_vram_tile_rows; ++row)
        std::memcpy(to + row * k_vram_row_bytes, page + row * k_tile_row_bytes, k_tile_row_bytes);
}

bool tile_equal(const uint8_t *page, const uint8_t *vram, size_t index)
{
    const uint8_t *from = vram + tile_start(index);
    for (size_t row = 0; row < k_vram_tile_rows; ++row)
        if (std::memcmp(page + row * k_tile_row_bytes, from + row * k_vram_row_bytes, k_tile_row_bytes) != 0)
            return false;
    return true;
}

// The serial of the last snapshot captured: RAM pages its tracker span leaves clear are unchanged since.
uint64_t s_serial = 0;

// Pages come from blocks that the system maps and fills in at once: a page faulted in by its first write
// costs about twice as much, and a history takes thousands. A block's first system page holds its pages'
// records. Pages the history lets go wait on a list for the next captures; the blocks go back once no page
// is held (snap_pages_drop_spares). Plain statics: pages may come back while the program's statics are
// destroyed.
constexpr size_t k_block_pages = 63;
struct PageBlock {
    PageBlock *next;
    SnapPage pages[k_block_pages];
};
static_assert(sizeof(PageBlock) <= k_snap_page_bytes, "the records fit the block's first page");
constexpr size_t k_block_bytes = (1 + k_block_pages) * k_snap_page_bytes;
SnapPage *s_free_pages = nullptr;
PageBlock *s_blocks = nullptr;
size_t s_held_pages = 0;

void release_page(SnapPage *page)
{
    page->next_free = s_free_pages;
    s_free_pages = page;
    --s_held_pages;
}

// A page with one holder.
SnapPage *new_page(void)
{
    if (!s_free_pages) {
        void *at = mmap(nullptr, k_block_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
        auto *block = static_cast<PageBlock *>(at);
        block->next = s_blocks;
        s_blocks = block;
        for (size_t i = k_block_pages; i-- > 0;) {
            SnapPage &page = block->pages[i];
            page.bytes = static_cast<uint8_t *>(at) + (1 + i) * k_snap_page_bytes;
            page.next_free = s_free_pages;
            s_free_pages = &page;
        }
    }
    SnapPage *page = s_free_pages;
    s_free_pages = page->next_free;
    page->holders = 1;
    ++s_held_pages;
    return page;
}

struct Capture {
    const SnapPages *earlier;
    SnapPages *pages;
    bool tracked;  // the earlier snapshot is the last captured
    uint32_t written[k_psx_page_bitmap_words];
};

const SnapPayload *earlier_payload(const SnapPages *earlier, BootStateBulk kind, size_t length)
{
    if (earlier)
        for (const SnapPayload &p : earlier->payloads)
            if (p.kind == kind && p.length == length)
                return &p;
    return nullptr;
}

bool take(void *user, BootStateBulk kind, size_t at, const uint8_t *bytes, size_t length, const uint32_t *changed)
{
    auto *c = static_cast<Capture *>(user);
    const SnapPayload *before = earlier_payload(c->earlier, kind, length);
    if (kind == BootStateBulk::ram) {
        memory_written_take(c->written);
        changed = c->written;
    } else if (kind == BootStateBulk::spu_ram) {
        spu_ram_written_take(c->written);
        changed = c->written;
    }
    // What changed since the previous bulk save is what changed since the earlier snapshot only when that
    // is the last one captured.
    const bool by_changed = changed && c->tracked && (kind != BootStateBulk::ram || memory_written_tracking());
    const bool tiles = tiled(kind, length);
    const bool verify = by_changed && kind == BootStateBulk::vram && gpu_vram_dirty_verify_enabled();
    const auto marked = [changed](size_t index) { return changed[index / 32] >> (index % 32) & 1u; };
    const size_t page_count = (length + k_snap_page_bytes - 1) / k_snap_page_bytes;
    SnapPayload out{kind, at, length, {}};
    out.runs.reserve((page_count + k_snap_run_pages - 1) / k_snap_run_pages);
    for (size_t first = 0; first < page_count; first += k_snap_run_pages) {
        const size_t count = page_count - first < k_snap_run_pages ? page_count - first : k_snap_run_pages;
        const SnapRun *old_run = before ? before->runs[first / k_snap_run_pages].get() : nullptr;
        if (old_run && by_changed && !verify) {
            size_t i = 0;
            while (i < count && !marked(first + i)) ++i;
            if (i == count) {
                out.runs.push_back(before->runs[first / k_snap_run_pages]);
                continue;
            }
        }
        SnapRun *run = new SnapRun{1, {}};
        SnapRunRef held(run);  // on a throw the run and its pages so far are let go
        bool all_same = old_run != nullptr;
        for (size_t i = 0; i < count; ++i) {
            const size_t index = first + i, offset = index * k_snap_page_bytes;
            const size_t n = length - offset < k_snap_page_bytes ? length - offset : k_snap_page_bytes;
            if (old_run) {
                SnapPage *old = old_run->pages[i];
                const bool compare = !by_changed || verify;
                const bool equal = compare && (tiles ? tile_equal(old->bytes, bytes, index)
                                                     : std::memcmp(old->bytes, bytes + offset, n) == 0);
                bool same = by_changed ? !marked(index) : equal;
                if (verify && same && !equal) {
                    std::fprintf(stderr, "korvalith: VRAM dirty VERIFY FAIL page=%zu unmarked but changed\n", index);
                    same = false;
                }
                if (same) {
                    ++old->holders;
                    run->pages[i] = old;
                    continue;
                }
            }
            all_same = false;
            SnapPage *page = run->pages[i] = new_page();
            if (tiles)
                tile_gather(page->bytes, bytes, index);
            else
                copy_to_page(page->bytes, bytes + offset, n);
        }
        if (all_same)
            out.runs.push_back(before->runs[first / k_snap_run_pages]);
        else
            out.runs.push_back(std::move(held));
    }
    _mm_sfence();  // the streamed stores are seen before the pages are
    c->pages->payloads.push_back(std::move(out));
    return true;
}

// A payload's bytes from its pages.
void put_payload(uint8_t *to, const SnapPayload &p)
{
    const bool tiles = tiled(p.kind, p.length);
    for (size_t offset = 0, index = 0; offset < p.length; offset += k_snap_page_bytes, ++index) {
        const size_t n = p.length - offset < k_snap_page_bytes ? p.length - offset : k_snap_page_bytes;
        if (tiles)
            tile_scatter(to, p.page(index), index);
        else
            std::memcpy(to + offset, p.page(index), n);
    }
}

}  // namespace

void SnapRunRef::snap_run_release(SnapRun *run)
{
    if (!run || --run->holders)
        return;
    for (SnapPage *page : run->pages)
        if (page && --page->holders == 0)
            release_page(page);
    delete run;
}

int snap_pages_capture(CPUState *ctx, uint32_t bios, uint32_t entry, const SnapPages *earlier, SnapPages *pages,
                       uint8_t **bytes, size_t *size)
{
    if (!pages)
        return 0;
    Capture c{earlier, pages, earlier && earlier->serial && earlier->serial == s_serial, {}};
    pages->payloads.clear();
    pages->serial = 0;
    const BootStateBulkSink sink{&c, take};
    bool ok = false;
    try {
        ok = boot_state_save_buffer_bulk(ctx, bios, entry, &sink, bytes, size) != 0;
    } catch (const std::bad_alloc &) {
        std::free(*bytes);
        *bytes = nullptr;
        ok = false;
    }
    if (!ok) {
        // The tracker's span began at this capture, which is lost: every page is to be copied next time.
        memory_written_mark_all();
        spu_ram_written_mark_all();
        s_serial = 0;
        pages->payloads.clear();
        return 0;
    }
    pages->serial = ++s_serial;
    return 1;
}

void snap_pages_drop_spares(void)
{
    if (s_held_pages)
        return;
    while (PageBlock *block = s_blocks) {
        s_blocks = block->next;
        munmap(block, k_block_bytes);
    }
    s_free_pages = nullptr;
}

bool snap_pages_expand(const uint8_t *bytes, size_t size, const SnapPages &pages, std::vector<uint8_t> *out)
{
    if (!bytes || !out)
        return false;
    size_t total = size, from = 0;
    for (const SnapPayload &p : pages.payloads) {
        if (p.at < from || p.at > size || p.runs.size() * k_snap_run_pages * k_snap_page_bytes < p.length)
            return false;
        total += p.length;
        from = p.at;
    }
    try {
        out->resize(total);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint8_t *to = out->data();
    from = 0;
    for (const SnapPayload &p : pages.payloads) {
        std::memcpy(to, bytes + from, p.at - from);
        to += p.at - from;
        put_payload(to, p);
        to += p.length;
        from = p.at;
    }
    std::memcpy(to, bytes + from, size - from);
    return true;
}

bool snap_pages_vram(const SnapPages &pages, uint16_t *out)
{
    for (const SnapPayload &p : pages.payloads)
        if (p.kind == BootStateBulk::vram && tiled(p.kind, p.length)) {
            put_payload(reinterpret_cast<uint8_t *>(out), p);
            return true;
        }
    return false;
}
