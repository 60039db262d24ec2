// Rewind: settings, the snapshot history with its thumbnails, capture and load at safe points, the
// panel's navigation and slide, and the panel image.
#include "state/psx_rewind.h"

#include "core/cpu_state.h"
#include "core/memory_written.h"
#include "core/traps.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vram_dirty.h"
#include "host/frontend.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "media/mdec.h"
#include "state/boot_state.h"
#include "state/overlay_draw.h"
#include "state/psx_netplay.h"
#include "state/rbe_snap_ring.h"
#include "state/snap_pages.h"
#include "state/state_restore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 30 is the launcher's last choice, kept as picked.
constexpr uint32_t k_intervals[] = {1, 4, 8, 12, 15, 30};
// resolve limits PSX_REWIND_DEPTH to 4..200 and then snaps it to this list, so 75 becomes 50 (a
// tie) and 76 becomes 100.
constexpr uint32_t k_depths[] = {50, 100, 150, 200};
constexpr int k_thumb_w = 128, k_thumb_h = 96;
constexpr int k_thumb_pixels = k_thumb_w * k_thumb_h;
constexpr int k_rewind_action = 5;

// Settings: preferences (-1 unset) and live values.
int s_pref_enabled = -1, s_pref_interval = -1, s_pref_depth = -1;
// -1 means the settings are not resolved yet. While it is -1 the setters store only preferences;
// from 0 or 1 on, resolve does nothing and the setters work on the live values.
int s_enabled = -1;
uint32_t s_interval = 15, s_fmv_interval = 4, s_depth = 50;

// History: the ring keeps each snapshot's own bytes, the list its thumbnail and its pages (shared with
// the snapshots beside it where they did not change).
// A thumbnail is made from the snapshot's VRAM when the panel first shows it: captures come every frame,
// the panel seldom.
struct Entry {
    uint32_t tick;
    GpuDisplayInfo display;  // as the snapshot was taken
    std::unique_ptr<uint32_t[]> pixels;  // null until shown
    SnapPages pages;
};
// The ring and s_entries are two halves of one history, joined by tick. A load needs both halves,
// so whatever drops ticks from one has to drop them from the other.
SnapRing *s_ring = nullptr;
std::vector<Entry> s_entries;  // oldest first, at most s_depth
bool s_configured = false;
// Index into s_entries. Polling takes no captures while the panel is open, so the index keeps
// pointing at the same entry while the user browses.
int s_selection = 0;
uint32_t s_bios = 0, s_entry = 0;

// Frames and captures.
uint32_t s_frame = 0;
// -1 means nothing captured yet, which makes the first counted frame due at once. It is signed and
// 64 bits wide so that -1 cannot be confused with a tick.
int64_t s_last_capture = -1;
bool s_capture_due = false;
// The panel only asks for a load. psx_rewind_poll carries it out, because only there are the CPU
// context and a resume PC at hand.
bool s_load_pending = false;
uint32_t s_load_tick = 0;
bool s_blocked = false;

// Panel.
bool s_open = false;
// 1 while sliding in, -1 while sliding out, 0 at rest. s_open turns false as soon as closing
// starts, so the panel can be closed and still visible.
int s_direction = 0;
uint64_t s_anim_start = 0;
float s_slide = 0;
bool s_dirty = true;
bool s_held[4] = {};  // left, right, accept, cancel
int s_repeat_dir = 0;
uint64_t s_repeat_at = 0;
uint32_t s_panel[k_rewind_panel_width * k_rewind_panel_height];

// The choice nearest to v; a tie goes to the smaller.
template <size_t N> uint32_t snap(int64_t v, const uint32_t (&choices)[N])
{
    // The tables must stay in ascending order: the strict comparison below keeps the earlier
    // choice on a tie. 22 is 7 from 15 and 8 from 30, so it gives 15; 23 gives 30.
    uint32_t best = choices[0];
    for (uint32_t c : choices) {
        const int64_t d = v > int64_t(c) ? v - int64_t(c) : int64_t(c) - v;
        const int64_t b = v > int64_t(best) ? v - int64_t(best) : int64_t(best) - v;
        if (d < b)
            best = c;
    }
    return best;
}

