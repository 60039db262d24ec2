// Overlay code-generation digest: an independent byte-by-byte FNV-1a, and what it does and does not cover.
#include "config/config_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

using namespace KorvalithV4;
using Words = std::vector<uint32_t>;

namespace {

// The order matters: FNV-1a mixes the byte in first and multiplies after, and unsigned arithmetic
// wraps at 32 bits. Empty input gives the start value unchanged; a single zero byte gives
// 0x050C5D1F.
uint32_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

// The expected input stream, built from the encodings alone.
struct Stream {
    // Grows by appending only. The digest depends on byte order, so the sequence of calls made on
    // a Stream is itself part of what the tests pin down.
    std::vector<uint8_t> bytes;
    // The closing zero byte marks where a label ends, so the label and the count after it cannot
    // run together into another label's bytes.
    void text(const std::string &s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    // Low byte first, whatever the host's byte order: 320 (0x140) becomes 40 01 00 00.
    void word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    }
    // Encodes a list as a set: label, count, then ascending values. The count is taken after
    // repeats are dropped, so {0x10, 0x10, 0x08} is written as 2, 0x08, 0x10. The list comes in by
    // value, which leaves the configuration's own order alone.
    void set(const std::string &label, Words w)
    {
        // std::unique drops only neighbouring repeats, so the sort has to come first.
        std::sort(w.begin(), w.end());
        w.erase(std::unique(w.begin(), w.end()), w.end());
        text(label);
        word(uint32_t(w.size()));
        for (uint32_t x : w)
            word(x);
    }
};

// A configuration with something in every digested field.
GameConfig populated()
{
    // Many lists here are deliberately unsorted, repeated or in mixed address forms, so that a
    // digest that skips a sort, a merge or a mask gives a different result. Keep those properties
    // when changing values; the tests below also index into these lists by position.
    GameConfig c;
    c.sprite_tag_funcs = {0x80040010, 0x80040000};
    c.mod_function_entry_funcs = {0x80010100};
    // One address is in KSEG0 form and the other in KUSEG form. Masked, they are 0x00060010 and
    // 0x00060000, so the second record is written first.
    c.masked_reject_sites = {{0x80060010, 0x14400005, 0xF0}, {0x00060000, 0x14600005, 0x0F}};
    c.mod_instruction_sites = {0x80010004};
    c.bias_sites = {0x10, 0x10, 0x08};
    c.bias_lower_sites = {0x18};
    c.range_sites = {0x1C};
    c.a1_sites = {0x20};
    c.screen_x_sites = {0x24};
    c.slti_sites = {0x28};
    c.slti_lower_sites = {0x2C};
    c.bltz_sites = {0x30};
    c.negsub_sites = {0x34};
    c.vxrange_sites = {0x38};
    c.depth_sites = {0x3C};
    c.plane_nx_sites = {0x40};
    c.xclip_load_sites = {0x44};
    c.nclip_keep_sites = {0x48};
    c.nclip_exact_sites = {0x4C};
    c.branch_keep_sites = {0x50};
    // The larger value stands first on purpose. The sorted list begins with 0x140, but the
    // clip-edge word takes the first entry as stored, 0x141.
    c.screen_w_imms = {0x141, 0x140};
    c.screen_h_imms = {0xF0};
    c.backdrop_x_sites = {0xC0};
    c.unsquash_funcs = {0xC4};
    c.bgez_sites = {0x54};
    c.clip_edge_x_load_sites = {0x58};
    c.local_viewport_width_sites = {0x80010000};
    c.auto_screen_x = true;
    c.bg2d.init_func = 0x80080000;
    // A negative value shows the conversion to an unsigned word: -3 is hashed as 0xFFFFFFFD.
    c.guard_pixels = -3;
    c.activation_guard_pixels = 16;
    c.signed_x_bound_sites = {{0x80050004, 0x34020140}, {0x80050000, 0x3C02FFFF}};
    // These two differ in the result alone, so the order between them is decided by the third sort
    // key.
    c.keep_sites = {{0x80060000, 0x28420140, 1}, {0x80060000, 0x28420140, 0}};
    c.scale_sites = {{0x80060008, 0x0043102B, 1, 1024}, {0x80060004, 0x0043102A, 0, 5}};
    c.angle_sites = {{0x80060000, 0x24020001}};
    c.aspect_cone_sites = {{0x80070004, 0x0043102A, 1023, 1, 2, 3, -1, false}, {0x80070000, 0x28420300, 768, 16, 8, 9, 10, true}};
    c.aspect_cone = {0x80100002, 4, 16, 8, 9, 10, 8, 2, {0x10, 0x12, 0x14}, {9, 10, 11}, {1, 2, 4}};
    // The id order and the address order are both the reverse of the stored order. After masking,
    // 0x00010004 comes before 0x00010008.
    c.patch = {{"b", 0x80010008, 2, 3, "n"}, {"a", 0x00010004, 1, 9, ""}};
    c.load_charge_batch = true;
    // The repeated 0x300 stays in the digest, unlike a repeat in the lists that go through set().
    c.load_charge_batch_funcs = {0x300, 0x100, 0x300};
    return c;
}

// Spells out the whole digest input by hand, without calling ConfigHash, so an error there cannot
// hide in the expected value. A new digested field needs its step here at the same position as in
// the digest. Some sections vanish when their list is empty while others still write a label and a
// zero count; that difference is part of the format.
std::vector<uint8_t> expected_stream(const GameConfig &c)
{
    Stream s;
    s.text("korvalith-overlay-config-v1");
    s.set("sprite_tag_funcs", c.sprite_tag_funcs);
    s.set("mod_function_entry_funcs", c.mod_function_entry_funcs);
    // With no records even the label is left out, so a configuration that does not use this field
    // hashes as if the field did not exist.
    if (!c.masked_reject_sites.empty()) {
        auto sites = c.masked_reject_sites;
        std::stable_sort(sites.begin(), sites.end(), [](auto &a, auto &b) {
            // Clearing the top three bits makes the KUSEG, KSEG0 and KSEG1 forms of an address
            // equal: 0x80060010 and 0xA0060010 both become 0x00060010. The address is the sole
            // key, so records that share one keep their stored order in the stream.
            return (a.address & 0x1FFFFFFF) < (b.address & 0x1FFFFFFF);
        });
        s.text("cull_masked_reject");
        s.word(uint32_t(sites.size()));
        for (auto &m : sites) {
            s.word(m.address & 0x1FFFFFFF);
            s.word(m.expected);
            s.word(m.reject_mask);
        }
    }
    // Skipped when empty, in contrast to sprite_tag_funcs and cull_bias, which are written in any
    // case.
    if (!c.mod_instruction_sites.empty())
        s.set("mod_instruction_sites", c.mod_instruction_sites);
    s.set("cull_bias", c.bias_sites);
    if (!c.bias_lower_sites.empty())
        s.set("cull_bias_lower", c.bias_lower_sites);
    // Labels in the order they are hashed; moving a row changes the expected digest. These lists
    // are written even when empty, each as its label and a zero count.
    const std::pair<const char *, const Words *> plain[] = {
        {"cull_range", &c.range_sites},           {"cull_a1", &c.a1_sites},
        {"cull_screen_x", &c.screen_x_sites},     {"cull_slti", &c.slti_sites},
        {"cull_slti_lower", &c.slti_lower_sites}, {"cull_bltz", &c.bltz_sites},
        {"cull_negsub", &c.negsub_sites},         {"cull_vxrange", &c.vxrange_sites},
        {"cull_depth", &c.depth_sites},           {"cull_plane_nx", &c.plane_nx_sites},
        {"cull_xclip_load", &c.xclip_load_sites}, {"cull_nclip_keep", &c.nclip_keep_sites},
        {"cull_nclip_exact", &c.nclip_exact_sites}, {"cull_branch_keep", &c.branch_keep_sites},
        {"cull_w_imms", &c.screen_w_imms},        {"cull_h_imms", &c.screen_h_imms},
        {"backdrop_x", &c.backdrop_x_sites},      {"backdrop_unsquash", &c.unsquash_funcs},
    };
    for (const auto &[label, list] : plain)
        s.set(label, *list);
    if (!c.bgez_sites.empty())
        s.set("cull_bgez", c.bgez_sites);
    // The width counts only when there are sites that use it; without them, changing
    // clip_edge_width leaves this stream as it was.
    if (!c.clip_edge_x_load_sites.empty()) {
        s.set("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // A nonzero explicit width wins, then the first screen_w_imms entry in stored order, then
        // 320. For populated() the width is 0 and the first entry 0x141, so 321 is written.
        s.word(c.clip_edge_width ? c.clip_edge_width : c.screen_w_imms.empty() ? 320 : c.screen_w_imms[0]);
    }
    if (!c.local_viewport_width_sites.empty())
        s.set("local_viewport_width", c.local_viewport_width_sites);
    s.text("flags");
    // A flag takes a full four-byte word, 0 or 1, not a single byte.
    s.word(c.auto_screen_x);
    s.word(c.auto_backdrop);
    // The one bg2d member in the stream; ring_cols, for example, can change without changing the
    // digest.
    s.word(c.bg2d.init_func);
    s.word(uint32_t(c.guard_pixels));
    s.word(uint32_t(c.activation_guard_pixels));

    auto signed_bounds = c.signed_x_bound_sites;
    // The addresses are compared and written unmasked here, so the KSEG0 and KUSEG forms of one
    // address count as different sites.
    std::stable_sort(signed_bounds.begin(), signed_bounds.end(),
                     [](auto &a, auto &b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); });
    s.text("signed_x_bounds");
    s.word(uint32_t(signed_bounds.size()));
    for (auto &b : signed_bounds) {
        s.word(b.address);
        s.word(b.expected);
    }
    auto keep = c.keep_sites;
    // All three written fields are sort keys, so records that tie are identical in the stream and
    // their stored order cannot show. The pair in populated() is written with result 0 first.
    std::stable_sort(keep.begin(), keep.end(), [](auto &a, auto &b) {
        return std::make_tuple(a.address, a.expected, uint32_t(a.result)) <
               std::make_tuple(b.address, b.expected, uint32_t(b.result));
    });
    s.text("cull_keep");
    s.word(uint32_t(keep.size()));
    for (auto &k : keep) {
        s.word(k.address);
        s.word(k.expected);
        s.word(uint32_t(k.result));
    }
    // Left out when empty, like the masked rejects, and sorted on the address alone.
    if (!c.scale_sites.empty()) {
        auto scale = c.scale_sites;
        std::stable_sort(scale.begin(), scale.end(), [](auto &a, auto &b) { return a.address < b.address; });
        s.text("cull_scale");
        s.word(uint32_t(scale.size()));
        for (auto &k : scale) {
            s.word(k.address);
            s.word(k.expected);
            s.word(uint32_t(k.operand));
            s.word(uint32_t(k.half_extent));
        }
    }
    // Unlike the scale records above, this section is written even when it has no entries.
    auto angle = c.angle_sites;
    std::stable_sort(angle.begin(), angle.end(),
                     [](auto &a, auto &b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); });
    s.text("cull_angle");
    s.word(uint32_t(angle.size()));
    for (auto &a : angle) {
        s.word(a.address);
        s.word(a.expected);
    }
    auto cone = c.aspect_cone_sites;
    std::stable_sort(cone.begin(), cone.end(),
                     [](auto &a, auto &b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); });
    s.text("aspect_cone");
    s.word(uint32_t(cone.size()));
    for (auto &a : cone) {
        // The casts are needed because a braced list of uint32_t rejects narrowing from signed
        // members. A y_reg of -1 goes in as 0xFFFFFFFF.
        for (uint32_t w : {a.address, a.expected, a.cosine_threshold, uint32_t(a.object_reg), uint32_t(a.x_reg),
                           uint32_t(a.z_reg), uint32_t(a.y_reg)})
            s.word(w);
        s.word(a.queue_guard);
    }
    // A single settings record, so it has no count, and it is written even when there are no cone
    // sites. The three arrays follow one after another, not interleaved by queue: counts,
    // capacities, then type masks.
    const auto &a = c.aspect_cone;
    for (uint32_t w : {a.forward_addr, a.object_type_offset, a.object_reg, a.x_reg, a.z_reg, a.y_reg,
                       a.hysteresis_pixels, a.queue_reserve, a.queue_count_addrs[0], a.queue_count_addrs[1],
                       a.queue_count_addrs[2], a.queue_capacities[0], a.queue_capacities[1], a.queue_capacities[2],
                       a.queue_type_masks[0], a.queue_type_masks[1], a.queue_type_masks[2]})
        s.word(w);
    auto patches = c.patch;
    // The key is exactly what is written, masked address included, so patches that tie produce the
    // same bytes. The id and note take no part in the order or in the stream.
    std::stable_sort(patches.begin(), patches.end(), [](auto &x, auto &y) {
        return std::make_tuple(x.address & 0x1FFFFFFF, x.expected, x.replacement) <
               std::make_tuple(y.address & 0x1FFFFFFF, y.expected, y.replacement);
    });
    s.text("instruction_patches");
    s.word(uint32_t(patches.size()));
    for (auto &p : patches) {
        s.word(p.address & 0x1FFFFFFF);
        s.word(p.expected);
        s.word(p.replacement);
    }
    s.text("load_charge_batch");
    s.word(c.load_charge_batch);
    // Sorted but not merged, which is why set() is not used: {0x300, 0x100, 0x300} gives the count
    // 3, then 0x100, 0x300, 0x300.
    Words batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    s.word(uint32_t(batch.size()));
    for (uint32_t w : batch)
        s.word(w);
    return s.bytes;
}

} // namespace

