// game.toml reader: defaults, every key's value, executable header defaults and accepted edge values.
#include "config/config_loader.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KorvalithV4;
using config_test::ScratchDir;
using config_test::write_file;
using Words = std::vector<uint32_t>;

namespace {

// Gives all four address keys, so these documents load without an executable on disk. The text
// ends while [game] is still open: a key appended straight after it, such as "players = 2",
// belongs to [game]. A key placed after REC_TABLE lands in [recompiler] instead.
#define GAME_TABLE                                                                                                    \
    "[game]\nname = \"Velko\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"          \
    "text_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
// Also leaves its table open, which is how the hot_funcs and mod_instruction_sites cases add keys
// to [recompiler] without repeating the header.
#define REC_TABLE "[recompiler]\nseeds = \"seeds.txt\"\n"
#define BASE GAME_TABLE REC_TABLE

class GameConfigTest : public ::testing::Test {
protected:
    // Runs before each test. The tests expect the directory holding this file to come back as
    // project_root, even when the config sits three levels below it.
    void SetUp() override { write_file(dir / "CMakeLists.txt", ""); }
    // Writes the document into the scratch directory and parses it from disk, so config_path and
    // path resolution are exercised too. An exception from the loader is not caught here and fails
    // the calling test.
    GameConfig load(const std::string &doc, const std::string &name = "game.toml")
    {
        write_file(dir / name, doc);
        return load_game_config(dir / name);
    }
    // A new fixture object is built for each test, so files written here by one test are not seen
    // by the next.
    ScratchDir dir;
};

} // namespace

TEST_F(GameConfigTest, MinimalFileGivesDefaults)
{
    // GAME.EXE is never created here. The load still succeeds because BASE supplies load address,
    // entry, size and stack itself.
    const GameConfig c = load(BASE);
    EXPECT_EQ(c.config_path, dir / "game.toml");
    EXPECT_EQ(c.project_root, dir.path());
    EXPECT_EQ(c.name, "Velko");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.players, 1);
    EXPECT_EQ(c.exe, dir / "GAME.EXE");
    EXPECT_EQ(c.seeds, dir / "seeds.txt");
    EXPECT_EQ(c.out_dir, dir / "generated");
    // An absent optional path has to stay empty. Joined to the project root like the other paths,
    // it would name the root directory and look as if it had been set.
    EXPECT_TRUE(c.bios_thunks.empty());
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.discovery, "whole-image");
    // Derived, not fixed: the executable name without its extension, so "GAME.EXE" gives "GAME".
    EXPECT_EQ(c.out_stem, "GAME");
    EXPECT_TRUE(c.native_wide);
    EXPECT_TRUE(c.offer);
    EXPECT_FALSE(c.offer_vulkan);
    // These two lists have non-empty defaults, so leaving the key out differs from giving an empty
    // array, which AcceptedEdgeValues shows clearing the list. The values are decimal here but hex
    // strings in the file: 320 would be written "140".
    EXPECT_EQ(c.screen_w_imms, (Words{320, 321}));
    EXPECT_EQ(c.screen_h_imms, (Words{224, 241}));
    EXPECT_EQ(c.clip_edge_width, 0u);
    // These fields are non-zero although the file has no [widescreen.bg2d] table, so a non-zero
    // bg2d address does not prove that the title configured one.
    EXPECT_EQ(c.bg2d.layer_base, 0x800971F8u);
    EXPECT_EQ(c.bg2d.ring_base, 0x800A21B8u);
    EXPECT_EQ(c.bg2d.map_size_addr, 0x800CD338u);
    EXPECT_EQ(c.bg2d.layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(c.bg2d.ring_cols, 64u);
    EXPECT_EQ(c.bg2d.layer_count, 3u);
    EXPECT_EQ(c.bg2d.layer_struct_stride, 84u);
    EXPECT_EQ(c.bg2d.packet_cap, 1000u);
    EXPECT_EQ(c.aspect_cone.forward_addr, 0u);
    EXPECT_TRUE(c.aspect_cone_sites.empty());
    EXPECT_TRUE(c.patch.empty());
    EXPECT_TRUE(c.draw_distance_clamps.empty());
    // Separate flags record whether the key was present, because a numeric value alone could not
    // tell an omitted key from one given as that same number.
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_FALSE(c.has_required_leadout_lba);

    const RuntimeConfig &r = c.runtime;
    EXPECT_EQ(r.language, "en");
    EXPECT_EQ(r.renderer, 1);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.aspect_ratio_w, 4);
    EXPECT_EQ(r.aspect_ratio_h, 3);
    EXPECT_EQ(r.buffer_ms, 180u);
    EXPECT_EQ(r.p1_mode, 1);
    EXPECT_EQ(r.p2_mode, 1);
    // Both values default to true while their has_ flags stay false. Code that needs to know
    // whether the file asked for multitap must look at the flag, not the value.
    EXPECT_TRUE(r.multitap && r.multitap_analog);
    EXPECT_FALSE(r.has_multitap || r.has_multitap_analog);
    EXPECT_EQ(r.multitap_port, 1u);
    EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler && r.antialiasing && r.pgxp_position_fallback &&
                r.low_latency_input && r.offer_frame_interpolation && r.offer_skip_fmv);
    EXPECT_EQ(r.quavrel_timing_mode, "stock");
    EXPECT_EQ(r.pgxp_tolerance, 0.5);
    EXPECT_EQ(r.scanline_strength, 0.5);
    EXPECT_EQ(r.dynamic_resolution_min, 720);
    EXPECT_EQ(r.resolution_reference_lines, 240u);
    EXPECT_EQ(r.depth24_trailing_margin, 8u);
    EXPECT_EQ(r.supersampling, 1u);
    EXPECT_EQ(r.guest_cycle_scale, 1u);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4u);
    EXPECT_EQ(r.internal_resolution, 0);
    EXPECT_EQ(r.window_width, 0u);
    // Joined with || so that a single flag wrongly set fails the check. The failure message shows
    // the whole expression, not which flag was at fault.
    EXPECT_FALSE(r.has_debug_port || r.has_window_title || r.has_controller || r.has_memcard_dir ||
                 r.has_disc_speed || r.has_instant_max_per_frame || r.has_overlay_region_floor ||
                 r.has_quavrel_timing || r.has_pad_mode || r.has_deadzone || r.has_anti_deadzone ||
                 r.fast_boot || r.idle_skip || r.dynamic_resolution);
    EXPECT_TRUE(r.warm_cd_routes.empty() && r.languages.empty() && r.guest_cycle_scale_gate.empty());
}