const char *env_value(const char *name)
{
    // A variable that is set but empty counts as unset, so the stored preference applies.
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Runs in full once, then returns at the first test until psx_rewind_reset puts s_enabled back to
// -1. Public functions that depend on the settings call it first, so the environment is read no
// earlier than their first use.
void resolve(void)
{
    if (s_enabled >= 0)
        return;
    // Only the first character counts: 0 turns rewind off, anything else turns it on.
    if (const char *v = env_value("PSX_REWIND"))
        s_enabled = v[0] != '0' ? 1 : 0;
    else
        s_enabled = s_pref_enabled == 1 ? 1 : 0;
    int64_t interval = s_pref_interval >= 0 ? s_pref_interval : 15;
    if (const char *v = env_value("PSX_REWIND_INTERVAL")) {
        interval = std::strtol(v, nullptr, 10);
        // Zero, which strtol also returns for text that is not a number, becomes 1; negative or
        // large values become 60, which the snap below turns into 30.
        interval = interval == 0 ? 1 : (interval > 60 || interval < 0) ? 60 : interval;
    }
    s_interval = snap(interval, k_intervals);
    s_fmv_interval = 4;
    if (const char *v = env_value("PSX_REWIND_FMV_INTERVAL")) {
        const long f = std::strtol(v, nullptr, 10);
        // Limited to 1..16 but not snapped to k_intervals, so 7 stays 7.
        s_fmv_interval = f == 0 ? 1 : (f > 16 || f < 0) ? 16 : uint32_t(f);
    }
    int64_t depth = s_pref_depth >= 0 ? s_pref_depth : 50;
    if (const char *v = env_value("PSX_REWIND_DEPTH")) {
        depth = std::strtol(v, nullptr, 10);
        depth = (depth > 200 || depth < 0) ? 200 : depth < 4 ? 4 : depth;
    }
    s_depth = snap(depth, k_depths);
}

bool running(void) { return s_enabled == 1 && s_configured && s_ring; }

// Also serves psx_rewind_configure when nothing has been allocated yet, so each step has to work
// on an empty history. The entries are cleared before the spare pages are dropped, since clearing
// them is what gives up their pages.
void free_history(void)
{
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    s_entries.clear();
    s_entries.shrink_to_fit();
    snap_pages_drop_spares();
    s_configured = false;
    memory_written_set_tracking(0);
}

void close_panel(void)
{
    // A panel that is already closed or sliding out is left alone, so a second call does not
    // restart the animation.
    if (s_open || s_direction > 0) {
        s_open = false;
        s_direction = -1;
        s_anim_start = 0;
    }
}

const uint32_t *thumbnail(Entry &e)
{
    if (e.pixels)
        return e.pixels.get();
    // Zero-filled first, and kept even if the display was disabled or the VRAM could not be
    // rebuilt: such an entry shows a blank picture and is not tried again.
    e.pixels.reset(new uint32_t[k_thumb_pixels]());
    // A temporary buffer of 1024 x 512 16-bit pixels, 1 MiB, for each thumbnail made; later draws
    // use the cached pixels instead.
    std::vector<uint16_t> vram(size_t(1024) * 512);
    if (!e.display.disabled && snap_pages_vram(e.pages, vram.data()))
        gpu_display_sample_argb_from(&e.display, vram.data(), e.pixels.get(), k_thumb_w, k_thumb_h);
    return e.pixels.get();
}

void capture(CPUState *ctx, uint32_t resume_pc)
{
    const StateResumeChoice c = state_choose_resume_pc(ctx, resume_pc);
    if (!c.pc || !c.safe)
        return;  // still due: retried at the next poll
    // The chosen PC goes into a copy, so taking a snapshot does not move the running machine.
    CPUState copy = *ctx;
    copy.pc = c.pc;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    SnapPages pages;
    // The newest entry's pages are the base for sharing; the first capture has none and passes
    // null.
    if (!snap_pages_capture(&copy, s_bios, s_entry, s_entries.empty() ? nullptr : &s_entries.back().pages, &pages,
                            &bytes, &size))
        return;
    const uint32_t tick = s_frame;
    if (!rbe_snap_ring_store(s_ring, tick, bytes, size))
        return;
    Entry *entry = nullptr;
    // A tick already listed is overwritten in place. Ticks therefore stay unique and ascending,
    // and load relies on that when it drops later entries from the back.
    for (Entry &e : s_entries)
        if (e.tick == tick)
            entry = &e;
    if (!entry) {
        if (s_entries.size() >= s_depth)
            s_entries.erase(s_entries.begin());
        s_entries.push_back(Entry{tick, {}, nullptr, {}});
        entry = &s_entries.back();
        s_selection = int(s_entries.size()) - 1;
    }
    entry->pages = std::move(pages);
    gpu_get_display_info(&entry->display);
    // An overwritten entry may still hold the picture of its old state; clearing it makes the
    // panel build a new one.
    entry->pixels.reset();
    s_dirty = true;
    // Cleared only on success. Each early return above leaves the request standing.
    s_capture_due = false;
    s_last_capture = s_frame;
}

void load(CPUState *ctx, uint32_t resume_pc)
{
    // Cleared before anything can fail, so a load that cannot be done is given up and not repeated
    // at each poll.
    s_load_pending = false;
    close_panel();
    if (!ctx)
        return;
    // A finished load continues through psx_scheduler_resume_at, so without that scheduler it must
    // stop before the machine is touched.
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("korvalith: rewind load needs HLE scheduler\n", stderr);
        return;
    }
    uint64_t size = 0;
    const uint8_t *stored = rbe_snap_ring_peek(s_ring, s_load_tick, &size);
    const Entry *chosen = nullptr;
    for (const Entry &e : s_entries)
        if (e.tick == s_load_tick)
            chosen = &e;
    std::vector<uint8_t> state;
    if (!stored || !chosen || !snap_pages_expand(stored, size_t(size), chosen->pages, &state))
        return;
    // Rewind's snapshots carry a resumable PC; should one not, the machine goes back as it was.
    const StateResumeChoice here = state_choose_resume_pc(ctx, resume_pc);
    uint8_t *backup = nullptr;
    size_t backup_size = 0;
    CPUState copy = *ctx;
    copy.pc = here.pc;
    // The backup has to exist before the snapshot is loaded, because loading writes into ctx.
    // Without a usable PC or a backup, the load is given up with the machine unchanged.
    if (!here.pc || !boot_state_save_buffer_raw(&copy, s_bios, s_entry, &backup, &backup_size))
        return;
    std::unique_ptr<uint8_t, decltype(&std::free)> backup_owner(backup, &std::free);
    bool applied = false;
    const bool ok = boot_state_load_buffer(state.data(), state.size(), s_bios, s_entry, ctx, &applied) != 0;
    std::vector<uint8_t>().swap(state);  // psx_scheduler_resume_at does not return
    if (!ok || !boot_state_pc_resumable(ctx->pc)) {
        // If loading failed before anything was applied, the machine is still intact and a plain
        // return is enough. Otherwise the backup goes in and execution continues at the PC it was
        // taken with.
        if ((applied || ok) && boot_state_load_buffer(backup, backup_size, s_bios, s_entry, ctx)) {
            // Freed by hand: psx_scheduler_resume_at does not return, so the owner's destructor
            // would not run. The success path does the same.
            backup_owner.reset();
            state_restore_after_load(ctx);
            psx_frontend_on_savestate_loaded();
            psx_scheduler_resume_at(here.pc);
        }
        return;
    }
    backup_owner.reset();
    // Snapshots after the chosen tick belong to a course of play that is now abandoned. With ticks
    // 1, 16, 31 and 46, loading 16 drops 31 and 46 from the ring and the list; the counter
    // restarts at 16, and at interval 15 the next capture is due at 31.
    rbe_snap_ring_drop_after(s_ring, s_load_tick);
    while (!s_entries.empty() && s_entries.back().tick > s_load_tick) s_entries.pop_back();
    s_selection = s_entries.empty() ? 0 : int(s_entries.size()) - 1;
    s_frame = s_load_tick;
    s_last_capture = s_load_tick;
    s_dirty = true;
    state_restore_after_load(ctx);
    psx_frontend_on_savestate_loaded();
    host_osd_push("Rewind loaded", 1200);
    psx_scheduler_resume_at(ctx->pc);
}

