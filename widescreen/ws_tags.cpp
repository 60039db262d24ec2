// widescreen/ws_tags.cpp — the tag writers. Every table is open-addressed from the home slot (key >> 2);
// an insertion takes the first probed slot that is free or holds the key, else the last stale one, else
// the home slot. Nothing here allocates.
#include "widescreen/ws_tags.h"

#include <cmath>
#include <cstddef>

#include "core/cpu_state.h"
#include "core/host_frame_count.h"
#include "core/memory.h"
#include "gpu/gpu.h"

WsTagStats ws_hud_tag_stats = {}, ws_background_tag_stats = {};

namespace {

uint32_t frame_now(void) { return uint32_t(s_frame_count); }

bool wide_native(void) { return ws_mode == 2 && ws_cfg_den * 4 < ws_cfg_num * 3; }

bool is_free(const WsSpriteTag &t) { return t.key == 0; }
bool is_free(const WsPrimitiveRole &t) { return t.key == 0; }
template <typename Record> bool is_free(const Record &t) { return !t.used; }

template <typename Record, size_t N>
Record &claim(Record (&table)[N], uint32_t key, uint32_t probes) {
    static_assert((N & (N - 1)) == 0);
    const uint32_t f = frame_now(), home = key >> 2;
    Record *stale = nullptr;
    for (uint32_t i = 0; i < probes; ++i) {
        Record &t = table[(home + i) & (N - 1)];
        if (is_free(t) || t.key == key) return t;
        if (f - t.frame >= 3) stale = &t;
    }
    return stale ? *stale : table[home & (N - 1)];
}

// The command words of the packet whose header word is at `address`: the packet lies in RAM, starts
// with a drawing command (0x20 to 0x7F) of 1 to 12 words, and its key is not 0.
struct Packet {
    uint32_t key, opcode, word_count, words[12];
    uint64_t hash;
};

bool read_packet(uint32_t address, Packet *p) {
    if ((address & 3) || address == 0xFFFFFFFCu) return false;
    const uint32_t S = (address + 4) & 0x1FFFFFFFu;
    if (S > g_psx_ram_size - 4) return false;
    const uint32_t first = psx_read_word(S);
    p->opcode = first >> 24;
    if (p->opcode < 0x20) return false;
    const int32_t n = gp0_command_word_count(p->opcode);
    if (n < 1 || n > 12 || S + 4 * uint32_t(n) > g_psx_ram_size) return false;
    p->key = psx_gpu_packet_key(address + 4);
    if (p->key == 0) return false;
    p->word_count = uint32_t(n);
    p->words[0] = first;
    for (uint32_t i = 1; i < p->word_count; ++i) p->words[i] = psx_read_word(S + 4 * i);
    p->hash = ws_packet_fingerprint(p->words, p->word_count);
    return true;
}

template <typename Record> void fill(Record &t, const Packet &p) {
    t.key = p.key;
    t.frame = frame_now();
    t.used = 1;
    t.word_count = p.word_count;
    t.hash = p.hash;
}

void fill(WsTagRecord &t, const Packet &p, int8_t side, uint8_t kind) {
    fill<WsTagRecord>(t, p);
    t.side = side;
    t.kind = kind;
}

// A screen tag in `ws_tags`, keyed by the header word's address.
WsSpriteTag *screen_tag(uint32_t address, int32_t anchor_x) {
    Packet p;
    if (ws_mode == 0 || !read_packet(address, &p)) return nullptr;
    const uint32_t key = psx_gpu_packet_key(address);
    if (key == 0) return nullptr;
    WsSpriteTag &t = claim(ws_tags, key, 8);
    t = WsSpriteTag{key, frame_now(), anchor_x, 0, 0, 1, p.word_count, p.hash, 0, 0, 0, 0};
    return &t;
}

// The role entry of the packet at `address` for this frame: a slot new to the key or stamped in another
// frame starts with neither role.
WsPrimitiveRole *role(uint32_t address) {
    const uint32_t key = psx_gpu_packet_key(address);
    if (key == 0) return nullptr;
    WsPrimitiveRole &r = claim(ws_primitive_roles, key, 4);
    const uint32_t f = frame_now();
    if (r.key != key || r.frame != f) r = WsPrimitiveRole{key, f, 0, 0};
    return &r;
}

int8_t side_of(int v) { return int8_t(v < 0 ? -1 : (v > 0 ? 1 : 0)); }

}  // namespace

void gpu_ws_get_tag_stats(WsTagStats *hud_out, WsTagStats *background_out) {
    if (hud_out) *hud_out = ws_hud_tag_stats;
    if (background_out) *background_out = ws_background_tag_stats;
}