TEST(ConfigHash, MatchesAnIndependentFnv1a)
{
    // The default configuration exercises the sections that disappear when empty, the full one
    // those that appear.
    const GameConfig defaults;
    EXPECT_EQ(overlay_codegen_config_hash(defaults), fnv1a(expected_stream(defaults)));
    const GameConfig full = populated();
    EXPECT_EQ(overlay_codegen_config_hash(full), fnv1a(expected_stream(full)));
    // Guards against a digest that returns the same value for any input.
    EXPECT_NE(overlay_codegen_config_hash(full), overlay_codegen_config_hash(defaults));
}

TEST(ConfigHash, WordListEncoding)
{
    ConfigHash h;
    // The repeated word is merged, so the stream holds the count 1 and then 0x80010000 once, as 00
    // 00 01 80.
    h.words("cull_bias", {0x80010000, 0x80010000});
    const std::vector<uint8_t> bytes = {'c', 'u', 'l', 'l', '_', 'b', 'i', 'a', 's', 0, 1, 0, 0, 0, 0, 0, 1, 0x80};
    EXPECT_EQ(h.state, fnv1a(bytes));
    ConfigHash empty;
    empty.words("cull_bias", {});
    // An empty list still feeds the label, its zero byte and a four-byte zero count. Leaving a
    // section out is up to the caller of words().
    EXPECT_EQ(empty.state, fnv1a({'c', 'u', 'l', 'l', '_', 'b', 'i', 'a', 's', 0, 0, 0, 0, 0}));
    Words list = {3, 1, 2};
    ConfigHash copy;
    copy.words("x", list);
    EXPECT_EQ(list, (Words{3, 1, 2})) << "the caller's list is not reordered";
}