bool effective_fmv(void)
{
    return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
}

void move_selection(int delta)
{
    // With no entries last is -1, and the outer max still yields 0, so the selection never becomes
    // negative.
    const int last = int(s_entries.size()) - 1;
    const int next = std::max(0, std::min(last, s_selection + delta));
    if (next != s_selection) {
        s_selection = next;
        s_dirty = true;
    }
}

void choose(void)
{
    if (s_entries.empty())
        return;
    s_load_pending = true;
    // Keeps the tick rather than the index, since the ring is looked up by tick.
    s_load_tick = s_entries[size_t(s_selection)].tick;
    close_panel();
}

void draw_panel(void)
{
    const OverlayImage img{s_panel, k_rewind_panel_width, k_rewind_panel_height};
    constexpr uint32_t k_background = 0xE0101218;
    overlay_fill(img, 0, 0, k_rewind_panel_width - 1, k_rewind_panel_height - 1, k_background);
    overlay_text(img, 12, 8, "REWIND", 0xFFFFD24D);
    char text[64];
    if (!s_entries.empty()) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", s_selection + 1, unsigned(s_entries.size()),
                      s_entries[size_t(s_selection)].tick);
        overlay_text(img, 120, 8, text, 0xFFE8E8E8);
    } else {
        overlay_text(img, 120, 8, "NO SNAPSHOTS YET", 0xFF888888);
    }
    constexpr int k_footer = 159, k_icons = 163;
    constexpr uint32_t k_label = 0xFFE2E5EB;
    overlay_icon_dpad(img, 12, k_icons);
    overlay_text(img, 36, k_footer, "SEEK", k_label);
    overlay_icon_cross(img, 116, k_icons);
    overlay_text(img, 140, k_footer, "LOAD", k_label);
    overlay_icon_circle(img, 216, k_icons, k_background);
    overlay_text(img, 240, k_footer, "CLOSE", k_label);
    char key[32];
    host_keymap_label(k_rewind_action, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F8");
    overlay_text(img, 512, k_footer, text, 0xFFAAAAAA);

    for (int k = 0; k < int(s_entries.size()); ++k) {
        const bool selected = k == s_selection;
        // The selected card spans 260 to 379, centred in the 640-pixel panel. Neighbours are 96
        // wide at steps of 106; the extra 24 on the right makes up for the wider selected card.
        // The left one ends at 249 and the right one starts at 390, so each gap is 10 pixels.
        const int x = 260 + (k - s_selection) * 106 + (k > s_selection ? 24 : 0);
        const int w = selected ? 120 : 96, h = selected ? 90 : 72, y = selected ? 20 : 28;
        // The 3 covers the widest outline. Skipping here also avoids building thumbnails for cards
        // out of view: at most three on each side of the selection are drawn.
        if (x + w + 3 < 0 || x - 3 >= k_rewind_panel_width)
            continue;
        if (selected)
            for (int b = 1; b <= 3; ++b) overlay_outline(img, x - b, y - b, x + w - 1 + b, y + h - 1 + b, 0xFFFFD24D);
        else
            overlay_outline(img, x - 1, y - 1, x + w, y + h, 0xFF3A3A3A);
        overlay_thumbnail(img, x, y, w, h, thumbnail(s_entries[size_t(k)]), false);
    }
    s_dirty = false;
}

}  // namespace

