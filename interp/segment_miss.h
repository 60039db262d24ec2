// interp/segment_miss.h — dispatches that reached a compiled entry only through another segment alias
// (KUSEG, KSEG0, KSEG1): a ring of recent events and a table of distinct addresses with counts.
#pragma once
#include <cstdint>

struct PsxSegmentMissEvent {
    uint64_t sequence;
    uint32_t address;
    uint32_t home;  // the alias under which a compiled entry exists
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind;  // 1 from a BIOS dispatcher, 0 otherwise
};

using PsxEntryTest = int (*)(uint32_t address);

// 0 when the test is null or holds for the address itself; otherwise the first other alias (bases 0,
// 0x80000000, 0xA0000000) the test accepts, recorded with kind 0, or 0 when none does.
uint32_t psx_segment_miss_note(uint32_t address, PsxEntryTest is_entry, uint32_t ra, uint32_t sp, uint32_t frame);
void psx_segment_miss_record_kind(uint32_t address, uint32_t expected_home, uint32_t r31, uint32_t r29,
                                  uint32_t frame, int kind);
void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t address, PsxEntryTest is_entry);
void psx_segment_miss_reset(void);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMissEvent *out, uint64_t sequence);
const char *psx_segment_miss_kind_name(uint32_t kind);
// The most frequent distinct addresses, by count descending then address ascending; any array may be null.
int psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, int max);