TEST(ConfigHash, WhatItIgnores)
{
    const uint32_t base = overlay_codegen_config_hash(populated());
    // Edits that must leave the digest of populated() as it is. Each is applied to a fresh copy,
    // so they do not add up.
    const std::vector<std::pair<const char *, std::function<void(GameConfig &)>>> k_same = {
        {"word list reordered", [](auto &c) { std::reverse(c.sprite_tag_funcs.begin(), c.sprite_tag_funcs.end()); }},
        {"word list entry repeated", [](auto &c) { c.bias_sites.push_back(0x08); }},
        {"records reordered", [](auto &c) {
             // Reversing is harmless only because no two records in a list tie on its sort key
             // while differing in what is written. For the masked rejects and scale records, which
             // are sorted by address alone, that means their addresses have to differ.
             std::reverse(c.keep_sites.begin(), c.keep_sites.end());
             std::reverse(c.signed_x_bound_sites.begin(), c.signed_x_bound_sites.end());
             std::reverse(c.aspect_cone_sites.begin(), c.aspect_cone_sites.end());
             std::reverse(c.patch.begin(), c.patch.end());
             std::reverse(c.masked_reject_sites.begin(), c.masked_reject_sites.end());
             std::reverse(c.scale_sites.begin(), c.scale_sites.end());
             std::reverse(c.load_charge_batch_funcs.begin(), c.load_charge_batch_funcs.end());
         }},
        {"patch in its KUSEG form", [](auto &c) { c.patch[0].address &= 0x1FFFFFFF; }},
        {"masked reject in its KSEG1 form", [](auto &c) { c.masked_reject_sites[1].address |= 0xA0000000; }},
        {"patch id and note", [](auto &c) {
             // Labels for people; renaming a patch must not change the digest.
             c.patch[0].id = "renamed";
             c.patch[1].note = "a new note";
         }},
        {"identity, paths and runtime", [](auto &c) {
             // None of these members reaches the stream. Whoever adds one of them to the digest
             // has to move its line to the test below.
             c.name = "other";
             c.id = "X";
             c.exe = "/x";
             c.out_stem = "y";
             c.runtime.renderer = 0;
             c.runtime.overlay_native_block = {1, 2};
             c.native_wide = false;
             c.hot_funcs = {5};
             c.dome_call_sites = {6};
             c.bg2d.ring_cols = 8;
             c.draw_distance_clamps.push_back({0x80, 0x24850040, 4, 1});
         }},
        {"clip edge from the first imm", [](auto &c) { c.clip_edge_width = 0x141; }},
    };
    for (const auto &[name, change] : k_same) {
        GameConfig c = populated();
        change(c);
        EXPECT_EQ(overlay_codegen_config_hash(c), base) << name;
    }

    GameConfig empty_list, missing_list;
    empty_list.mod_instruction_sites = {};
    EXPECT_EQ(overlay_codegen_config_hash(empty_list), overlay_codegen_config_hash(missing_list));
    // A list holding just the value 0 is not empty: it adds the label, the count 1 and a zero
    // word.
    empty_list.mod_instruction_sites = {0};
    EXPECT_NE(overlay_codegen_config_hash(empty_list), overlay_codegen_config_hash(missing_list));
}