void psx_rewind_set_enabled(int on)
{
    s_pref_enabled = on ? 1 : 0;
    // A value from the environment wins over later calls too. Switching on does not create a
    // history: running() stays false until psx_rewind_configure has succeeded.
    if (s_enabled >= 0 && !env_value("PSX_REWIND"))
        s_enabled = s_pref_enabled;
}

void psx_rewind_set_interval(int frames)
{
    // Snapping gives at least 1, so a stored preference can never look like the unset mark -1.
    // Unlike the enable setter, this does not check the environment, so a call after resolving
    // replaces an interval taken from there.
    s_pref_interval = int(snap(frames, k_intervals));
    if (s_enabled >= 0)
        s_interval = uint32_t(s_pref_interval);
}

void psx_rewind_set_depth(int count)
{
    s_pref_depth = int(snap(count, k_depths));
    if (s_enabled >= 0)
        s_depth = uint32_t(s_pref_depth);
}

int psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc)
{
    resolve();
    if (s_enabled != 1)
        return 0;
    // Drops any earlier history first, so snapshots taken under another BIOS checksum or entry PC
    // cannot be picked.
    free_history();
    s_open = false;
    s_slide = 0;
    s_direction = 0;
    s_anim_start = 0;
    s_load_pending = s_capture_due = false;
    s_bios = bios_checksum;
    s_entry = entry_pc;
    s_ring = rbe_snap_ring_create(s_depth);
    bool ok = s_ring != nullptr;
    // reserve reports lack of memory by throwing. It is caught so that rewind switches itself off
    // and the caller just gets 0.
    try {
        s_entries.reserve(s_depth);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        free_history();
        std::puts("korvalith: rewind alloc failed — disabled");
        // Stays off for later configure calls, since resolve does not run again;
        // psx_rewind_set_enabled or a reset can lift it.
        s_enabled = 0;
        return 0;
    }
    // Captures copy only the VRAM rows and RAM pages written since the last one.
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();
    // Must come after free_history above, which switches this tracking off.
    memory_written_set_tracking(1);
    s_configured = true;
    s_frame = 0;
    s_last_capture = -1;
    s_selection = 0;
    // The printed span assumes 60 frames a second: 15 x 50 / 60 = 12.5 seconds.
    std::printf("korvalith: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", s_interval,
                s_fmv_interval, s_depth, double(s_interval) * s_depth / 60.0);
    return 1;
}

