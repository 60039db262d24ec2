// gte/pgxp_checkpoint.cpp — checkpoints of every shadow (register arrays copied, memory shadows logged on first
// change) and the capture and restore of single word shadows.
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

// Keeps one undo point for the tracker: opening the outermost checkpoint copies the register
// shadows and the settings that go with them, while a memory shadow is saved only just before its
// first change. Rollback writes the saved entries back, then the registers, generation and
// suppression state. If an old value could not be saved, the checkpoint turns lossy and rollback
// distrusts every shadow instead. Single words can also be captured into records and put back, but
// only while a checkpoint is open, so that rollback can undo the restore too.
void copy_registers(bool to_checkpoint) {
    if (to_checkpoint) {
        std::memcpy(s_ck.gpr, s_gpr, sizeof s_gpr);
        std::memcpy(s_ck.gte, s_gte, sizeof s_gte);
        std::memcpy(s_ck.gtc, s_gtc, sizeof s_gtc);
        std::memcpy(s_ck.gpr_s, s_gpr_s, sizeof s_gpr_s);
        std::memcpy(s_ck.gte_s, s_gte_s, sizeof s_gte_s);
        std::memcpy(s_ck.gtc_s, s_gtc_s, sizeof s_gtc_s);
    } else {
        std::memcpy(s_gpr, s_ck.gpr, sizeof s_gpr);
        std::memcpy(s_gte, s_ck.gte, sizeof s_gte);
        std::memcpy(s_gtc, s_ck.gtc, sizeof s_gtc);
        std::memcpy(s_gpr_s, s_ck.gpr_s, sizeof s_gpr_s);
        std::memcpy(s_gte_s, s_ck.gte_s, sizeof s_gte_s);
        std::memcpy(s_gtc_s, s_ck.gtc_s, sizeof s_gtc_s);
    }
}

// Normalised key of an aligned guest address, or false when it has no shadow space.
bool normalise(uint32_t address, uint32_t *key) {
    if ((address & 3) || address > 0xBFFFFFFFu) return false;
    const uint32_t p = address & 0x1FFFFFFFu;
    // Mirrors share one key: 0x80010000 and 0x00010000 both give 0x00010000 before the RAM mask.
    if ((address & 0x1F800000u) == 0) *key = p & g_psx_ram_mask;
    else if ((address & 0x1FFFFC00u) == 0x1F800000u) *key = p;
    else if (psx_mod_gpu_dma_memory_contains(address, 4)) *key = p;
    else return false;
    return true;
}

// Returns 0 when it refuses, leaving the shadow as it was. The record must carry a normalised key,
// the word's present value and the generation the checkpoint opened with.
int restore(uint32_t address, uint32_t value, const PGXPWordShadow *r, bool relocated) {
    if (!r || s_ck.depth == 0 || (address & 3) || s_ck.lossy || address > 0xBFFFFFFFu) return 0;
    uint32_t target, record_key;
    if (!normalise(address, &target) || !normalise(r->key, &record_key)) return 0;
    if (record_key != r->key || value != r->value) return 0;
    if (!relocated && target != r->key) return 0;
    if (r->live > 1 || r->generation != s_ck.gen || (r->live == 1 && !s_settings.enabled)) return 0;
    const MemoryShadow m = memory_shadow(address, r->live == 1);
    // With no entry to write, a record without a live shadow is already satisfied; a live one has
    // nowhere to go.
    if (!m.entry) return r->live == 0 ? 1 : 0;
    if (!checkpoint_log(m)) return 0;
    PGXPValue &e = *m.entry;
    if (r->live == 0) {
        std::memset(&e, 0, sizeof e);
        return 1;
    }
    e.x = r->x;
    e.y = r->y;
    e.z = r->z;
    e.flags = r->flags;
    std::memcpy(e.projection, r->projection, sizeof e.projection);
    e.value = r->value;
    // Stamped with the current generation, which may have moved on since the checkpoint opened.
    e.generation = s_gen;
    return 1;
}

}  // namespace

