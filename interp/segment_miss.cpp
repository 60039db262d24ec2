// interp/segment_miss.cpp — dispatches that found a compiled entry only under another segment alias.
#include "interp/segment_miss.h"

namespace {

// Finds the segment alias under which a dispatched address has a compiled entry and keeps
// statistics on such hits. A lookup runs the caller's test on the aliases; a recorded hit goes
// into a ring of the latest 4096 events and into a hash table counting distinct addresses. The
// summary reads that table back by frequency. Both live in unlocked file-level state, and table
// entries are freed only by a reset.
struct UniqueEntry {
    uint32_t address;  // 0 = free
    uint32_t home;
    uint32_t kind;
    uint64_t count;
};

// Both sizes must stay powers of two, because indexes wrap by masking with size - 1.
constexpr uint32_t k_ring_size = 4096;
constexpr uint32_t k_unique_size = 1024;
constexpr uint32_t k_alias_bases[3] = {0x00000000u, 0x80000000u, 0xA0000000u};

PsxSegmentMissEvent s_ring[k_ring_size];
uint64_t s_seq;
UniqueEntry s_unique[k_unique_size];
uint32_t s_unique_count;

uint32_t alias_search(uint32_t address, PsxEntryTest is_entry)
{
    if (!is_entry || is_entry(address))
        return 0;
    // Drops the segment bits: 0x80012340 becomes 0x00012340, which is then tried as 0x00012340 and
    // 0xA0012340, the address itself being skipped.
    const uint32_t phys = address & 0x1FFFFFFFu;
    for (uint32_t base : k_alias_bases) {
        const uint32_t alias = base | phys;
        if (alias != address && is_entry(alias))
            return alias;
    }
    return 0;
}

// Whether (count, address) of a comes strictly before b in the summary order.
bool before(const UniqueEntry &a, const UniqueEntry &b)
{
    return a.count != b.count ? a.count > b.count : a.address < b.address;
}

}  // namespace

void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, int kind)
{
    const uint64_t seq = s_seq++;
    s_ring[seq & (k_ring_size - 1)] = PsxSegmentMissEvent{seq, address, home, ra, sp, frame, uint32_t(kind)};
    // Address 0 marks a free slot, so such an event counts only in the ring and the total.
    if (address == 0)
        return;
    // Drops the two low bits before hashing: 0x80012340 starts at slot 0x0D0, and a collision
    // moves on to the next slot.
    uint32_t index = (address >> 2) & (k_unique_size - 1);
    // Once all 1024 slots are taken, a new address falls out of this loop uncounted. A known
    // address keeps the home and kind of its first event.
    for (uint32_t probe = 0; probe < k_unique_size; ++probe) {
        UniqueEntry &e = s_unique[index];
        if (e.address == address) {
            ++e.count;
            return;
        }
        if (e.address == 0) {
            e = UniqueEntry{address, home, uint32_t(kind), 1};
            ++s_unique_count;
            return;
        }
        index = (index + 1) & (k_unique_size - 1);
    }
}

void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame)
{
    psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
}

uint32_t psx_segment_miss_note(uint32_t address, PsxEntryTest is_entry, uint32_t ra, uint32_t sp, uint32_t frame)
{
    const uint32_t home = alias_search(address, is_entry);
    if (home != 0)
        psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
    return home;
}

uint32_t psx_segment_miss_home(uint32_t address, PsxEntryTest is_entry) { return alias_search(address, is_entry); }

void psx_segment_miss_reset(void)
{
    for (auto &e : s_ring)
        e = PsxSegmentMissEvent{};
    for (auto &e : s_unique)
        e = UniqueEntry{};
    s_seq = 0;
    s_unique_count = 0;
}

uint64_t psx_segment_miss_total(void) { return s_seq; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }

void psx_segment_miss_get(PsxSegmentMissEvent *out, uint64_t sequence)
{
    if (out)
        *out = s_ring[sequence & (k_ring_size - 1)];
}

const char *psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

int psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, int max)
{
    int n = 0;
    // Each pass scans for the best entry strictly after the previous one, so nothing is sorted or
    // marked. Addresses are distinct, so no two entries tie.
    const UniqueEntry *previous = nullptr;
    while (n < max) {
        const UniqueEntry *best = nullptr;
        for (const UniqueEntry &e : s_unique) {
            if (e.address == 0 || (previous && !before(*previous, e)))
                continue;
            if (!best || before(e, *best))
                best = &e;
        }
        if (!best)
            break;
        if (pcs)
            pcs[n] = best->address;
        if (homes)
            homes[n] = best->home;
        if (counts)
            counts[n] = best->count;
        if (kinds)
            kinds[n] = best->kind;
        previous = best;
        ++n;
    }
    return n;
}