void psx_rewind_shutdown(void)
{
    // Settings stay resolved, so the history can be configured again without reading the
    // environment anew.
    free_history();
    s_selection = 0;
    s_open = false;
    s_slide = 0;
    s_direction = 0;
    s_anim_start = 0;
    s_load_pending = s_capture_due = false;
}

void psx_rewind_note_frame(void)
{
    resolve();
    // The counter stands still in these cases, so ticks count only frames that could have been
    // captured, not all frames shown.
    if (!running() || s_open || psx_netplay_active() || s_blocked)
        return;
    ++s_frame;
    // A movie can only shorten the interval: 15 with 4 gives 4, while 1 with 4 stays 1.
    const uint32_t interval = effective_fmv() ? std::min(s_interval, s_fmv_interval) : s_interval;
    if (s_last_capture < 0 || int64_t(s_frame) - s_last_capture >= int64_t(interval))
        s_capture_due = true;
}

void psx_rewind_poll(CPUState *ctx, uint32_t resume_pc)
{
    resolve();
    if (!running())
        return;
    // A load goes before a capture that is due, so the state about to be left is not added to the
    // history.
    if (s_load_pending)
        load(ctx, resume_pc);
    else if (s_capture_due && !s_open && !psx_netplay_active() && !s_blocked && ctx)
        capture(ctx, resume_pc);
}

void psx_rewind_present_tick(uint64_t now_ms)
{
    if (s_direction == 0)
        return;
    // Zero marks a slide whose clock has not started, so the 180 ms run from the first present
    // after the toggle and not from the toggle itself.
    if (s_anim_start == 0) {
        s_anim_start = now_ms ? now_ms : 1;
    }
    const float t = float(double(now_ms - s_anim_start) / 180.0);
    bool end = t > 1.0f;
    if (!end) {
        // Fast at first, then slowing. At 90 ms t is 0.5 and e is 0.75, so the slide is 0.75 when
        // opening and 0.25 when closing.
        const float e = 1.0f - (1.0f - t) * (1.0f - t);
        s_slide = s_direction > 0 ? e : 1.0f - e;
        end = s_direction > 0 ? s_slide >= 0.999f : s_slide <= 0.001f;
    }
    if (end) {
        s_slide = s_direction > 0 ? 1.0f : 0.0f;
        s_direction = 0;
        s_anim_start = 0;
    }
}