namespace pgxp_detail {

// Must run before the entry is changed, because it copies the entry as it stands. False means the
// old value is not saved and the checkpoint is now lossy.
bool checkpoint_log(const MemoryShadow &m) {
    if (s_ck.lossy || !s_ck.bits) {
        s_ck.lossy = true;
        return false;
    }
    if (m.ram && s_ram != s_ck.ram) {
        s_ck.lossy = true;
        return false;
    }
    uint64_t &word = s_ck.bits[m.bit >> 6];
    const uint64_t bit = uint64_t{1} << (m.bit & 63);
    // The first saved copy is the one to keep; a later one would hold a value written inside the
    // checkpoint.
    if (word & bit) return true;
    if (s_ck.count == s_ck.capacity) {
        const size_t cap = s_ck.capacity ? s_ck.capacity * 2 : 65536;
        auto *grown = static_cast<Checkpoint::Undo *>(std::realloc(s_ck.log, cap * sizeof(Checkpoint::Undo)));
        if (!grown) {
            s_ck.lossy = true;
            return false;
        }
        s_ck.log = grown;
        s_ck.capacity = cap;
    }
    // Marked only once the log has room, so a set bit always has its undo record.
    word |= bit;
    s_ck.log[s_ck.count++] = Checkpoint::Undo{m.entry, m.bit, *m.entry};
    return true;
}

}  // namespace pgxp_detail

void pgxp_checkpoint_begin(void) {
    if (s_ck.depth++ > 0) return;
    // The depth has just changed, and the in-line hooks write shadows without logging them, so
    // they must stop while a checkpoint is open.
    refresh_plain();
    if (!s_ck.bits) {
        s_ck.bits = static_cast<uint64_t *>(std::calloc(k_checkpoint_bits / 64, sizeof(uint64_t)));
        if (!s_ck.bits) s_ck.lossy = true;
    }
    s_ck.count = 0;
    copy_registers(true);
    s_ck.ram = s_ram;
    s_ck.gen = s_gen;
    s_ck.suppress = s_settings.suppress;
    s_ck.deferred = s_settings.deferred_invalidate;
}

int pgxp_checkpoint_rollback(void) {
    if (s_ck.depth == 0) return 0;
    // Inner levels only count down; the outermost rollback does the restoring.
    if (--s_ck.depth > 0) return 1;
    refresh_plain();
    const uint32_t gen_at_rollback = s_gen;
    for (size_t i = s_ck.count; i-- > 0;) {
        const Checkpoint::Undo &u = s_ck.log[i];
        *u.entry = u.before;
        // Clearing just the logged bits leaves the bitmap empty for the next checkpoint, which
        // reuses it without wiping it.
        s_ck.bits[u.bit >> 6] &= ~(uint64_t{1} << (u.bit & 63));
    }
    s_ck.count = 0;
    copy_registers(false);
    s_gen = s_ck.gen;
    s_settings.suppress = s_ck.suppress;
    s_settings.deferred_invalidate = s_ck.deferred;
    g_pgxp_active = s_settings.suppress == 0 ? s_settings.enabled : 0;
    if (!s_ck.lossy && s_ram == s_ck.ram) return 1;
    // Distrust everything: the new generation must lie beyond every generation the checkpoint used, or
    // shadows written inside it would be believed again.
    s_ck.lossy = false;
    // Opened at generation 5 and now at 8, say: going on from 5 could reach 6 again, which shadows
    // written inside still carry.
    s_gen = gen_at_rollback;
    if (s_settings.suppress) s_settings.deferred_invalidate = 1;
    else bump_generation();
    return 1;
}

// Succeeds even when the word has no believable shadow: the record then has live 0, and restoring
// it clears the target's shadow.
int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow *out) {
    uint32_t key;
    if (!out || !normalise(address, &key)) return 0;
    std::memset(out, 0, sizeof *out);
    if (s_settings.enabled) {
        const MemoryShadow m = memory_shadow(address, false);
        if (m.entry && current(*m.entry) && m.entry->value == value) {
            out->x = m.entry->x;
            out->y = m.entry->y;
            out->z = m.entry->z;
            out->flags = m.entry->flags;
            std::memcpy(out->projection, m.entry->projection, sizeof out->projection);
            out->live = 1;
        }
    }
    out->key = key;
    out->value = value;
    out->generation = s_gen;
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record) {
    return restore(address, value, record, false);
}

// The target may differ from the captured word, but it must hold the same value.
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record) {
    return restore(address, value, record, true);
}