// Every key of the per-title tables given a value other than its default.
TEST_F(GameConfigTest, EveryKeyIsRead)
{
    // Values are chosen to differ from the defaults, so a key the reader drops shows up as a
    // default value below. Addresses and instruction words are strings read as hex, with or
    // without "0x"; bare TOML integers such as clip_edge_width = 1024 are decimal. A new key
    // should be added both here and in the checks.
    const GameConfig c = load(R"(
[game]
name = "Velko Drift"
id = "VD-001"
region = "PAL"
players = 2
rom = "bin/GAME.BIN"
load_address = "0x80020000"
entry_pc = "80020010"
text_size = "0x3000"
stack_base = "801FFF00"
discs = ["disc1.cue", "/abs/disc2.cue"]
disc_serials = ["SLES-1", "SLES-2"]
disc_crc = "DEADBEEF"
disc_sha1 = "ABCDEF"

[netplay]
content_negotiation = true
require_cue = true
required_tracks = 3
required_leadout_lba = 123456
required_disc_fp = "FFEE"
required_disc_fps = ["AA", "Bb"]
local_viewport = "Vertical_Split"
local_viewport_aspect = "ADAPTIVE"
local_viewport_width_sites = ["80010000", "00010004"]
local_viewport_renderer = "Projection"
local_viewport_state_addr = "800F0000"
local_viewport_state_values = ["1", "2"]

[recompiler]
seeds = "/abs/seeds.txt"
bios_thunks = "thunks.toml"
bios_config = "bios/profile.toml"
out_dir = "out"
strict = false
discovery = "reachable"
out_stem = "velko"
mod_instruction_sites = ["20010000", "80010004"]
mod_function_entry_funcs = ["80010100"]
hot_funcs = ["80010200", "80010300"]
load_charge_batch = true
load_charge_batch_funcs = ["80010400"]

[[recompiler.patch]]
id = "fix"
address = "00010008"
expected = "24020001"
replacement = "24020002"
note = "why"

[video]
offer_vulkan = true

[data_shards]
funcs = ["80030000"]

[load_accel.vsync_query]
func = "1"
counter_addr = "2"
gpustat_ptr_addr = "3"
timer1_ptr_addr = "4"
timer1_cache_addr = "5"
event_horizon_sites = ["6", "7"]
event_horizon_extra_sites = ["8"]
event_horizon_any = true

[widescreen]
sprite_tag_funcs = ["80040000"]
sprite_anchor_addr = "80040100"
hud_sprt_squash = true
auto_ui_squash = true
auto_ui_anchor = "in_place"
auto_ui_size = "proportional"
full_2d = true
gte_game_mode = true
precise_nclip = true
gameplay_state_addr = "800E0000"
gameplay_state_values = ["3", "4"]
native_wide = false
nw_hud_corners = true
nw_left_hud_packet_lo = "100"
nw_left_hud_packet_hi = "200"
nw_backdrop = true
clear_reveal = true
nw_flat_backdrop = true
nw_phase_backdrop = true
nw_textured_edges = true
nw_textured_edge_scale = 400
nw_full_mirror = true
offer = false
offer_ultrawide = true
adaptive_view = true

[[widescreen.signed_x_bound]]
address = "80050000"
expected = "3C02FFFF"

[[widescreen.signed_x_bound]]
address = "80050004"
expected = "34020140"

[widescreen.cull]
bias_sites = ["10", "14"]
bias_lower_sites = ["18"]
range_sites = ["1C"]
a1_sites = ["20"]
screen_x_sites = ["24"]
slti_sites = ["28"]
slti_lower_sites = ["2C"]
bltz_sites = ["30"]
negsub_sites = ["34"]
vxrange_sites = ["38"]
depth_sites = ["3C"]
plane_nx_sites = ["40"]
xclip_load_sites = ["44"]
nclip_keep_sites = ["48"]
nclip_exact_sites = ["4C"]
branch_keep_sites = ["50"]
bgez_sites = ["54"]
clip_edge_x_load_sites = ["58"]
clip_edge_width = 1024
guard_pixels = 256
activation_guard_pixels = 16
screen_w_imms = ["140"]
screen_h_imms = ["F0", "E0"]
auto_screen_x = true
auto_backdrop = true

[[widescreen.cull.masked_reject]]
address = "80060000"
expected = "14400005"
reject_mask = "FF"

[[widescreen.cull.keep]]
address = "80060000"
expected = "0043106A"
result = 1

[[widescreen.cull.scale]]
address = "80060000"
expected = "0043102B"
operand = "rt"
half_extent = 1024

[[widescreen.cull.angle]]
address = "80060000"
expected = "24020001"

[widescreen.cull.aspect_cone]
forward_addr = "80100002"
object_type_offset = 65535
object_reg = 16
x_reg = 8
z_reg = 9
y_reg = 31
hysteresis_pixels = 256
queue_reserve = 8
queue_count_addrs = ["80100010", "80100012", "80100014"]
queue_capacities = [9, 9, 32767]
queue_type_masks = ["1", "2", "C"]

[[widescreen.cull.aspect_cone.sites]]
address = "80070000"
expected = "28420300"

[[widescreen.cull.aspect_cone.sites]]
address = "80070004"
expected = "0043102A"
cosine_threshold = 1023
object_reg = 1
x_reg = 2
z_reg = 3
y_reg = 0
queue_guard = false

[widescreen.bg2d]
count_site = "1"
startcol_site = "2"
startx_site = "3"
stream_left_site = "4"
stream_right_site = "5"
bufbase_site = "6"
cap_site = "7"
layer_base = "8"
ring_base = "9"
map_size_addr = "A"
layer_stride_addr = "B"
ring_cols = 1
layer_count = 4294967295
layer_struct_stride = 2
packet_cap = 4294967295
init_func = "80080000"

[widescreen.backdrop]
x_sites = ["C0"]
unsquash_funcs = ["C4", "C8"]

[widescreen.dome]
call_sites = ["D0"]

[[draw_distance.clamp]]
address = "80090000"
expected = "00A41021"
reg = 5
max = -2147483648
)");
    EXPECT_EQ(c.name, "Velko Drift");
    EXPECT_EQ(c.id, "VD-001");
    EXPECT_EQ(c.region, "PAL");
    EXPECT_EQ(c.players, 2);
    // The document uses "rom" instead of "exe", and both keys fill the same field.
    EXPECT_EQ(c.exe, dir / "bin/GAME.BIN");
    // Written with a "0x" prefix, while entry_pc is written without one; both must parse as hex.
    EXPECT_EQ(c.load_address, 0x80020000u);
    EXPECT_EQ(c.entry_pc, 0x80020010u);
    EXPECT_EQ(c.text_size, 0x3000u);
    EXPECT_EQ(c.stack_base, 0x801FFF00u);
    // A relative entry is joined to the project root and an absolute one is kept as it is. The
    // order of the array is preserved.
    EXPECT_EQ(c.discs, (std::vector<std::filesystem::path>{dir / "disc1.cue", "/abs/disc2.cue"}));
    EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLES-1", "SLES-2"}));
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    // Hash text is folded to lower case on load, so "ABCDEF" becomes "abcdef" and later
    // comparisons can be plain string equality.
    EXPECT_EQ(c.disc_sha1, "abcdef");

    EXPECT_TRUE(c.content_negotiation && c.require_cue && c.has_required_leadout_lba);
    EXPECT_EQ(c.required_tracks, 3);
    EXPECT_EQ(c.required_leadout_lba, 123456);
    EXPECT_EQ(c.required_disc_fp, "ffee");
    // Folding applies to each element, including the mixed-case "Bb".
    EXPECT_EQ(c.required_disc_fps, (std::vector<std::string>{"aa", "bb"}));
    // Option words are matched without regard to case and stored in lower case: "Vertical_Split"
    // becomes "vertical_split".
    EXPECT_EQ(c.local_viewport, "vertical_split");
    EXPECT_EQ(c.local_viewport_aspect, "adaptive");
    EXPECT_EQ(c.local_viewport_renderer, "projection");
    // The second address has no 0x80000000 segment bit and must come back that way. The loader
    // keeps addresses as written and does not map them to one segment.
    EXPECT_EQ(c.local_viewport_width_sites, (Words{0x80010000u, 0x00010004u}));
    EXPECT_EQ(c.local_viewport_state_addr, 0x800F0000u);
    EXPECT_EQ(c.local_viewport_state_values, (Words{1, 2}));

    EXPECT_EQ(c.seeds, "/abs/seeds.txt");
    EXPECT_EQ(c.bios_thunks, dir / "thunks.toml");
    EXPECT_EQ(c.bios_config, dir / "bios/profile.toml");
    EXPECT_EQ(c.out_dir, dir / "out");
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.discovery, "reachable");
    EXPECT_EQ(c.out_stem, "velko");
    // ASSERT, not EXPECT, guards each element access: it leaves the test when the count is wrong,
    // where indexing an empty vector would be undefined behaviour.
    ASSERT_EQ(c.patch.size(), 1u);
    EXPECT_EQ(c.patch[0].id, "fix");
    EXPECT_EQ(c.patch[0].address, 0x00010008u);
    EXPECT_EQ(c.patch[0].expected, 0x24020001u);
    EXPECT_EQ(c.patch[0].replacement, 0x24020002u);
    EXPECT_EQ(c.patch[0].note, "why");
    EXPECT_EQ(c.mod_instruction_sites, (Words{0x20010000u, 0x80010004u}));
    EXPECT_EQ(c.mod_function_entry_funcs, (Words{0x80010100u}));
    EXPECT_EQ(c.hot_funcs, (Words{0x80010200u, 0x80010300u}));
    EXPECT_TRUE(c.load_charge_batch);
    EXPECT_EQ(c.load_charge_batch_funcs, (Words{0x80010400u}));
    EXPECT_TRUE(c.offer_vulkan);
    // One key in [video] feeds two places, the game config and its nested runtime config, and they
    // must agree.
    EXPECT_TRUE(c.runtime.offer_vulkan);
    EXPECT_EQ(c.data_shards_funcs, (Words{0x80030000u}));
    // Five scalar fields are packed into one list and compared with 1 to 5. Each has its own
    // value, so two keys wired to each other's field would fail.
    EXPECT_EQ((Words{c.vsync_query_func, c.counter_addr, c.gpustat_ptr_addr, c.timer1_ptr_addr, c.timer1_cache_addr}),
              (Words{1, 2, 3, 4, 5}));
    EXPECT_EQ(c.event_horizon_sites, (Words{6, 7}));
    EXPECT_EQ(c.event_horizon_extra_sites, (Words{8}));
    EXPECT_TRUE(c.event_horizon_any);

    EXPECT_EQ(c.sprite_tag_funcs, (Words{0x80040000u}));
    EXPECT_EQ(c.sprite_anchor_addr, 0x80040100u);
    // auto_ui_anchor and auto_ui_size are strings in the file but become booleans here: "in_place"
    // and "proportional" are the words that turn them on.
    EXPECT_TRUE(c.hud_sprt_squash && c.auto_ui_squash && c.auto_ui_anchor_in_place && c.auto_ui_size_proportional &&
                c.full_2d && c.gte_game_mode && c.precise_nclip && c.nw_hud_corners && c.nw_backdrop &&
                c.clear_reveal && c.nw_flat_backdrop && c.nw_phase_backdrop && c.nw_textured_edges &&
                c.nw_full_mirror && c.offer_ultrawide && c.adaptive_view);
    // Both default to true, so the document sets them to false to prove they are read.
    EXPECT_FALSE(c.native_wide || c.offer);
    EXPECT_EQ(c.gameplay_state_addr, 0x800E0000u);
    EXPECT_EQ(c.gameplay_state_values, (Words{3, 4}));
    // The quoted "100" is hex and gives 0x100, whereas the unquoted 400 for nw_textured_edge_scale
    // stays decimal.
    EXPECT_EQ(c.nw_left_hud_packet_lo, 0x100u);
    EXPECT_EQ(c.nw_left_hud_packet_hi, 0x200u);
    EXPECT_EQ(c.nw_textured_edge_scale, 400);
    ASSERT_EQ(c.signed_x_bound_sites.size(), 2u);
    // Looking at the second entry shows that repeated tables are all collected and keep their file
    // order.
    EXPECT_EQ(c.signed_x_bound_sites[1].address, 0x80050004u);
    EXPECT_EQ(c.signed_x_bound_sites[1].expected, 0x34020140u);

    // Must list the fields in the same order as the site keys under [widescreen.cull], because the
    // loop works out each expected value from its index.
    const std::vector<const Words *> lists = {
        &c.bias_sites,   &c.bias_lower_sites, &c.range_sites,       &c.a1_sites,           &c.screen_x_sites,
        &c.slti_sites,   &c.slti_lower_sites, &c.bltz_sites,        &c.negsub_sites,       &c.vxrange_sites,
        &c.depth_sites,  &c.plane_nx_sites,   &c.xclip_load_sites,  &c.nclip_keep_sites,   &c.nclip_exact_sites,
        &c.branch_keep_sites, &c.bgez_sites,  &c.clip_edge_x_load_sites};
    EXPECT_EQ(c.bias_sites, (Words{0x10, 0x14}));
    // Starts at 1 because bias_sites holds two values, 0x10 and 0x14, and is checked separately.
    // Every later list holds one value, 4 above the one before: i = 1 gives 0x18 for
    // bias_lower_sites and i = 17 gives 0x58 for clip_edge_x_load_sites. Unique values expose keys
    // stored in the wrong list, and the streamed index tells which one.
    for (size_t i = 1; i < lists.size(); ++i)
        EXPECT_EQ(*lists[i], (Words{uint32_t(0x14 + 4 * i)})) << i;
    EXPECT_EQ(c.clip_edge_width, 1024u);
    EXPECT_EQ(c.guard_pixels, 256);
    EXPECT_EQ(c.activation_guard_pixels, 16);
    EXPECT_EQ(c.screen_w_imms, (Words{0x140}));
    // Given as F0 then E0 to show that the list replaces the defaults and is not sorted.
    EXPECT_EQ(c.screen_h_imms, (Words{0xF0, 0xE0}));
    EXPECT_TRUE(c.auto_screen_x && c.auto_backdrop);
    // The masked_reject, keep, scale and angle entries all use address 80060000, so the loader has
    // to accept one address in tables of different kinds.
    ASSERT_EQ(c.masked_reject_sites.size(), 1u);
    EXPECT_EQ(c.masked_reject_sites[0].reject_mask, 0xFFu);
    ASSERT_EQ(c.keep_sites.size(), 1u);
    EXPECT_EQ(c.keep_sites[0].expected, 0x0043106Au); // SLT with a shift field: accepted as a keep site
    EXPECT_EQ(c.keep_sites[0].result, 1);
    ASSERT_EQ(c.scale_sites.size(), 1u);
    // The operand word is stored as a number: "rt" is 1 here, and "rs" is 0 in AcceptedEdgeValues.
    EXPECT_EQ(c.scale_sites[0].operand, 1);
    EXPECT_EQ(c.scale_sites[0].half_extent, 1024);
    ASSERT_EQ(c.angle_sites.size(), 1u);
    EXPECT_EQ(c.angle_sites[0].expected, 0x24020001u);

    const WidescreenAspectCone &a = c.aspect_cone;
    // Aligned to two bytes but not to four, and still accepted. The queue count addresses are
    // likewise two bytes apart.
    EXPECT_EQ(a.forward_addr, 0x80100002u);
    EXPECT_EQ(a.object_type_offset, 65535u);
    EXPECT_EQ((Words{a.object_reg, a.x_reg, a.z_reg, a.y_reg}), (Words{16, 8, 9, 31}));
    EXPECT_EQ(a.hysteresis_pixels, 256u);
    EXPECT_EQ(a.queue_reserve, 8u);
    EXPECT_EQ(a.queue_count_addrs, (std::array<uint32_t, 3>{0x80100010u, 0x80100012u, 0x80100014u}));
    // A capacity of 9 is one above the queue_reserve of 8, a repeated capacity is allowed, and
    // 32767 is the largest signed 16-bit value.
    EXPECT_EQ(a.queue_capacities, (std::array<uint32_t, 3>{9, 9, 32767}));
    EXPECT_EQ(a.queue_type_masks, (std::array<uint32_t, 3>{1, 2, 0xC}));
    ASSERT_EQ(c.aspect_cone_sites.size(), 2u);
    const WidescreenAspectConeSite &s0 = c.aspect_cone_sites[0], &s1 = c.aspect_cone_sites[1];
    // The first site gives no threshold, so it comes from the immediate in the low 16 bits of its
    // expected instruction: 0x28420300 gives 0x0300, or 768. The second site expects a
    // register-form SLT, which has no immediate, and so states 1023 itself.
    EXPECT_EQ(s0.cosine_threshold, 768u);
    // Registers left out of a site are taken from the enclosing aspect_cone table.
    EXPECT_EQ((std::vector<int32_t>{s0.object_reg, s0.x_reg, s0.z_reg, s0.y_reg}),
              (std::vector<int32_t>{16, 8, 9, 31}));
    EXPECT_TRUE(s0.queue_guard);
    EXPECT_EQ(s1.cosine_threshold, 1023u);
    // Registers named in the site override the table one by one. The explicit y_reg = 0 must
    // survive as 0 and not be taken for an omitted key that falls back to 31.
    EXPECT_EQ((std::vector<int32_t>{s1.object_reg, s1.x_reg, s1.z_reg, s1.y_reg}), (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_FALSE(s1.queue_guard);

    const WidescreenBg2d &b = c.bg2d;
    EXPECT_EQ((Words{b.count_site, b.startcol_site, b.startx_site, b.stream_left_site, b.stream_right_site,
                     b.bufbase_site, b.cap_site, b.layer_base, b.ring_base, b.map_size_addr, b.layer_stride_addr}),
              (Words{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(b.ring_cols, 1u);
    // The largest value that fits an unsigned 32-bit field; it must not be cut off or read as
    // negative.
    EXPECT_EQ(b.layer_count, 0xFFFFFFFFu);
    EXPECT_EQ(b.layer_struct_stride, 2u);
    EXPECT_EQ(b.packet_cap, 0xFFFFFFFFu);
    EXPECT_EQ(b.init_func, 0x80080000u);
    EXPECT_EQ(c.backdrop_x_sites, (Words{0xC0}));
    EXPECT_EQ(c.unsquash_funcs, (Words{0xC4, 0xC8}));
    EXPECT_EQ(c.dome_call_sites, (Words{0xD0}));
    ASSERT_EQ(c.draw_distance_clamps.size(), 1u);
    EXPECT_EQ(c.draw_distance_clamps[0].reg, 5);
    // The lower limit of the signed range. The upper limit is covered in AcceptedEdgeValues.
    EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MIN);
}

TEST_F(GameConfigTest, ExecutableHeaderDefaults)
{
    // One row holds the header written to the executable, the keys put in [game] and the four
    // values the loader should settle on.
    struct Case {
        const char *name;
        uint32_t header_size, header_stack; // 0 size: no executable written
        const char *keys;                   // address keys given in [game]
        uint32_t load, entry, size, stack;
    };
    // The first two rows show the size rounding: 0x1800 becomes 0x2000, while 0x2000 is already
    // whole and stays. A header stack of 0 falls back to 0x801FFFF0. In "keys win" the choice is
    // made per field: load and stack come from the file, entry and size still from the header.
    // With no header, a missing entry takes the load address, 0x80030000.
    const Case k_cases[] = {
        {"rounded size", 0x1800, 0x801FF000, "", 0x80010000, 0x80010010, 0x2000, 0x801FF000},
        {"whole pages", 0x2000, 0, "", 0x80010000, 0x80010010, 0x2000, 0x801FFFF0},
        {"keys win", 0x1800, 0x801FF000, "load_address = \"80020000\"\nstack_base = \"80100000\"\n", 0x80020000,
         0x80010010, 0x2000, 0x80100000},
        {"no header, entry from load", 0, 0, "load_address = \"80030000\"\ntext_size = \"400\"\n", 0x80030000,
         0x80030000, 0x400, 0x801FFFF0},
        {"all four keys, no executable", 0, 0,
         "load_address = \"1\"\nentry_pc = \"2\"\ntext_size = \"3\"\nstack_base = \"4\"\n", 1, 2, 3, 4},
    };
    for (const Case &c : k_cases) {
        // Each row gets its own directory, so an executable from an earlier row cannot supply
        // defaults to a later one. The fixture's directory is not used, which is why the
        // CMakeLists.txt marker is written again.
        ScratchDir scratch;
        write_file(scratch / "CMakeLists.txt", "");
        // The other branch still creates the file, but with text that holds no executable header,
        // so the rows with size 0 test an unusable header and not a missing path.
        if (c.header_size)
            config_test::write_exe(scratch / "GAME.EXE", 0x80010010, 0x80010000, c.header_size, c.header_stack);
        else
            write_file(scratch / "GAME.EXE", "not an executable");
        // The row's keys must come before REC_TABLE, which opens the next table; after it they
        // would belong to [recompiler].
        write_file(scratch / "game.toml", std::string("[game]\nname = \"x\"\nexe = \"GAME.EXE\"\n") + c.keys + REC_TABLE);
        const GameConfig g = load_game_config(scratch / "game.toml");
        EXPECT_EQ(g.load_address, c.load) << c.name;
        EXPECT_EQ(g.entry_pc, c.entry) << c.name;
        EXPECT_EQ(g.text_size, c.size) << c.name;
        EXPECT_EQ(g.stack_base, c.stack) << c.name;
    }
}

TEST_F(GameConfigTest, AcceptedEdgeValues)
{
    struct Case {
        std::string doc;
        // Uses only non-fatal or throwing checks, so control returns to the loop and the remaining
        // cases still run.
        std::function<void(const GameConfig &)> check;
    };
    // The early rows cover fallbacks and number widths. [program] stands in when [game] is absent;
    // with both present [game] wins and the mistyped name = 5 goes unnoticed. An empty "discs"
    // still beats "disc". Integers too wide for the field wrap: players = 4294967298 is 2^32 + 2
    // and gives 2. With load_charge_batch on, an empty load_charge_batch_funcs takes over
    // hot_funcs; without the switch it stays empty.
    const std::vector<Case> k_cases = {
        {"[program]\nname = \"p\"\nexe = \"bin/GAME.EXE\"\nload_address = \"1\"\nentry_pc = \"1\"\ntext_size = \"1\"\n"
         "stack_base = \"1\"\n" REC_TABLE,
         [](const GameConfig &c) {
             EXPECT_EQ(c.name, "p");
             // The directory part is dropped as well as the extension, so "bin/GAME.EXE" gives
             // "GAME".
             EXPECT_EQ(c.out_stem, "GAME");
         }},
        {"[game]\nname = \"g\"\nexe = \"e\"\nload_address = \"1\"\nentry_pc = \"1\"\ntext_size = \"1\"\n"
         "stack_base = \"1\"\n[program]\nname = 5\n" REC_TABLE,
         [](const GameConfig &c) { EXPECT_EQ(c.name, "g"); }},
        {"[game]\nname = \"g\"\nexe = \"e\"\nload_address = \"1FFFFFFFF\"\nentry_pc = \"1\"\ntext_size = \"1\"\n"
         "stack_base = \"1\"\n" REC_TABLE,
         [](const GameConfig &c) { EXPECT_EQ(c.load_address, 0xFFFFFFFFu); }},
        {GAME_TABLE "discs = []\ndisc = \"one.cue\"\n" REC_TABLE, [](const GameConfig &c) { EXPECT_TRUE(c.discs.empty()); }},
        {GAME_TABLE "disc = \"one.cue\"\n" REC_TABLE, [](const GameConfig &c) { EXPECT_EQ(c.discs.size(), 1u); }},
        {GAME_TABLE "players = 4294967298\n" REC_TABLE, [](const GameConfig &c) { EXPECT_EQ(c.players, 2); }},
        {BASE "[netplay]\nlocal_viewport_aspect = \"\"\n", [](const GameConfig &c) { EXPECT_EQ(c.local_viewport_aspect, ""); }},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_width_sites = [\"007FFFFC\", \"A0000000\"]\n",
         [](const GameConfig &c) { EXPECT_EQ(c.local_viewport_width_sites.size(), 2u); }},
        {GAME_TABLE REC_TABLE "hot_funcs = [\"1\", \"2\"]\nload_charge_batch = true\nload_charge_batch_funcs = []\n",
         [](const GameConfig &c) { EXPECT_EQ(c.load_charge_batch_funcs, (Words{1, 2})); }},
        {GAME_TABLE REC_TABLE "hot_funcs = [\"1\", \"2\"]\n",
         [](const GameConfig &c) { EXPECT_TRUE(c.load_charge_batch_funcs.empty()); }},
        {GAME_TABLE REC_TABLE "mod_instruction_sites = [\"20010000\", \"A07FFFFC\"]\n",
         [](const GameConfig &c) { EXPECT_EQ(c.mod_instruction_sites.size(), 2u); }},
        {BASE "[load_accel.vsync_query]\nevent_horizon_sites = [\"1\"]\n",
         [](const GameConfig &c) { EXPECT_TRUE(c.event_horizon_sites.empty()); }},
        {BASE "[load_accel]\nother = 1\n", [](const GameConfig &c) { EXPECT_EQ(c.vsync_query_func, 0u); }},
        {BASE "[widescreen]\nnw_textured_edge_scale = 100\n",
         [](const GameConfig &c) { EXPECT_EQ(c.nw_textured_edge_scale, 100); }},
        {BASE "[widescreen]\nnw_textured_edge_scale = 0\n", [](const GameConfig &c) { EXPECT_EQ(c.nw_textured_edge_scale, 0); }},
        {BASE "[[widescreen.signed_x_bound]]\naddress = \"80010001\"\nexpected = \"3FFFFFFF\"\n",
         [](const GameConfig &c) { EXPECT_EQ(c.signed_x_bound_sites.size(), 1u); }},
        {BASE "[widescreen.cull]\nscreen_w_imms = [\"100\"]\n",
         [](const GameConfig &c) {
             EXPECT_EQ(c.screen_w_imms, (Words{0x100}));
             // Setting the width list alone leaves the height list at its defaults; the two are
             // overridden independently.
             EXPECT_EQ(c.screen_h_imms, (Words{224, 241}));
         }},
        {BASE "[widescreen.cull]\nscreen_w_imms = []\n", [](const GameConfig &c) { EXPECT_TRUE(c.screen_w_imms.empty()); }},
        {BASE "[widescreen.cull]\nclip_edge_width = 1\n", [](const GameConfig &c) { EXPECT_EQ(c.clip_edge_width, 1u); }},
        {BASE "[widescreen.cull]\nguard_pixels = 4294967297\n", [](const GameConfig &c) { EXPECT_EQ(c.guard_pixels, 1); }},
        {BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"28420140\"\nresult = 0\n"
              "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"0043102A\"\noperand = \"rs\"\nhalf_extent = 1\n"
              "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"200203FF\"\n",
         [](const GameConfig &c) {
             // An SLTI word with result = 0 is accepted here, next to the register-form word with
             // result = 1 in EveryKeyIsRead.
             EXPECT_EQ(c.keep_sites.size(), 1u);
             EXPECT_EQ(c.scale_sites[0].operand, 0);
             // 0x200203FF is ADDI with an immediate of 1023, while EveryKeyIsRead uses an ADDIU
             // word; an angle site takes either form.
             EXPECT_EQ(c.angle_sites.size(), 1u);
         }},
        {BASE "[widescreen.bg2d]\n", [](const GameConfig &c) {
             const WidescreenBg2d defaults;
             // An empty table must leave the struct exactly as default construction does.
             // Comparing bytes covers every field without naming it, but relies on the struct
             // staying trivially copyable and free of padding.
             EXPECT_EQ(std::memcmp(&c.bg2d, &defaults, sizeof defaults), 0);
         }},
        {BASE "[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\nobject_type_offset = 0\nobject_reg = 0\n"
              "x_reg = 0\nz_reg = 0\ny_reg = 0\nhysteresis_pixels = \"x\"\nqueue_reserve = 2.5\n"
              "queue_count_addrs = [\"0\", \"0\", \"0\"]\nqueue_capacities = [1, 1, 1]\n"
              "queue_type_masks = [\"0\", \"0\", \"0\"]\n[[widescreen.cull.aspect_cone.sites]]\n"
              "address = \"0\"\nexpected = \"28420001\"\ncosine_threshold = \"9\"\nqueue_guard = 3\n",
         [](const GameConfig &c) {
             // The text "x" here and the fraction 2.5 for queue_reserve are not integers, yet the
             // load succeeds and both fields read 0.
             EXPECT_EQ(c.aspect_cone.hysteresis_pixels, 0u);
             EXPECT_EQ(c.aspect_cone.queue_reserve, 0u);
             // The quoted "9" is not taken as a threshold, so the value comes from the instruction
             // again: the low half of 0x28420001 is 1.
             EXPECT_EQ(c.aspect_cone_sites[0].cosine_threshold, 1u);
             EXPECT_TRUE(c.aspect_cone_sites[0].queue_guard);
         }},
        {BASE "[[draw_distance.clamp]]\naddress = \"0\"\nexpected = \"00041140\"\nreg = 4\nmax = 2147483647\n",
         [](const GameConfig &c) { EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MAX); }},
        {BASE "[draw_distance]\nother = 1\n", [](const GameConfig &c) { EXPECT_TRUE(c.draw_distance_clamps.empty()); }},
    };
    for (const Case &c : k_cases) {
        write_file(dir / "game.toml", c.doc);
        // The loader reports a rejected document by throwing. Catching it per case turns that into
        // one recorded failure and lets the loop go on to the next document.
        try {
            c.check(load_game_config(dir / "game.toml"));
        } catch (const std::exception &e) {
            // The cases have no names, so the document text is printed to identify the one that
            // failed.
            ADD_FAILURE() << e.what() << "\n" << c.doc;
        }
    }
}

TEST_F(GameConfigTest, RelativePathsResolveAgainstTheProjectRoot)
{
    // The nested directories must exist before the config file can be written into them.
    std::filesystem::create_directories(dir / "data/games/velko");
    write_file(dir / "data/games/velko/game.toml",
               "[game]\nname = \"x\"\nexe = \"GAME.EXE\"\nload_address = \"1\"\nentry_pc = \"1\"\ntext_size = \"1\"\n"
               "stack_base = \"1\"\ndisc = \"../disc.cue\"\n[recompiler]\nseeds = \"seeds.txt\"\n"
               "[runtime]\nmemcard_dir = \"cards\"\n");
    // The config lies three levels below the marker file, so a path resolved against the config's
    // own directory would differ visibly from one resolved against the root.
    const GameConfig c = load_game_config(dir / "data/games/velko/game.toml");
    EXPECT_EQ(c.project_root, dir.path());
    EXPECT_EQ(c.exe, dir / "GAME.EXE");
    // Path equality compares the components as written, so the ".." has to be kept; a loader that
    // normalised the path would fail here even though it names the same place.
    EXPECT_EQ(c.discs.at(0), dir / "../disc.cue");
    // Paths in the [runtime] table follow the same rule as those in [game].
    EXPECT_EQ(c.runtime.memcard_dir, dir / "cards");
}
