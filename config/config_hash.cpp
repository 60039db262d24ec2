// Digest of the game.toml values that shape runtime-compiled overlay code; keys the overlay cache.
#include "config/config_loader.h"

#include <algorithm>

namespace KorvalithV4 {

// The closing zero byte marks where the string ends. Without it "ab" followed by "c" would feed
// the same bytes as "a" followed by "bc".
void ConfigHash::text(const char *s)
{
    for (; *s; ++s)
        byte(uint8_t(*s));
    byte(0);
}

// Feeds the least significant byte first whatever the host's byte order: 0x01020304 goes in as 04,
// 03, 02, 01.
void ConfigHash::word(uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        byte(uint8_t(w >> (8 * i)));
}

// The list is taken by value because it is sorted and stripped of duplicates here, so neither
// order nor repetition affects the digest. {8, 4, 8} feeds the label, the count 2, then 4 and 8.
// The count goes in after deduplication and marks where the list ends.
void ConfigHash::words(const char *label, std::vector<uint32_t> list)
{
    text(label);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    word(uint32_t(list.size()));
    for (uint32_t w : list)
        word(w);
}

namespace {

// Label, count, then the records sorted by their key words (duplicates kept), each as its field words.
template <typename Record, typename KeyFn, typename FieldsFn>
void records(ConfigHash &h, const char *label, const std::vector<Record> &list, KeyFn key, FieldsFn fields)
{
    // Pointers are sorted instead of records, which leaves the caller's const list in place and
    // avoids copying it.
    std::vector<const Record *> sorted;
    sorted.reserve(list.size());
    for (const Record &r : list)
        sorted.push_back(&r);
    // Records with equal keys stay in list order. Where the key leaves out some fields, the order
    // of such records in the config still reaches the digest.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Record *a, const Record *b) { return key(*a) < key(*b); });
    h.text(label);
    h.word(uint32_t(sorted.size()));
    for (const Record *r : sorted)
        fields(h, *r);
}

// Clears the top three bits, so 0x80012340, 0xA0012340 and 0x00012340 all give 0x00012340.
uint32_t phys(uint32_t address) { return address & 0x1FFFFFFFu; }
// Signed values keep their two's complement pattern: -1 is hashed as 0xFFFFFFFF.
uint32_t bits(int32_t value) { return uint32_t(value); }

} // namespace

// The digest depends on the exact sequence of labels, counts and fields. Moving, renaming or
// adding an unconditional section changes the input for every config, even one that does not use
// it.
uint32_t overlay_codegen_config_hash(const GameConfig &c)
{
    using Key2 = std::array<uint32_t, 2>;
    using Key3 = std::array<uint32_t, 3>;
    ConfigHash h;
    h.text("korvalith-overlay-config-v1");
    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    // A section behind an empty() test adds nothing when unused, not even its label. An
    // unconditional one still feeds its label and a zero count, so dropping such a test would
    // change the input for configs without these entries.
    if (!c.masked_reject_sites.empty())
        records(
            h, "cull_masked_reject", c.masked_reject_sites,
            [](const WidescreenMaskedRejectSite &s) { return phys(s.address); },
            [](ConfigHash &g, const WidescreenMaskedRejectSite &s) {
                g.word(phys(s.address));
                g.word(s.expected);
                g.word(s.reject_mask);
            });
    if (!c.mod_instruction_sites.empty())
        h.words("mod_instruction_sites", c.mod_instruction_sites);
    h.words("cull_bias", c.bias_sites);
    if (!c.bias_lower_sites.empty())
        h.words("cull_bias_lower", c.bias_lower_sites);
    h.words("cull_range", c.range_sites);
    h.words("cull_a1", c.a1_sites);
    h.words("cull_screen_x", c.screen_x_sites);
    h.words("cull_slti", c.slti_sites);
    h.words("cull_slti_lower", c.slti_lower_sites);
    h.words("cull_bltz", c.bltz_sites);
    h.words("cull_negsub", c.negsub_sites);
    h.words("cull_vxrange", c.vxrange_sites);
    h.words("cull_depth", c.depth_sites);
    h.words("cull_plane_nx", c.plane_nx_sites);
    h.words("cull_xclip_load", c.xclip_load_sites);
    h.words("cull_nclip_keep", c.nclip_keep_sites);
    h.words("cull_nclip_exact", c.nclip_exact_sites);
    h.words("cull_branch_keep", c.branch_keep_sites);
    h.words("cull_w_imms", c.screen_w_imms);
    h.words("cull_h_imms", c.screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.unsquash_funcs);
    if (!c.bgez_sites.empty())
        h.words("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // Hashes the width after its fallbacks: a nonzero clip_edge_width, else the first
        // screen_w_imms entry, else 320. Since words() sorted only a copy, front() is the first
        // entry as configured: with clip_edge_width 0, {400, 320} gives 400 and {320, 400} gives
        // 320, although both feed the same "cull_w_imms" section.
        h.word(c.clip_edge_width != 0 ? c.clip_edge_width : !c.screen_w_imms.empty() ? c.screen_w_imms.front() : 320u);
    }
    if (!c.local_viewport_width_sites.empty())
        h.words("local_viewport_width", c.local_viewport_width_sites);
    h.text("flags");
    h.flag(c.auto_screen_x);
    h.flag(c.auto_backdrop);
    h.word(c.bg2d.init_func);
    h.word(bits(c.guard_pixels));
    h.word(bits(c.activation_guard_pixels));
    // Addresses go in unmasked here, unlike those passed through phys(), so 0x80012340 and
    // 0x00012340 count as different sites.
    records(
        h, "signed_x_bounds", c.signed_x_bound_sites,
        [](const WidescreenSignedBoundSite &s) { return Key2{s.address, s.expected}; },
        [](ConfigHash &g, const WidescreenSignedBoundSite &s) {
            g.word(s.address);
            g.word(s.expected);
        });
    // The key covers every hashed field, so the order of the list cannot affect the digest.
    records(
        h, "cull_keep", c.keep_sites,
        [](const WidescreenCullKeepSite &s) { return Key3{s.address, s.expected, bits(s.result)}; },
        [](ConfigHash &g, const WidescreenCullKeepSite &s) {
            g.word(s.address);
            g.word(s.expected);
            g.word(bits(s.result));
        });
    // Sorted by address alone: two entries for one address are fed in list order, and swapping
    // them changes the input if their other fields differ.
    if (!c.scale_sites.empty())
        records(
            h, "cull_scale", c.scale_sites, [](const WidescreenCullScaleSite &s) { return s.address; },
            [](ConfigHash &g, const WidescreenCullScaleSite &s) {
                g.word(s.address);
                g.word(s.expected);
                g.word(bits(s.operand));
                g.word(bits(s.half_extent));
            });
    records(
        h, "cull_angle", c.angle_sites, [](const WidescreenAngleSite &s) { return Key2{s.address, s.expected}; },
        [](ConfigHash &g, const WidescreenAngleSite &s) {
            g.word(s.address);
            g.word(s.expected);
        });
    records(
        h, "aspect_cone", c.aspect_cone_sites,
        [](const WidescreenAspectConeSite &s) { return Key2{s.address, s.expected}; },
        [](ConfigHash &g, const WidescreenAspectConeSite &s) {
            g.word(s.address);
            g.word(s.expected);
            g.word(s.cosine_threshold);
            g.word(bits(s.object_reg));
            g.word(bits(s.x_reg));
            g.word(bits(s.z_reg));
            g.word(bits(s.y_reg));
            g.flag(s.queue_guard);
        });
    // These shared settings are hashed even when aspect_cone_sites is empty, so changing one
    // alters the input for a config without such sites.
    const WidescreenAspectCone &a = c.aspect_cone;
    for (uint32_t w : {a.forward_addr, a.object_type_offset, a.object_reg, a.x_reg, a.z_reg, a.y_reg,
                       a.hysteresis_pixels, a.queue_reserve})
        h.word(w);
    for (const auto *group : {&a.queue_count_addrs, &a.queue_capacities, &a.queue_type_masks})
        for (uint32_t w : *group)
            h.word(w);
    // The address is masked both in the key and in the hashed fields, so patches given through
    // different address segments sort and hash alike.
    records(
        h, "instruction_patches", c.patch,
        [](const RecompilerPatch &p) { return Key3{phys(p.address), p.expected, p.replacement}; },
        [](ConfigHash &g, const RecompilerPatch &p) {
            g.word(phys(p.address));
            g.word(p.expected);
            g.word(p.replacement);
        });
    h.text("load_charge_batch");
    h.flag(c.load_charge_batch);
    // A copy is sorted because c is const. Unlike words(), this keeps duplicates: {4, 4} feeds the
    // count 2 and both entries.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.word(uint32_t(batch.size()));
    for (uint32_t w : batch)
        h.word(w);
    return h.state;
}

} // namespace KorvalithV4