int psx_rewind_toggle(void)
{
    resolve();
    if (!running()) {
        host_osd_push("Rewind is off — enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    if (s_blocked) {
        if (s_open) {
            close_panel();
            return 1;
        }
        host_osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    if (s_open) {
        close_panel();
        return 1;
    }
    s_open = true;
    s_direction = 1;
    s_anim_start = 0;
    // All buttons start as held, so one that is still down from the hotkey gives no edge until it
    // has been released and pressed again.
    for (bool &h : s_held) h = true;
    s_repeat_dir = 0;
    s_repeat_at = 0;
    if (!s_entries.empty()) {
        s_selection = int(s_entries.size()) - 1;
        host_osd_push("Rewind", 1200);
    } else {
        host_osd_push("Rewind (no snaps yet)", 1200);
    }
    s_dirty = true;
    return 1;
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now_ms)
{
    if (!s_open)
        return;
    const bool now[4] = {left != 0, right != 0, accept != 0, cancel != 0};
    bool edge[4];
    for (int i = 0; i < 4; ++i) {
        edge[i] = now[i] && !s_held[i];
        s_held[i] = now[i];
    }
    // One call does one thing: cancel wins over accept, accept over a direction, and left over
    // right.
    if (edge[3]) {
        close_panel();
        return;
    }
    if (edge[2]) {
        choose();
        return;
    }
    if (edge[0] || edge[1]) {
        s_repeat_dir = edge[0] ? -1 : 1;
        move_selection(s_repeat_dir);
        // The first repeat waits 280 ms and later ones 70 ms. A direction pressed at 1000 moves at
        // 1000, 1280, 1350 and so on, if calls come often enough.
        s_repeat_at = now_ms + 280;
        return;
    }
    if (!now[0] && !now[1]) {
        s_repeat_dir = 0;
        return;
    }
    // Only a direction that began with an edge repeats: one still held from the hotkey does nothing.
    const int dir = now[0] ? -1 : 1;
    if (s_repeat_dir != 0 && now_ms >= s_repeat_at) {
        s_repeat_dir = dir;
        move_selection(dir);
        s_repeat_at = now_ms + 70;
    }
}

int psx_rewind_move(int delta)
{
    if (!s_open || s_entries.empty())
        return 0;
    // The result tells that the panel took the request; it is 1 even when the selection was
    // already at the end and did not move.
    move_selection(delta);
    return 1;
}

int psx_rewind_accept(void)
{
    if (!s_open || s_entries.empty())
        return 0;
    choose();
    return 1;
}

int psx_rewind_cancel(void)
{
    if (!s_open)
        return 0;
    close_panel();
    return 1;
}

void psx_rewind_set_title_blocked(int on)
{
    s_blocked = on != 0;
    if (s_blocked) {
        // A capture still waiting is cancelled, but the history stays and capturing goes on once
        // the block is lifted.
        s_capture_due = false;
        close_panel();
    }
}

int psx_rewind_enabled(void)
{
    resolve();
    return s_enabled == 1 ? 1 : 0;
}

int psx_rewind_is_open(void) { return s_open ? 1 : 0; }
int psx_rewind_snap_count(void) { return int(s_entries.size()); }
int psx_rewind_title_blocked(void) { return s_blocked ? 1 : 0; }
// The slide test keeps presents coming until a closing panel is out of sight; s_open covers the
// start, when the slide is still 0.
int psx_rewind_needs_present(void) { return s_open || s_direction != 0 || s_slide > 0.01f ? 1 : 0; }
float psx_rewind_slide(void) { return s_slide; }

int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    // While hidden, s_dirty stays set, so any number of captures costs a single redraw when the
    // panel is next shown. The pointer handed out is the static buffer, which the next redraw
    // overwrites.
    const bool shown = s_slide > 0.01f;
    if (shown && s_dirty)
        draw_panel();
    if (pixels)
        *pixels = shown ? s_panel : nullptr;
    if (width)
        *width = shown ? k_rewind_panel_width : 0;
    if (height)
        *height = shown ? k_rewind_panel_height : 0;
    return shown ? 1 : 0;
}

int psx_rewind_selection(void) { return s_selection; }

uint32_t psx_rewind_tick_at(int index)
{
    // 0 cannot be mistaken for an entry: the frame counter is raised before a capture becomes due,
    // so the first tick is 1.
    return index >= 0 && index < int(s_entries.size()) ? s_entries[size_t(index)].tick : 0;
}

uint32_t psx_rewind_interval(void) { return s_interval; }
uint32_t psx_rewind_fmv_interval(void) { return s_fmv_interval; }
uint32_t psx_rewind_depth(void) { return s_depth; }

// Goes further than shutdown: preferences and s_enabled are unset too, so the next use reads the
// environment again.
void psx_rewind_reset(void)
{
    psx_rewind_shutdown();
    s_pref_enabled = s_pref_interval = s_pref_depth = -1;
    s_enabled = -1;
    s_interval = 15;
    s_fmv_interval = 4;
    s_depth = 50;
    s_frame = 0;
    s_last_capture = -1;
    s_blocked = false;
    s_dirty = true;
    s_repeat_dir = 0;
    std::memset(s_held, 0, sizeof s_held);
}