void psx_ws_sprite_tag(const CPUState *ctx) {
    if (ws_mode == 0 || ws_anchor_addr == 0 || !ctx) return;
    const uint32_t key = psx_gpu_packet_key(ctx->gpr[4]);
    if (key == 0) return;
    const int32_t anchor_x = int16_t(uint16_t(ctx->read32(ws_anchor_addr)));
    WsSpriteTag &t = claim(ws_tags, key, 8);
    t = WsSpriteTag{key, frame_now(), anchor_x, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ws_last_tag_stamp = int32_t(t.frame);
}

void gpu_ws_tag_screen_prim(uint32_t address, int32_t anchor_x) { screen_tag(address, anchor_x); }

void gpu_ws_tag_tiled_strip(uint32_t address, int32_t anchor_x, int32_t period, int32_t width) {
    if (width < 1 || width > 256 || period < width || period > 4096) return;
    if (WsSpriteTag *t = screen_tag(address, anchor_x)) {
        t->period = period;
        t->repeat_width = width;
    }
}

void gpu_ws_tag_stretched_prim(uint32_t address, int32_t x0, int32_t x1, int32_t a0, int32_t a1) {
    if (x0 >= x1) return;
    if (WsSpriteTag *t = screen_tag(address, a0)) {
        t->stretch_x0 = x0;
        t->stretch_x1 = x1;
        t->stretch_a0 = a0;
        t->stretch_a1 = a1;
    }
}

void gpu_ws_tag_hud_prim(uint32_t address, int side) {
    ++ws_hud_tag_stats.tagged;
    Packet p;
    if (!((wide_native() || ws_xnum != ws_xden) && read_packet(address, &p))) {
        ++ws_hud_tag_stats.rejected;
        return;
    }
    WsTagRecord &t = claim(ws_hud_anchor_tags, p.key, 8);
    fill(t, p, side_of(side), 0);
    ws_hud_tag_stats.last_tag_frame = t.frame;
}

void gpu_ws_tag_background_prim(uint32_t address) {
    ++ws_background_tag_stats.tagged;
    Packet p;
    // An opaque polygon: opcode 0x20 to 0x3F with the semi-transparency bit clear.
    if (!(wide_native() && read_packet(address, &p) && p.opcode <= 0x3F && !(p.opcode & 2))) {
        ++ws_background_tag_stats.rejected;
        return;
    }
    WsTagRecord &t = claim(ws_background_tags, p.key, 8);
    fill(t, p, 0, 0);
    ws_background_tags_used = 1;
    ws_background_tag_frame = t.frame;
    ws_background_tag_stats.last_tag_frame = t.frame;
}

void gpu_ws_tag_black_reveal_rect(uint32_t address) {
    Packet p;
    if (!wide_native() || !read_packet(address, &p) || (p.opcode != 0x64 && p.opcode != 0x65)) return;
    fill(claim(ws_reveal_clear_tags, p.key, 8), p, 0, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t address, int32_t period) {
    Packet p;
    if (!wide_native() || period < 1 || period > 4096 || !read_packet(address, &p) ||
        (p.opcode != 0x64 && p.opcode != 0x65))
        return;
    // Words: command, vertex, texture (u in the low byte), size (height << 16 | width).
    const uint32_t size = p.words[3], width = size & 0xFFFF, u = p.words[2] & 0xFF;
    if (size < 0x10000 || size > 0x1FFFFFF || width < 1 || width > 256 || u + width > 256) return;
    WsRepeatTagRecord &t = claim(ws_repeat_rect_tags, p.key, 8);
    fill(t, p);
    t.period = uint32_t(period);
}

void gpu_ws_tag_screen_mask_quad(uint32_t address) {
    Packet p;
    if (!wide_native() || !read_packet(address, &p) || p.word_count != 5 || (p.words[0] & 0xFD000000u) != 0x28000000u)
        return;
    fill(claim(ws_screen_mask_tags, p.key, 8), p, 0, 5);  // kind: the mask's word count
}

float gpu_ws_tag_radial_screen_mask_quad(uint32_t address, float scale) {
    Packet p;
    if (!wide_native() || !std::isfinite(scale) || scale < 1.0f || scale > 64.0f || !read_packet(address, &p))
        return scale;
    const uint32_t op = p.opcode & 0xFD;
    if (!((p.word_count == 5 && op == 0x28) || (p.word_count == 8 && op == 0x38))) return scale;
    WsRadialTagRecord &t = claim(ws_radial_screen_mask_tags, p.key, 8);
    fill(t, p);
    t.side = 0;
    t.scale = scale;
    return scale;
}

void gpu_ws_tag_hud_primitive(uint32_t address, int side) {
    if (WsPrimitiveRole *r = role(address)) r->hud_anchor = side_of(side);
}

void gpu_ws_tag_world_primitive(uint32_t address, int world) {
    if (WsPrimitiveRole *r = role(address)) r->world = world != 0;
}
