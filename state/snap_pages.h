// state/snap_pages.h — raw snapshots whose large payloads (RAM, VRAM, SPU RAM) are kept as 4 KiB pages
// shared with an earlier snapshot wherever they did not change, so a capture copies only the pages that
// did and a history holds each version of a page once. When the earlier snapshot is the last one captured,
// RAM's changed pages come from the written-pages tracker (core/memory_written.h), sound RAM's from the
// SPU's written pages and VRAM's from the GPU's dirty tiles; every other page is compared with the earlier
// snapshot's. VRAM's pages are its tiles of 64 pixels by 32 rows, column by column, so a drawing confined to
// a part of the screen's width copies only its tiles, and the runs of columns nothing drew in are shared whole.
// Pages a history lets go are kept for the next captures until the history is gone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "state/boot_state.h"

struct CPUState;

inline constexpr size_t k_snap_page_bytes = 4096;
inline constexpr size_t k_snap_run_pages = 16;

// A payload's 4 KiB page and the count of the runs that hold it. The records lie together, apart from the
// bytes: a capture counts every page it shares, and those counts then share cache lines. Snapshots belong
// to the emulation thread, so the counts are plain.
struct SnapPage {
    uint8_t *bytes;
    SnapPage *next_free;  // while no run holds it
    uint32_t holders;
};

// Pages in payload order, a run of them shared whole when none changed: a capture then hands on one
// count for the run instead of one for each page.
struct SnapRun {
    uint32_t holders;
    SnapPage *pages[k_snap_run_pages];  // past the payload's end: null
};

// A hold on a run; the last one lets the run and the pages only it held go.
class SnapRunRef {
public:
    SnapRunRef() = default;
    explicit SnapRunRef(SnapRun *run) : run_(run) {}  // takes a run whose count already includes this hold
    SnapRunRef(const SnapRunRef &o) : run_(o.run_) { hold(); }
    SnapRunRef(SnapRunRef &&o) noexcept : run_(o.run_) { o.run_ = nullptr; }
    SnapRunRef &operator=(SnapRunRef o) noexcept
    {
        std::swap(run_, o.run_);
        return *this;
    }
    ~SnapRunRef() { snap_run_release(run_); }
    const SnapRun *operator->() const { return run_; }
    const SnapRun *get() const { return run_; }
    bool operator==(const SnapRunRef &o) const { return run_ == o.run_; }

private:
    void hold()
    {
        if (run_)
            ++run_->holders;
    }
    static void snap_run_release(SnapRun *run);
    SnapRun *run_ = nullptr;
};

struct SnapPayload {
    BootStateBulk kind;
    size_t at;  // where the payload belongs in the snapshot's own bytes
    size_t length;
    std::vector<SnapRunRef> runs;
    const uint8_t *page(size_t index) const { return runs[index / k_snap_run_pages]->pages[index % k_snap_run_pages]->bytes; }
};

struct SnapPages {
    uint64_t serial;  // 0 for none; each capture's own
    std::vector<SnapPayload> payloads;
};

// Takes a raw snapshot of the machine: its own bytes (malloc'd, the state with the large payloads left
// out) into bytes/size and the payloads into pages, sharing with `earlier` (may be null). 1 on success;
// on failure nothing is kept.
int snap_pages_capture(CPUState *ctx, uint32_t bios, uint32_t entry, const SnapPages *earlier, SnapPages *pages,
                       uint8_t **bytes, size_t *size);
// Frees the pages kept for the next captures once no snapshot holds a page (when the history is gone).
void snap_pages_drop_spares(void);
// The whole raw state (boot_state_load_buffer's input) from a snapshot's bytes and pages; false when they
// do not belong together.
bool snap_pages_expand(const uint8_t *bytes, size_t size, const SnapPages &pages, std::vector<uint8_t> *out);
// A snapshot's VRAM (1024 x 512 pixels) into out; false when it has none.
bool snap_pages_vram(const SnapPages &pages, uint16_t *out);
