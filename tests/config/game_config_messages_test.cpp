// Every message of the game.toml reader, checked word for word; and the library errors that pass through.
#include "config/config_loader.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <toml.hpp>

using namespace KorvalithV4;
using config_test::error_of;
using config_test::ScratchDir;

namespace {

// The text ends with the [game] table still open, so a literal placed right after it adds keys to
// that table: GAME_TABLE "disc_crc = ..." REC_TABLE puts disc_crc in [game]. It has to be a macro,
// because the compiler joins only neighbouring string literals, and parentheses round the body
// would break that joining. Keep load_address and text_size here: two rows that leave one of them
// out, with an exe that is not there, get the complaint that it could not be detected from the EXE
// header.
#define GAME_TABLE                                                                                                    \
    "[game]\nname = \"Velko\"\nid = \"VD-1\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"                    \
    "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
// This text also leaves its table open. The rows with discovery and mod_instruction_sites use that
// to add keys to [recompiler] without a header of their own. It is kept apart from GAME_TABLE so
// that a row can slip more [game] keys in between, or put a different [game] or [program] block in
// front. The seeds key is mandatory: the row that has the table without it expects "missing
// 'seeds' field". The tests here write no seeds.txt.
#define REC_TABLE "[recompiler]\nseeds = \"seeds.txt\"\n"
// This is the smallest document that gets past the checks for the identity and recompiler blocks,
// so a row can add one faulty table and meet that table's own message. What follows it must start
// with a header, or its keys fall into [recompiler]. That is why a row with a faulty top-level key
// puts it in front, as in "widescreen = 3\n" BASE. In BASE "..." + repeat(...) the literals are
// joined first, and the + then works on a std::string.
#define BASE GAME_TABLE REC_TABLE

// One row of the message table: doc is the whole text of a game.toml, and message is the whole
// error expected for it, not a part to search for. Both are std::string because many documents are
// put together at run time by cone, site and repeat.
struct Case {
    std::string doc;
    std::string message; // "{P}" stands for the absolute path of the file
};

// Works on its own copy of text, so the callers' templates stay as they were. The message test
// uses it to put the real path in for {P}, and repeat uses it to put the running number in for
// {I}. Text without the placeholder comes back unchanged, which is how messages that name no path
// go through. The placeholder must not be empty, since an empty one is found at every position and
// the loop would not end.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again. With "a{I}b{I}" and "10", the first hit is at 1 and gives
    // "a10b{I}"; the search goes on from 3, finds the next at 4 and gives "a10b10"; from 6 nothing
    // is left.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A valid aspect cone with one key replaced (or dropped when `line` is empty) and the given sites.
std::string cone(const std::string &key = "", const std::string &line = "",
                 const std::string &sites = "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80020000\"\n"
                                            "expected = \"28420300\"\n")
{
    // Each pair holds a key and its full TOML line, and the key is only used to pick the line to
    // swap. The values keep the rules that the cone rows break one at a time: addresses are even,
    // registers lie in 0..31, the masks 1, 2 and 4 share no bit, and the reserve of 8 is below
    // each capacity of 64. If you change one, check it against the others. A row with capacities
    // 8, 9, 9 fails just because 8 is not smaller than 8.
    const std::pair<const char *, const char *> k_lines[] = {
        {"forward_addr", "forward_addr = \"80100000\""},
        {"object_type_offset", "object_type_offset = 4"},
        {"object_reg", "object_reg = 16"},
        {"x_reg", "x_reg = 8"},
        {"z_reg", "z_reg = 9"},
        {"y_reg", "y_reg = 10"},
        {"hysteresis_pixels", "hysteresis_pixels = 8"},
        {"queue_reserve", "queue_reserve = 8"},
        {"queue_count_addrs", "queue_count_addrs = [\"80100010\", \"80100012\", \"80100014\"]"},
        {"queue_capacities", "queue_capacities = [64, 64, 64]"},
        {"queue_type_masks", "queue_type_masks = [\"1\", \"2\", \"4\"]"},
    };
    // The new header closes the [recompiler] table that BASE leaves open, so the lines added by
    // the loop belong to the cone table.
    std::string out = BASE "[widescreen.cull.aspect_cone]\n";
    // Here k is a C string and key a std::string, so == compares the characters and not the
    // pointers. An empty replacement line leaves just a newline, which TOML ignores, and so the
    // key is gone. The default key "" matches no entry, which leaves the table whole, and so would
    // a misspelt key: the row would then test an unchanged cone. For example, cone("z_reg", "z_reg
    // = 32") changes only that line, and 32 is one past the last register.
    for (const auto &[k, l] : k_lines)
        out += std::string(k == key ? line : l) + "\n";
    // The sites must come last, because a [[...sites]] header opens a table of its own and would
    // take in cone keys written after it. The row that passes "sites = []" relies on the same
    // position: with no header before it, the key still belongs to the cone table. The default
    // site compares against 0x300, which is 768 and so inside the allowed 1..1023; the row with
    // 28420400 has 1024 and is refused.
    return out + sites;
}

// Writes one entry of the site array. Each call brings its own [[...]] header, so joining two
// calls gives two sites, as the duplicate-address row does with 80020000 and A0020000. The
// argument holds one or more key lines split by newlines but without a last one; the newline added
// here keeps the next header on a line of its own.
std::string site(const std::string &lines) { return "[[widescreen.cull.aspect_cone.sites]]\n" + lines + "\n"; }

// Builds the rows that go one past a limit: n copies of text, with {I} replaced by the copy's
// number. The number lets copies differ where equal ones would trip another check first. With 257
// masked_reject entries, "{I}0" gives the addresses 00, 10 and so on up to 2560, all different and
// all aligned when read as hex, so the limit of 256 is the one rule broken. If n is 0 the result
// is empty.
std::string repeat(const std::string &text, int n)
{
    std::string out;
    // Numbers start at 0 and are written in decimal, even where the text is later read as hex. A
    // count of 65 with "{I}," therefore gives the LBAs 0 to 64, one entry more than the 64
    // allowed, and the comma after the last one is legal in a TOML array.
    for (int i = 0; i < n; ++i)
        out += replace_all(text, "{I}", std::to_string(i));
    return out;
}

// Most rows break one rule, but some break two and so fix the order in which the reader checks. A
// ring_cols of 48 is not a power of two, yet together with packet_cap = 0 the expected message is
// about packet_cap, so both range checks come before the power-of-two check. The list of 17
// viewport width sites contains misaligned addresses such as 80010001 and still expects the
// message about the count. Moving a check in the reader can therefore fail a row although each
// message is still there.
std::vector<Case> message_cases()
{
    // Range rows sit just outside the limit, such as 99 and 401 for 100..400. A clip_edge_width of
    // 4294967297 is 2^32 + 1, which would become a legal 1 if cut to 32 bits, so the reader must
    // test the range before it narrows. The duplicate rows spell one physical address in two ways,
    // such as 80010000 and 00010000, and the message shows the second spelling. Echoed values
    // matter too: "Horizontal" is expected back in lower case, but "In_Place" as it was written.
    std::vector<Case> c = {
        // identity
        {"[other]\nx = 1\n", "{P}: missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n" REC_TABLE, "{P}: [game] missing 'exe' or 'rom' field"},
        {"[game]\nname = \"x\"\nexe = \"missing.exe\"\ntext_size = \"1000\"\n" REC_TABLE,
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"[program]\nname = \"x\"\nexe = \"missing.exe\"\nload_address = \"80010000\"\n" REC_TABLE,
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {GAME_TABLE "disc_crc = \"xyz\"\n" REC_TABLE,
         "config field 'game.disc_crc': expected hex string, got 'xyz' (stoul)"},
        {"[program]\nname = \"x\"\nexe = \"e\"\nload_address = \"8001000G\"\n" REC_TABLE,
         "config field 'game.load_address': expected hex string, got '8001000G' (trailing characters)"},
        // netplay
        {BASE "[netplay]\nlocal_viewport = \"Horizontal\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"5:4\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '5:4'"},
        {BASE "[netplay]\nlocal_viewport_aspect = \"16:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {BASE "[netplay]\nlocal_viewport_renderer = \"projection\"\n",
         "[netplay] local_viewport_renderer requires local_viewport"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"native_wide\"\n"
              "local_viewport_width_sites = [\"80010002\"]\n",
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_width_sites = [" +
             repeat("\"8001000{I}\",", 16) + "\"80010003\"]\n",
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_width_sites = [\"80800000\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_width_sites = [\"80010002\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
              "local_viewport_width_sites = [\"80010000\", \"00010000\"]\n",
         "[netplay] duplicate local_viewport_width_sites address"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"80010000\"\n",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {BASE "[netplay]\nlocal_viewport_state_addr = \"80010000\"\nlocal_viewport_state_values = [\"1\"]\n",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"80010000\"\n"
              "local_viewport_state_values = []\n",
         "[netplay] local_viewport_state_values must not be empty"},
        // recompiler
        {GAME_TABLE, "{P}: missing [recompiler] block"},
        {GAME_TABLE "[recompiler]\nstrict = true\n", "{P}: [recompiler] missing 'seeds' field"},
        {GAME_TABLE REC_TABLE "discovery = \"Reachable\"\n",
         "{P}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {BASE "[[recompiler.patch]]\nid = \"\"\naddress = \"80010002\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "recompiler.patch.id must not be empty"},
        {BASE "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010002\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "{P}: recompiler patch 'p' address 0x80010002 is not instruction-aligned"},
        {BASE "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
              "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010004\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "{P}: duplicate [[recompiler.patch]] id 'p'"},
        {BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
              "[[recompiler.patch]]\nid = \"b\"\naddress = \"00010000\"\nexpected = \"0\"\nreplacement = \"0\"\n",
         "{P}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"q\"\n",
         "config field 'recompiler.patch.replacement': expected hex string, got 'q' (stoul)"},
        // code sites
        {GAME_TABLE REC_TABLE "mod_instruction_sites = [\"C0000000\"]\n", "mod instruction site must be aligned main RAM"},
        {GAME_TABLE REC_TABLE "mod_instruction_sites = [\"80010002\"]\n", "mod instruction site must be aligned main RAM"},
        {BASE "[load_accel.vsync_query]\nfunc = \"80010000\"\ncounter_addr = \"80010004\"\n",
         "{P}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
         "must be set together"},
        {BASE "[data_shards]\nfuncs = [\"x\"]\n", "config field 'data_shards.funcs': expected hex string, got 'x' (stoul)"},
        // widescreen
        {BASE "[widescreen]\nsprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\"\n",
         "{P}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {BASE "[widescreen]\nauto_ui_anchor = \"In_Place\"\n",
         "{P}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_Place\""},
        {BASE "[widescreen]\nauto_ui_size = \"big\"\n",
         "{P}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
        {BASE "[widescreen]\ngameplay_state_values = [\"1\"]\n",
         "{P}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {BASE "[widescreen]\ngameplay_state_addr = \"80010000\"\ngameplay_state_values = []\n",
         "{P}: [widescreen] gameplay_state_values must not be empty"},
        {BASE "[widescreen]\nnw_left_hud_packet_lo = \"10\"\n",
         "{P}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {BASE "[widescreen]\nnw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"10\"\n",
         "{P}: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {BASE "[widescreen]\nnw_textured_edge_scale = 99\n",
         "{P}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {BASE "[widescreen]\nnw_textured_edge_scale = 401\n",
         "{P}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"24620140\"\n",
         "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"34000140\"\n",
         "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"24020000\"\n",
         "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"00851021\"\n",
         "{P}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"3C020140\"\n"
              "[[widescreen.signed_x_bound]]\naddress = \"00010000\"\nexpected = \"3C030140\"\n",
         "{P}: duplicate [[widescreen.signed_x_bound]] address 0x00010000"},
        // cull
        {BASE "[widescreen.cull]\nclip_edge_width = 0\n", "{P}: [widescreen.cull] clip_edge_width must be 1..1024"},
        {BASE "[widescreen.cull]\nclip_edge_width = 4294967297\n",
         "{P}: [widescreen.cull] clip_edge_width must be 1..1024"},
        {BASE "[widescreen.cull]\nbltz_sites = [\"1\", \"zz\"]\n",
         "config field 'widescreen.cull.bltz_sites': expected hex string, got 'zz' (stoul)"},
        {BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010002\"\nexpected = \"14400005\"\nreject_mask = \"1\"\n",
         "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
        {BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14430005\"\nreject_mask = \"1\"\n",
         "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
        {BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14000005\"\nreject_mask = \"1\"\n",
         "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
        {BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14400005\"\nreject_mask = \"0\"\n",
         "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
        {BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14400005\"\nreject_mask = \"1\"\n"
              "[[widescreen.cull.masked_reject]]\naddress = \"A0010000\"\nexpected = \"14400005\"\nreject_mask = \"1\"\n",
         "duplicate masked_reject address"},
        {BASE + repeat("[[widescreen.cull.masked_reject]]\naddress = \"{I}0\"\nexpected = \"14400005\"\n"
                       "reject_mask = \"1\"\n",
                       257),
         "masked_reject supports at most 256 sites"},
        {BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"24020140\"\nresult = 0\n",
         "{P}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"28420140\"\nresult = -1\n",
         "{P}: [[widescreen.cull.keep]] result must be 0 or 1"},
        {BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"28420140\"\nresult = 1\n"
              "[[widescreen.cull.keep]]\naddress = \"00010000\"\nexpected = \"2C420140\"\nresult = 0\n",
         "{P}: duplicate [[widescreen.cull.keep]] address 0x00010000"},
        {BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"0043102A\"\noperand = \"RS\"\n"
              "half_extent = 10\n",
         "{P}: [[widescreen.cull.scale]] operand must be rs or rt"},
        {BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"0043102A\"\noperand = \"rs\"\n"
              "half_extent = 0\n",
         "{P}: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"28420140\"\noperand = \"rt\"\n"
              "half_extent = 1024\n",
         "{P}: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"0043102A\"\noperand = \"rt\"\n"
              "half_extent = 5\n[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"0043102B\"\n"
              "operand = \"rs\"\nhalf_extent = 5\n",
         "{P}: duplicate [[widescreen.cull.scale]] address 0x80010000"},
        {BASE "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"20020400\"\n",
         "{P}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {BASE "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"20620001\"\n",
         "{P}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {BASE "[[widescreen.cull.angle]]\naddress = \"80010001\"\nexpected = \"24020001\"\n",
         "{P}: cull-angle address 0x80010001 is not instruction-aligned"},
        {BASE "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"24020001\"\n"
              "[[widescreen.cull.angle]]\naddress = \"00010000\"\nexpected = \"24020002\"\n",
         "{P}: duplicate cull-angle address 0x00010000"},
        {BASE "[widescreen.cull]\nguard_pixels = 257\n", "{P}: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {BASE "[widescreen.cull]\nactivation_guard_pixels = -1\n",
         "{P}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
        // aspect cone
        {cone("object_type_offset", "object_type_offset = 65536"),
         "{P}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {cone("object_type_offset", "object_type_offset = -1"),
         "{P}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {cone("z_reg", "z_reg = 32"), "{P}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {cone("queue_reserve", "queue_reserve = 257"),
         "{P}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {cone("forward_addr", "forward_addr = \"80100001\""),
         "{P}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
        {cone("queue_count_addrs", "queue_count_addrs = [\"0\", \"2\"]"),
         "{P}: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
        {cone("queue_capacities", "queue_capacities = [9, 9, 9, 9]"),
         "{P}: [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
        {cone("queue_capacities", "queue_capacities = [9, -9, 9]"),
         "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
        {cone("queue_type_masks", "queue_type_masks = []"),
         "{P}: [widescreen.cull.aspect_cone] queue_type_masks must contain exactly three values"},
        {cone("queue_count_addrs", "queue_count_addrs = [\"0\", \"3\", \"4\"]"),
         "{P}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
        {cone("queue_capacities", "queue_capacities = [64, 32768, 64]"),
         "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {cone("queue_capacities", "queue_capacities = [8, 9, 9]"),
         "{P}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
        {cone("queue_type_masks", "queue_type_masks = [\"1\", \"2\", \"3\"]"),
         "{P}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone("queue_type_masks", "queue_type_masks = [\"1\", \"1\", \"4\"]"),
         "{P}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone("", "", ""), "{P}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone("", "", "sites = []\n"), "{P}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone("", "", site("address = \"80020000\"\nexpected = \"0043106A\"\ncosine_threshold = 5")),
         "{P}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
        {cone("", "", site("address = \"80020000\"\nexpected = \"28420400\"")),
         "{P}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone("", "", site("address = \"80020000\"\nexpected = \"2842FFFF\"")),
         "{P}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone("", "", site("address = \"80020000\"\nexpected = \"0043102A\"")),
         "{P}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone("", "", site("address = \"80020000\"\nexpected = \"28420300\"\nx_reg = 32")),
         "{P}: [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {cone("", "", site("address = \"80020002\"\nexpected = \"28420300\"")),
         "{P}: aspect-cone address 0x80020002 is not instruction-aligned"},
        {cone("", "",
              site("address = \"80020000\"\nexpected = \"28420300\"") +
                  site("address = \"A0020000\"\nexpected = \"28420301\"")),
         "{P}: duplicate aspect-cone address 0xA0020000"},
        // bg2d
        {BASE "[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {BASE "[widescreen.bg2d]\npacket_cap = 4294967296\n",
         "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {BASE "[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {BASE "[widescreen.bg2d]\nring_cols = 48\npacket_cap = 0\n",
         "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        // draw distance
        {BASE "[[draw_distance.clamp]]\naddress = \"80010002\"\nexpected = \"24850040\"\nreg = 4\nmax = 1\n",
         "{P}: draw-distance clamp address 0x80010002 is not instruction-aligned"},
        {BASE "[[draw_distance.clamp]]\naddress = \"80010000\"\nexpected = \"24850040\"\nreg = 4\nmax = 1\n"
              "[[draw_distance.clamp]]\naddress = \"00010000\"\nexpected = \"24850040\"\nreg = 4\nmax = 1\n",
         "{P}: duplicate draw-distance clamp address 0x00010000"},
        {BASE "[[draw_distance.clamp]]\naddress = \"80010000\"\nexpected = \"24850040\"\nreg = 0\nmax = 1\n",
         "{P}: draw-distance clamp at 0x80010000: reg must be 1..31"},
        {BASE "[[draw_distance.clamp]]\naddress = \"80010000\"\nexpected = \"24850040\"\nreg = 4\nmax = 2147483648\n",
         "{P}: draw-distance clamp at 0x80010000: max is not a signed 32-bit value"},
        {BASE "[[draw_distance.clamp]]\naddress = \"80010000\"\nexpected = \"24850040\"\nreg = 5\nmax = 1\n",
         "{P}: draw-distance clamp at 0x80010000: expected 0x24850040 must be an ALU instruction that reads reg 5"},
        // runtime
        {BASE "[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {BASE "[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {BASE "[runtime]\ncontroller = \"Analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {BASE "[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {BASE "[runtime.warm_cd_route]\narm_lba = 1\n", "[runtime.warm_cd_route] arm_lba and lbas are required"},
        {BASE "[runtime.warm_cd_route]\narm_lba = -1\nlbas = [1]\n", "[runtime.warm_cd_route] arm_lba out of range: -1"},
        {BASE "[runtime.warm_cd_route]\narm_lba = 1\nlbas = []\n", "[runtime.warm_cd_route] lbas must contain 1..64 entries"},
        {BASE "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [" + repeat("{I},", 65) + "]\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {BASE "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2147483648]\n",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {BASE "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\ninstant_max_per_frame = 4097\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {BASE "[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2, 3]\n[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\n",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 1 / first LBA 2"},
        {BASE "[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {BASE "[runtime.warm_cd_routes]\narm_lba = 1\nlbas = [2]\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {BASE + repeat("[[runtime.warm_cd_routes]]\narm_lba = {I}\nlbas = [1]\n", 17),
         "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {BASE "[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {BASE "[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {BASE "[runtime]\noverlay_capture_persist_dir = \"/abs\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {BASE "[runtime]\noverlay_capture_persist_dir = \"\\\\share\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {BASE "[runtime]\noverlay_capture_persist_dir = \"C:stuff\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {BASE "[runtime]\noverlay_capture_persist_dir = \"a/../b\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {BASE "[runtime]\noverlay_capture_persist_dir = \"..\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {BASE "[runtime]\noverlay_capture_persist_dir = \"a\\\\..\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {BASE "[runtime]\noverlay_region_floor = \"0x800000\"\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "0x00800000"},
        {BASE "[runtime]\noverlay_region_floor = 0xFFFF\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "0x0000FFFF"},
        {BASE "[runtime]\noverlay_region_floor = 0x100000000\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "4294967296"},
        {BASE "[runtime]\noverlay_native_block = [\"8001x\"]\n",
         "config field 'runtime.overlay_native_block': expected hex string, got '8001x' (trailing characters)"},
        {BASE "[quavrel_timing]\nextra_late = 61\n", "[quavrel_timing] extra_late out of range (0..60): 61"},
        {BASE "[quavrel_timing]\nextra_early = -1\n", "[quavrel_timing] extra_early out of range (0..60): -1"},
        {BASE "[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
        {BASE "[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
        {BASE + repeat("[[timing.guest_cycle_scale_gate]]\naddr = 0\nvalue = 0\n", 9),
         "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {BASE "[timing]\nguest_cycle_scale_gate = { addr = -4, value = 0 }\n",
         "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
        {BASE "[timing]\nguest_cycle_scale_gate = { addr = 0, value = 0x100000000 }\n",
         "[timing] guest_cycle_scale_gate: value must be 0..0xFFFFFFFF"},
        {BASE "[timing]\nguest_cycle_scale_gate = { addr = 0x80010001, value = 0, size = 2 }\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {BASE "[timing]\nguest_cycle_scale_gate = { addr = 0x1F800000, value = 0 }\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {BASE "[timing]\nguest_cycle_scale_gate = { addr = 0, value = 0, size = 3 }\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        // video, audio, controller
        {BASE "[video]\nsupersampling = 33\n", "[video] supersampling out of range (1..32): 33"},
        {BASE "[video]\ndepth24_trailing_margin = 65\n", "[video] depth24_trailing_margin out of range (0..64): 65"},
        {BASE "[video]\ninternal_resolution = 1\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {BASE "[video]\ninternal_resolution = 720.0\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {BASE "[video]\ninternal_resolution = \"8641\"\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {BASE "[video]\ndynamic_resolution_min = \"display\"\n",
         "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, or a number of lines"},
        {BASE "[video]\nresolution_reference_lines = 119\n",
         "[video] resolution_reference_lines out of range (120..1024): 119"},
        {BASE "[video]\nwindow_width = 7681\n", "[video] window_width out of range (640..7680): 7681"},
        {BASE "[video]\ntexture_filtering = \"Bilinear\"\n",
         "[video] texture_filtering must be \"nearest\" or \"bilinear\": Bilinear"},
        {BASE "[video]\nfmv_filter = \"soft\"\n",
         "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": soft"},
        {BASE "[video]\nrenderer = \"OpenGL\"\n", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {BASE "[video]\ncrt_filter = \"pvm\"\n", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
        {BASE "[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {BASE "[video]\nfmv_skip_no_xa_hold = 3601\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {BASE "[video]\nvsync = \"ON\"\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": ON"},
        {BASE "[video]\nframe_interpolation_fps = 60\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {BASE "[video]\naspect_ratio = \"3:4\"\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): "
         "3:4"},
        {BASE "[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {BASE "[controller]\np2_mode = \"hybrid\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
         "value. Use \"analog\" or \"digital\" here."},
        {BASE "[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
        {BASE "[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
        {BASE "[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"l3\"\n",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got "
         "'Rewind'"},
        {BASE "[controller]\ndirect_shortcut = \"rewind\"\n", "[controller] direct_shortcut needs direct_shortcut_button"},
        {BASE "[controller]\nanti_deadzone = -1\n", "[controller] anti_deadzone out of range (0..32767): -1"},
    };
    // The rows do not depend on their order, since the test rewrites the file for each of them, so
    // a new row can go in the group it belongs to. Only a fault that needs no file, a change of
    // directory or a comparison of just part of the text has to live in a test of its own.
    return c;
}

} // namespace

// Runs the whole table through one scratch file: write the row's document, load it, and compare
// the error text with the expected one in full. Rewording a message in the reader, even by a space
// or a quote mark, fails here until its row is changed as well.
TEST(GameConfigMessages, EachFaultHasItsExactText)
{
    ScratchDir dir;
    // The file is empty, so only its presence beside game.toml can make a difference to the
    // reader. It is written once before the loop, because the rows overwrite nothing but
    // game.toml.
    config_test::write_file(dir / "CMakeLists.txt", "");
    // All rows share this path, and its string form is what {P} turns into. It must be the same
    // path that is handed to the loader, or the messages that start with {P} could not match.
    const auto path = dir / "game.toml";
    // The vector is a temporary, but the range-for keeps it alive until the loop ends, so the
    // reference c stays valid in the body.
    for (const Case &c : message_cases()) {
        // The loop counts on this call replacing the text of the row before; anything left over
        // from it would change which fault the reader meets.
        config_test::write_file(path, c.doc);
        // {P} is filled in only now, because the scratch folder is known only at run time.
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all rows that differ.
        // The rows have no names, so the document is added to the failure text to show which one
        // it was.
        EXPECT_EQ(error_of([&] { load_game_config(path); }), replace_all(c.message, "{P}", path.string()))
            << c.doc;
    }
}

// Covers the two failures that do not fit the table: one needs a path where no file exists, and
// the other ends in text that comes from the TOML parser and cannot be pinned word for word.
TEST(GameConfigMessages, MissingFileAndSyntaxError)
{
    ScratchDir dir;
    // The current directory belongs to the whole process and not to this test, so it is saved here
    // to be put back for the tests that run later.
    const auto cwd = std::filesystem::current_path();
    // Makes the relative path below resolve inside the scratch folder, where neither "sub" nor the
    // file has been created.
    std::filesystem::current_path(dir.path());
    // The loader gets a relative path, but the message must show the absolute one, so the reader
    // has to complete it from the current directory before it reports. The comparison is plain
    // text: the scratch path has to be spelled as the reader's own result spells it.
    EXPECT_EQ(error_of([] { load_game_config("sub/none.toml"); }),
              "game config not found: " + (dir / "sub/none.toml").string());
    // EXPECT_EQ carries on after a failure, so this line is reached even if the message was wrong.
    // An ASSERT_EQ above would return at once and leave later tests running inside the scratch
    // folder.
    std::filesystem::current_path(cwd);

    // The table header has no closing bracket before the line ends, so parsing fails before any
    // key can be looked up.
    config_test::write_file(dir / "game.toml", "[game\nname = 1\n");
    const std::string error = error_of([&] { load_game_config(dir / "game.toml"); });
    // Only this part of the message is the reader's own: the fixed words and the path. What comes
    // after is left open, so that other wording from the parser does not break the test.
    const std::string prefix = "TOML syntax error in " + (dir / "game.toml").string() + ": ";
    // If the error is shorter than the prefix, substr gives back what there is instead of
    // throwing, and the comparison then fails with both texts shown.
    EXPECT_EQ(error.substr(0, prefix.size()), prefix);
    // The prefix check alone would also pass for a message that stops after the colon; this one
    // demands that some detail from the parser follows.
    EXPECT_GT(error.size(), prefix.size());
}

// Missing keys and wrong TOML types are the library's own errors, never rewritten.
TEST(GameConfigMessages, LibraryErrorsPassThrough)
{
    // Tells a value of the wrong TOML type from a key that is absent. The enumerators are local
    // and do not clash with toml::type_error, which is always written with its namespace here.
    enum Kind { type_error, key_error };
    // Unlike Case, this holds no message: the wording is the library's, so only the type of the
    // exception is tested.
    struct LibraryCase {
        std::string doc;
        Kind kind;
    };
    // TOML types are not converted: 0x80010000 is an integer where load_address must be a string,
    // and 1 is not taken for the boolean fast_boot or for the float pgxp_tolerance. The key_error
    // rows each leave out one required key, such as name in [game] or replacement in a patch. Some
    // wrong types do get a message from the reader, such as internal_resolution = 720.0 or
    // warm_cd_routes = [1]; those stand in the message table. A reader change that wraps a library
    // error moves its row from here to there.
    const LibraryCase k_cases[] = {
        {"[game]\nexe = \"e\"\n" REC_TABLE, key_error},
        {GAME_TABLE "players = \"two\"\n" REC_TABLE, type_error},
        {"[game]\nname = \"x\"\nexe = \"e\"\nload_address = 0x80010000\ntext_size = \"1000\"\n" REC_TABLE, type_error},
        {BASE "[widescreen]\nsprite_tag_funcs = [\"1\", 2]\n", type_error},
        {"widescreen = 3\n" BASE, type_error},
        {BASE "[runtime]\nfast_boot = 1\n", type_error},
        {BASE "[video]\npgxp_tolerance = 1\n", type_error},
        {BASE "[video]\nscanline_strength = 1\n", type_error},
        {BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\n", key_error},
        {BASE "[timing]\nguest_cycle_scale_gate = { addr = 0 }\n", key_error},
        {BASE "[timing]\nguest_cycle_scale_gate = 5\n", type_error},
        {cone("forward_addr", ""), key_error},
        {cone("queue_capacities", "queue_capacities = [1, \"2\", 3]"), type_error},
        {cone("", "", site("address = \"80020000\"\nexpected = \"28420300\"\nz_reg = \"9\"")), type_error},
        {BASE "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = \"2\"\n", type_error},
        {BASE "[localization]\nlanguages = [1]\n", type_error},
        {"draw_distance = 1\n" BASE, type_error},
    };
    ScratchDir dir;
    const auto path = dir / "game.toml";
    for (const LibraryCase &c : k_cases) {
        config_test::write_file(path, c.doc);
        // EXPECT_THROW needs the exception type as a macro argument, so the kind has to be turned
        // into a branch. It also accepts classes derived from the named one, so a missing key may
        // raise a subclass of std::out_of_range. No exception, or one of another type, fails the
        // row, and the loop still goes on to the next.
        if (c.kind == type_error)
            EXPECT_THROW(load_game_config(path), toml::type_error) << c.doc;
        else
            EXPECT_THROW(load_game_config(path), std::out_of_range) << c.doc;
    }
}