TEST(ConfigHash, WhatItCovers)
{
    const uint32_t base = overlay_codegen_config_hash(populated());
    // Edits that must change the digest. The KSEG0 row turns one of the two 0x10 entries into
    // 0x80000010, so the merged bias set grows from two values to three. The last row repeats an
    // address that is already in the batch, and the count still rises from 3 to 4.
    const std::vector<std::pair<const char *, std::function<void(GameConfig &)>>> k_changes = {
        {"sprite_tag_funcs", [](auto &c) { c.sprite_tag_funcs.push_back(1); }},
        {"mod_function_entry_funcs", [](auto &c) { c.mod_function_entry_funcs.clear(); }},
        {"masked reject mask", [](auto &c) { c.masked_reject_sites[0].reject_mask ^= 1; }},
        {"mod_instruction_sites", [](auto &c) { c.mod_instruction_sites.clear(); }},
        {"bias KSEG0 vs KUSEG", [](auto &c) { c.bias_sites[0] |= 0x80000000; }},
        {"bias_lower", [](auto &c) { c.bias_lower_sites.clear(); }},
        {"range", [](auto &c) { c.range_sites[0] ^= 4; }},
        {"a1", [](auto &c) { c.a1_sites[0] ^= 4; }},
        {"screen_x", [](auto &c) { c.screen_x_sites[0] ^= 4; }},
        {"slti", [](auto &c) { c.slti_sites[0] ^= 4; }},
        {"slti_lower", [](auto &c) { c.slti_lower_sites[0] ^= 4; }},
        {"bltz", [](auto &c) { c.bltz_sites[0] ^= 4; }},
        {"negsub", [](auto &c) { c.negsub_sites[0] ^= 4; }},
        {"vxrange", [](auto &c) { c.vxrange_sites[0] ^= 4; }},
        {"depth", [](auto &c) { c.depth_sites[0] ^= 4; }},
        {"plane_nx", [](auto &c) { c.plane_nx_sites[0] ^= 4; }},
        {"xclip_load", [](auto &c) { c.xclip_load_sites[0] ^= 4; }},
        {"nclip_keep", [](auto &c) { c.nclip_keep_sites[0] ^= 4; }},
        {"nclip_exact", [](auto &c) { c.nclip_exact_sites[0] ^= 4; }},
        {"branch_keep", [](auto &c) { c.branch_keep_sites[0] ^= 4; }},
        {"screen_w_imms", [](auto &c) { c.screen_w_imms.push_back(7); }},
        {"screen_h_imms", [](auto &c) { c.screen_h_imms.clear(); }},
        {"backdrop_x", [](auto &c) { c.backdrop_x_sites[0] ^= 4; }},
        {"unsquash", [](auto &c) { c.unsquash_funcs[0] ^= 4; }},
        {"bgez", [](auto &c) { c.bgez_sites.clear(); }},
        {"clip edge sites", [](auto &c) { c.clip_edge_x_load_sites[0] ^= 4; }},
        {"clip edge width", [](auto &c) { c.clip_edge_width = 300; }},
        {"local viewport width sites", [](auto &c) { c.local_viewport_width_sites.clear(); }},
        {"auto_screen_x", [](auto &c) { c.auto_screen_x = false; }},
        {"auto_backdrop", [](auto &c) { c.auto_backdrop = true; }},
        {"bg2d init_func", [](auto &c) { c.bg2d.init_func = 0; }},
        {"guard_pixels", [](auto &c) { c.guard_pixels = 3; }},
        {"activation_guard_pixels", [](auto &c) { c.activation_guard_pixels = 0; }},
        {"signed bound", [](auto &c) { c.signed_x_bound_sites[0].expected ^= 1; }},
        {"keep result", [](auto &c) { c.keep_sites.pop_back(); }},
        {"scale half extent", [](auto &c) { c.scale_sites[0].half_extent = 1; }},
        {"angle", [](auto &c) { c.angle_sites[0].expected ^= 1; }},
        {"cone site guard", [](auto &c) { c.aspect_cone_sites[0].queue_guard = true; }},
        {"cone site register", [](auto &c) { c.aspect_cone_sites[1].y_reg = 11; }},
        {"cone mask", [](auto &c) { c.aspect_cone.queue_type_masks[2] = 8; }},
        {"cone reserve", [](auto &c) { c.aspect_cone.queue_reserve = 3; }},
        {"patch replacement", [](auto &c) { c.patch[1].replacement ^= 1; }},
        {"load_charge_batch", [](auto &c) { c.load_charge_batch = false; }},
        {"batch duplicates count", [](auto &c) { c.load_charge_batch_funcs.push_back(0x100); }},
    };
    for (const auto &[name, change] : k_changes) {
        GameConfig c = populated();
        change(c);
        EXPECT_NE(overlay_codegen_config_hash(c), base) << name;
        // A different digest is not enough: it must also be the one the hand-built stream gives,
        // which catches a field that is hashed at the wrong place or in the wrong form.
        EXPECT_EQ(overlay_codegen_config_hash(c), fnv1a(expected_stream(c))) << name;
    }
}

TEST(ConfigHash, ClipEdgeFallbacks)
{
    GameConfig c;
    c.clip_edge_x_load_sites = {0x58};
    // The default list is not empty (the dump test reads 320 and 321 from it), so it has to be
    // cleared to reach the final fallback of 320.
    c.screen_w_imms.clear();
    GameConfig explicit_320 = c;
    explicit_320.clip_edge_width = 320;
    EXPECT_EQ(overlay_codegen_config_hash(c), overlay_codegen_config_hash(explicit_320));
    GameConfig first_imm = c;
    // The first entry decides the width: 0x150 gives 336 here, and 0x100 gives 256 in the swapped
    // copy.
    first_imm.screen_w_imms = {0x150, 0x100};
    GameConfig other_first = c;
    other_first.screen_w_imms = {0x100, 0x150};
    // The sorted w_imms list is the same, so only the clip-edge word tells them apart.
    EXPECT_NE(overlay_codegen_config_hash(first_imm), overlay_codegen_config_hash(other_first));
}
