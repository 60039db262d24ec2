// game.toml: identity, netplay, recompiler, code-site, widescreen and draw-distance tables.
#include "config/config_detail.h"
#include "config/config_loader.h"
#include "config/config_toml.h"
#include "config/toml_file.h"

#include "guest/ps1_exe_parser.h"
#include "host/file_replace.h"

#include <set>
#include <system_error>

namespace KorvalithV4 {

using namespace config_detail;

namespace {

// State of one read: the document, the folders, and the path used in the messages.
struct GameReader {
    // Absolute path of the config, set first because the not-found message, the project root
    // search and the parser use it.
    std::filesystem::path path;
    std::string path_text;
    // Base folder for the relative paths in the document; the readers pass it to resolve_against,
    // so it must be set before read_identity runs.
    std::filesystem::path project_root;
    // Owns the parsed tree. The readers take references into it, so it must stay alive and
    // unchanged until the last of them returns.
    toml::value root;
    GameConfig config;
    // Kept after c.exe is resolved because read_recompiler, which runs later, derives the default
    // out_stem from the file name in it.
    std::string exe_text; // the exe (or rom) text as written
};

// Builds the label that the table-driven loops pass on for error messages: "widescreen.cull" and
// "bias_sites" give "widescreen.cull.bias_sites".
std::string field_name(const char *table, const char *key) { return fmt::format("{}.{}", table, key); }

// Fills the identity fields from [game] or [program]. Values written in the document win over the
// EXE header, which fills gaps only. A load address or text size found in neither place is an
// error, while the entry point and the stack base have softer fallbacks.
void read_identity(GameReader &r, const toml::value &game)
{
    GameConfig &c = r.config;
    c.name = read_text(game, "name");
    // An optional key is tested before it is read because the typed readers throw on a missing
    // key. When it is absent nothing is written, so the default from GameConfig stands; the other
    // readers below follow the same pattern.
    if (game.contains("id"))
        c.id = read_text(game, "id");
    if (game.contains("region"))
        c.region = read_text(game, "region");
    if (game.contains("players"))
        c.players = read_int32(game, "players");
    // When both keys are present 'exe' wins and 'rom' is not read. One of them is required, since
    // the header detection and the default out_stem depend on this text.
    if (game.contains("exe"))
        r.exe_text = read_text(game, "exe");
    else if (game.contains("rom"))
        r.exe_text = read_text(game, "rom");
    else
        fail("{}: [game] missing 'exe' or 'rom' field", r.path_text);
    c.exe = resolve_against(r.project_root, r.exe_text);

    // The four presence flags are taken up front because they decide both whether the header is
    // opened and, later, where each value comes from.
    const bool has_load = game.contains("load_address"), has_entry = game.contains("entry_pc");
    const bool has_size = game.contains("text_size"), has_stack = game.contains("stack_base");
    bool detected = false;
    uint32_t header_pc = 0, header_load = 0, header_size = 0, header_stack = 0;
    // The executable is opened only if at least one of the four values is missing, so a config
    // that states them all loads without the file. A failed parse does not stop the read here:
    // detected stays false, and each value below applies its own fallback or fails.
    if (!(has_load && has_entry && has_size && has_stack)) {
        std::string error;
        if (const auto exe = Korvalith::PS1ExeParser::parse_file(c.exe.string(), error)) {
            detected = true;
            header_pc = exe->header.entry_point();
            header_load = exe->header.load_address();
            header_size = exe->header.file_size();
            // Rounds the size up to a whole 4 KiB: 0x12345 becomes 0x13344 after the addition and
            // 0x13000 after the mask. A size that is already a multiple, such as 0x13000, is left
            // as it is. A text_size written in the document does not get this rounding.
            if (header_size & 0xFFFu)
                header_size = (header_size + 0xFFFu) & ~0xFFFu;
            header_stack = exe->header.sp_base();
        }
    }
    // Must be settled before the entry point, which falls back to c.load_address.
    if (has_load)
        c.load_address = read_hex32(game, "load_address", "game.load_address");
    else if (detected)
        c.load_address = header_load;
    else
        fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    // Has no failure path: the written value comes first, then the header's, and with no readable
    // header the load address itself.
    if (has_entry)
        c.entry_pc = read_hex32(game, "entry_pc", "game.entry_pc");
    else
        c.entry_pc = detected ? header_pc : c.load_address;
    if (has_size)
        c.text_size = read_hex32(game, "text_size", "game.text_size");
    else if (detected)
        c.text_size = header_size;
    else
        fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    // A header stack value of zero counts as not given, so the GameConfig default remains rather
    // than being overwritten with 0. A missing stack base is not an error.
    if (has_stack)
        c.stack_base = read_hex32(game, "stack_base", "game.stack_base");
    else if (detected && header_stack != 0)
        c.stack_base = header_stack;

    // The list form wins: when 'discs' is present, even as an empty list, 'disc' is ignored. The
    // order of the list is kept in c.discs.
    if (game.contains("discs")) {
        for (const std::string &disc : toml::find<std::vector<std::string>>(game, "discs"))
            c.discs.push_back(resolve_against(r.project_root, disc));
    } else if (game.contains("disc")) {
        c.discs.push_back(resolve_against(r.project_root, read_text(game, "disc")));
    }
    if (game.contains("disc_serials"))
        c.disc_serials = toml::find<std::vector<std::string>>(game, "disc_serials");
    // The separate flag is needed because zero is a possible CRC, so the value alone cannot tell a
    // stated 0 from an absent key.
    if (game.contains("disc_crc")) {
        c.disc_crc = read_hex32(game, "disc_crc", "game.disc_crc");
        c.has_disc_crc = true;
    }
    // Lower-cased on input so that the stored digest has one spelling, however the document writes
    // it.
    if (game.contains("disc_sha1"))
        c.disc_sha1 = ascii_lower(read_text(game, "disc_sha1"));
}

// Reads [netplay]. The keys depend on one another, so the order matters: local_viewport comes
// first because the aspect, renderer and state checks test it, and the width-site checks wait
// until the renderer is known.
void read_netplay(GameReader &r, const toml::value &net)
{
    GameConfig &c = r.config;
    if (net.contains("content_negotiation"))
        c.content_negotiation = read_bool(net, "content_negotiation");
    if (net.contains("require_cue"))
        c.require_cue = read_bool(net, "require_cue");
    if (net.contains("required_tracks"))
        c.required_tracks = read_int32(net, "required_tracks");
    // Paired with a flag, as for the disc CRC, so that a stated value equal to the field's default
    // is still seen as a requirement.
    if (net.contains("required_leadout_lba")) {
        c.required_leadout_lba = read_int32(net, "required_leadout_lba");
        c.has_required_leadout_lba = true;
    }
    if (net.contains("required_disc_fp"))
        c.required_disc_fp = ascii_lower(read_text(net, "required_disc_fp"));
    // The list goes to its own field and is not merged with required_disc_fp, so a document may
    // set either or both.
    if (net.contains("required_disc_fps"))
        for (const std::string &fp : toml::find<std::vector<std::string>>(net, "required_disc_fps"))
            c.required_disc_fps.push_back(ascii_lower(fp));

    // The text is lower-cased before the test, so "Vertical_Split" is accepted. An empty text is
    // accepted too and then counts as unset in the checks below that require local_viewport.
    if (net.contains("local_viewport")) {
        c.local_viewport = ascii_lower(read_text(net, "local_viewport"));
        if (!c.local_viewport.empty() && c.local_viewport != "vertical_split")
            fail("[netplay] local_viewport must be \"vertical_split\", got '{}'", c.local_viewport);
    }
    if (net.contains("local_viewport_aspect")) {
        c.local_viewport_aspect = ascii_lower(read_text(net, "local_viewport_aspect"));
        const std::string &a = c.local_viewport_aspect;
        if (!a.empty() && a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive")
            fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'",
                 a);
        // An empty aspect needs no viewport; a named one does. The test works only because
        // local_viewport has already been read.
        if (!a.empty() && c.local_viewport.empty())
            fail("[netplay] local_viewport_aspect requires local_viewport");
    }
    if (net.contains("local_viewport_width_sites"))
        c.local_viewport_width_sites =
            read_hex_list(net, "local_viewport_width_sites", "netplay.local_viewport_width_sites");
    // Unlike the two keys above, an empty text is refused here, because it matches neither of the
    // two accepted names.
    if (net.contains("local_viewport_renderer")) {
        c.local_viewport_renderer = ascii_lower(read_text(net, "local_viewport_renderer"));
        if (c.local_viewport_renderer != "native_wide" && c.local_viewport_renderer != "projection")
            fail("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                 c.local_viewport_renderer);
        if (c.local_viewport.empty())
            fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    // Runs after the renderer has been read, since the sites are valid with "projection" only. If
    // the document gives no renderer, the GameConfig default is what gets tested.
    if (!c.local_viewport_width_sites.empty()) {
        if (c.local_viewport_renderer != "projection")
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        if (c.local_viewport_width_sites.size() > 16)
            fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        std::set<uint32_t> seen;
        for (uint32_t site : c.local_viewport_width_sites) {
            // The mask covers bits 0 and 1, for word alignment, and bits 23 to 28, which must be
            // clear for main RAM. The segment bits 29 to 31 are not tested: 0x80010004 passes,
            // 0x80010002 fails on alignment, and 0xBFC00000 fails on the high bits.
            if (site & 0x1F800003u)
                fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            // Compared by physical address, so the same word named through two segments, such as
            // 0x80010004 and 0xA0010004, is a duplicate.
            if (!seen.insert(physical(site)).second)
                fail("[netplay] duplicate local_viewport_width_sites address");
        }
    }
    const bool has_state_addr = net.contains("local_viewport_state_addr");
    const bool has_state_values = net.contains("local_viewport_state_values");
    // Differing flags mean that exactly one of the pair was given. After this test has_state_addr
    // stands for both keys, so the block below can read both without asking again.
    if (has_state_addr != has_state_values)
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (has_state_addr) {
        if (c.local_viewport.empty())
            fail("[netplay] local_viewport_state_addr requires local_viewport");
        c.local_viewport_state_addr =
            read_hex32(net, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
        c.local_viewport_state_values =
            read_hex_list(net, "local_viewport_state_values", "netplay.local_viewport_state_values");
        // A present but empty list passes the pairing test above, so it needs its own check; no
        // state could ever match it.
        if (c.local_viewport_state_values.empty())
            fail("[netplay] local_viewport_state_values must not be empty");
    }
}

// Reads [recompiler], which must exist and name a seeds file, and then its patches. It needs
// r.exe_text from read_identity, and read_code_sites relies on the table having been proved
// present here.
void read_recompiler(GameReader &r)
{
    GameConfig &c = r.config;
    if (!r.root.contains("recompiler"))
        fail("{}: missing [recompiler] block", r.path_text);
    const toml::value &rec = toml::find(r.root, "recompiler");
    if (!rec.contains("seeds"))
        fail("{}: [recompiler] missing 'seeds' field", r.path_text);
    c.seeds = resolve_against(r.project_root, read_text(rec, "seeds"));
    if (rec.contains("bios_thunks"))
        c.bios_thunks = resolve_against(r.project_root, read_text(rec, "bios_thunks"));
    if (rec.contains("bios_config"))
        c.bios_config = resolve_against(r.project_root, read_text(rec, "bios_config"));
    // Without the key the output goes to "generated" under the project root, not under the working
    // folder.
    c.out_dir = resolve_against(r.project_root, rec.contains("out_dir") ? read_text(rec, "out_dir") : "generated");
    if (rec.contains("strict"))
        c.strict = read_bool(rec, "strict");
    if (rec.contains("discovery")) {
        c.discovery = read_text(rec, "discovery");
        if (c.discovery != "whole-image" && c.discovery != "reachable")
            fail("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", r.path_text);
    }
    // Only the last path component is handed on: for "iso/GAME.EXE" derive_out_stem receives
    // "GAME.EXE". The text as written is used, which read_identity stored earlier.
    if (rec.contains("out_stem"))
        c.out_stem = read_text(rec, "out_stem");
    else
        c.out_stem = derive_out_stem(std::filesystem::path(r.exe_text).filename().string());

    // Patches are the last part of this function because of this early return; a read of an
    // unrelated key added after it would be skipped for documents without patches.
    if (!rec.contains("patch"))
        return;
    // Ids and addresses are tracked apart, since two patches may clash in either one while
    // differing in the other.
    std::set<std::string> ids;
    std::set<uint32_t> addresses;
    for (const toml::value &entry : toml::find(rec, "patch").as_array()) {
        RecompilerPatch p;
        p.id = read_text(entry, "id");
        p.address = read_hex32(entry, "address", "recompiler.patch.address");
        p.expected = read_hex32(entry, "expected", "recompiler.patch.expected");
        p.replacement = read_hex32(entry, "replacement", "recompiler.patch.replacement");
        if (entry.contains("note"))
            p.note = read_text(entry, "note");
        if (p.id.empty())
            fail("recompiler.patch.id must not be empty");
        // MIPS instructions are four bytes long and word-aligned, so either of the two low bits
        // being set means the address cannot be the start of one.
        if (p.address & 3u)
            fail("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", r.path_text, p.id,
                 p.address);
        if (!ids.insert(p.id).second)
            fail("{}: duplicate [[recompiler.patch]] id '{}'", r.path_text, p.id);
        // Clearing the segment bits makes 0x80010000 and 0xA0010000 the same key, 0x00010000.
        // Otherwise one instruction could be given two replacements under two spellings.
        if (!addresses.insert(physical(p.address)).second)
            fail("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                 r.path_text, physical(p.address));
        // The move comes last because the messages above still use p.id.
        c.patch.push_back(std::move(p));
    }
}

// Reads the code-site lists and the load acceleration table. It must follow read_recompiler,
// because it looks up [recompiler] without asking whether it exists. The [load_accel] part returns
// early, so it has to stay at the end.
void read_code_sites(GameReader &r)
{
    GameConfig &c = r.config;
    if (r.root.contains("video")) {
        const toml::value &video = toml::find(r.root, "video");
        if (video.contains("offer_vulkan"))
            c.offer_vulkan = read_bool(video, "offer_vulkan");
    }
    if (r.root.contains("data_shards")) {
        const toml::value &shards = toml::find(r.root, "data_shards");
        if (shards.contains("funcs"))
            c.data_shards_funcs = read_hex_list(shards, "funcs", "data_shards.funcs");
    }
    const toml::value &rec = toml::find(r.root, "recompiler");
    if (rec.contains("mod_instruction_sites")) {
        for (const std::string &text : toml::find<std::vector<std::string>>(rec, "mod_instruction_sites")) {
            const uint64_t site = parse_hex(text, "recompiler.mod_instruction_sites");
            // parse_hex yields 64 bits, so the upper bound is tested before the narrowing below; a
            // value such as 0x180010000 would otherwise wrap to 0x80010000. The mask then asks for
            // a word-aligned address with bits 23 to 28 clear.
            if (site > 0xBFFFFFFFu || (site & 0x1F800003u) != 0)
                fail("mod instruction site must be aligned main RAM");
            c.mod_instruction_sites.push_back(uint32_t(site));
        }
    }
    if (rec.contains("mod_function_entry_funcs"))
        c.mod_function_entry_funcs =
            read_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    if (rec.contains("hot_funcs"))
        c.hot_funcs = read_hex_list(rec, "hot_funcs", "recompiler.hot_funcs");
    if (rec.contains("load_charge_batch"))
        c.load_charge_batch = read_bool(rec, "load_charge_batch");
    if (rec.contains("load_charge_batch_funcs"))
        c.load_charge_batch_funcs =
            read_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // Needs hot_funcs to have been read already. With batching on and no functions named, the hot
    // functions are used; a list written as empty is treated like an absent one. With batching off
    // the list stays as read.
    if (c.load_charge_batch && c.load_charge_batch_funcs.empty())
        c.load_charge_batch_funcs = c.hot_funcs;

    if (!r.root.contains("load_accel"))
        return;
    const toml::value &accel = toml::find(r.root, "load_accel");
    if (!accel.contains("vsync_query"))
        return;
    const toml::value &q = toml::find(accel, "vsync_query");
    // The number of names here must agree with the array size and with the comparison against 5
    // below, which is what makes the group all-or-nothing.
    static const char *const k_keys[5] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                          "timer1_cache_addr"};
    int present = 0;
    for (const char *key : k_keys)
        present += q.contains(key) ? 1 : 0;
    // None of the five keys means the feature is not configured, which is no error. The
    // event_horizon keys are then not read, even if the table holds them.
    if (present == 0)
        return;
    if (present != 5)
        fail("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr must be set together",
             r.path_text);
    c.vsync_query_func = read_hex32(q, "func", "load_accel.vsync_query.func");
    c.counter_addr = read_hex32(q, "counter_addr", "load_accel.vsync_query.counter_addr");
    c.gpustat_ptr_addr = read_hex32(q, "gpustat_ptr_addr", "load_accel.vsync_query.gpustat_ptr_addr");
    c.timer1_ptr_addr = read_hex32(q, "timer1_ptr_addr", "load_accel.vsync_query.timer1_ptr_addr");
    c.timer1_cache_addr = read_hex32(q, "timer1_cache_addr", "load_accel.vsync_query.timer1_cache_addr");
    // These keys are optional and are reached only once the five addresses above are complete.
    if (q.contains("event_horizon_sites"))
        c.event_horizon_sites =
            read_hex_list(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    if (q.contains("event_horizon_extra_sites"))
        c.event_horizon_extra_sites =
            read_hex_list(q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    if (q.contains("event_horizon_any"))
        c.event_horizon_any = read_bool(q, "event_horizon_any");
}

// Reads the keys that sit directly in [widescreen] and the signed_x_bound entries. The subtables
// are left to read_cull and read_widescreen_extras, which the loader calls afterwards with the
// same table.
void read_widescreen(GameReader &r, const toml::value &ws)
{
    GameConfig &c = r.config;
    const std::string &p = r.path_text;
    // Writes through the reference only when the key exists, so an absent flag keeps its default
    // instead of turning false.
    auto flag = [&](const char *key, bool &out) {
        if (ws.contains(key))
            out = read_bool(ws, key);
    };
    if (ws.contains("sprite_tag_funcs"))
        c.sprite_tag_funcs = read_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    if (ws.contains("sprite_anchor_addr"))
        c.sprite_anchor_addr = read_hex32(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
    // Zero stands for "no anchor address", so a document that writes the address as 0 while naming
    // functions is refused just like one that leaves it out.
    if (!c.sprite_tag_funcs.empty() && c.sprite_anchor_addr == 0)
        fail("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", p);
    flag("hud_sprt_squash", c.hud_sprt_squash);
    flag("auto_ui_squash", c.auto_ui_squash);
    if (ws.contains("auto_ui_anchor")) {
        const std::string anchor = read_text(ws, "auto_ui_anchor");
        if (anchor != "edges" && anchor != "in_place")
            fail("{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"", p, anchor);
        // The two accepted names are reduced to one flag, which is why other spellings must be
        // refused first: they would otherwise read as "edges". The comparison is case-sensitive,
        // unlike the [netplay] choices.
        c.auto_ui_anchor_in_place = anchor == "in_place";
    }
    if (ws.contains("auto_ui_size")) {
        const std::string size = read_text(ws, "auto_ui_size");
        if (size != "original" && size != "proportional")
            fail("{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"", p, size);
        c.auto_ui_size_proportional = size == "proportional";
    }
    flag("full_2d", c.full_2d);
    flag("gte_game_mode", c.gte_game_mode);
    flag("precise_nclip", c.precise_nclip);
    const bool has_gate_addr = ws.contains("gameplay_state_addr");
    // The same both-or-neither rule as for the viewport state in [netplay]: past this line
    // has_gate_addr answers for the values key too.
    if (has_gate_addr != ws.contains("gameplay_state_values"))
        fail("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", p);
    if (has_gate_addr) {
        c.gameplay_state_addr = read_hex32(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
        c.gameplay_state_values = read_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values");
        if (c.gameplay_state_values.empty())
            fail("{}: [widescreen] gameplay_state_values must not be empty", p);
    }
    flag("native_wide", c.native_wide);
    flag("nw_hud_corners", c.nw_hud_corners);
    const bool has_lo = ws.contains("nw_left_hud_packet_lo");
    if (has_lo != ws.contains("nw_left_hud_packet_hi"))
        fail("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", p);
    if (has_lo) {
        c.nw_left_hud_packet_lo = read_hex32(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
        c.nw_left_hud_packet_hi = read_hex32(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
        // Equal bounds are refused along with reversed ones, so the high bound always lies above
        // the low one when the pair is set.
        if (c.nw_left_hud_packet_lo >= c.nw_left_hud_packet_hi)
            fail("{}: [widescreen] nw_left_hud_packet range is empty or reversed", p);
    }
    flag("nw_backdrop", c.nw_backdrop);
    flag("clear_reveal", c.clear_reveal);
    flag("nw_flat_backdrop", c.nw_flat_backdrop);
    flag("nw_phase_backdrop", c.nw_phase_backdrop);
    flag("nw_textured_edges", c.nw_textured_edges);
    if (ws.contains("nw_textured_edge_scale")) {
        c.nw_textured_edge_scale = read_int32(ws, "nw_textured_edge_scale");
        const int32_t s = c.nw_textured_edge_scale;
        // Zero is a special value allowed outside the range: 0, 100 and 400 pass, while 99 and 401
        // fail.
        if (s != 0 && (s < 100 || s > 400))
            fail("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", p);
    }
    flag("nw_full_mirror", c.nw_full_mirror);
    if (ws.contains("signed_x_bound")) {
        std::set<uint32_t> seen;
        for (const toml::value &entry : toml::find(ws, "signed_x_bound").as_array()) {
            WidescreenSignedBoundSite site;
            site.address = read_hex32(entry, "address", "widescreen.signed_x_bound.address");
            site.expected = read_hex32(entry, "expected", "widescreen.signed_x_bound.expected");
            // The expected word is decoded so that a site must name an instruction that loads a
            // constant. For example 0x24020140 has opcode 9 (ADDIU), rs 0, rt 2 and immediate
            // 0x140, so it puts 320 into register 2 and passes the three field checks.
            const uint32_t op = insn_op(site.expected);
            if (op == 9 || op == 13) {
                // With rs as $zero the result is the immediate alone. Any other source would make
                // it a sum or a bitwise OR with a value unknown at this point.
                if (insn_rs(site.expected) != 0)
                    fail("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", p);
                if (insn_rt(site.expected) == 0)
                    fail("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", p);
                if (insn_imm(site.expected) == 0)
                    fail("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen "
                         "edge",
                         p);
            } else if (op != 15) {
                fail("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", p);
            }
            if (!seen.insert(physical(site.address)).second)
                fail("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", p, site.address);
            c.signed_x_bound_sites.push_back(site);
        }
    }
    flag("offer", c.offer);
    flag("offer_ultrawide", c.offer_ultrawide);
    flag("adaptive_view", c.adaptive_view);
}

// SLT and SLTU share opcode 0 with the other register-form instructions, so the function field (42
// or 43) has to be tested as well. The shift field is not looked at.
bool is_slt_or_sltu(uint32_t w) { return insn_op(w) == 0 && (insn_funct(w) == 42 || insn_funct(w) == 43); }

// Reads the aspect cone: the registers and queues shared by the whole cone, then the compare
// sites. The registers of the table serve as defaults for the sites, so they are read and
// range-checked before the site loop.
void read_aspect_cone(GameReader &r, const toml::value &ac)
{
    GameConfig &c = r.config;
    const std::string &p = r.path_text;
    WidescreenAspectCone &cone = c.aspect_cone;
    cone.forward_addr = read_hex32(ac, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
    const int32_t type_offset = read_int32(ac, "object_type_offset");
    // The order object, x, z, y is relied on twice: when the cone's fields are filled by index,
    // and in the site loop, where reg_keys and reg_fields use the same order.
    const int32_t regs[4] = {read_int32(ac, "object_reg"), read_int32(ac, "x_reg"), read_int32(ac, "z_reg"),
                             read_int32(ac, "y_reg")};
    // Read as 64-bit values and narrowed only after the range test, so a large number in the
    // document is refused and not wrapped into range.
    const int64_t hysteresis = toml::find_or<int64_t>(ac, "hysteresis_pixels", 0);
    const int64_t reserve = toml::find_or<int64_t>(ac, "queue_reserve", 0);
    if (type_offset < 0 || type_offset > 65535)
        fail("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", p);
    for (int32_t reg : regs)
        if (reg < 0 || reg > 31)
            fail("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", p);
    if (hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256)
        fail("{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]", p);
    if (cone.forward_addr & 1u)
        fail("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", p);
    // The conversions to unsigned come after the range checks, so a negative input has already
    // been refused and cannot turn into a large index.
    cone.object_type_offset = uint32_t(type_offset);
    cone.object_reg = uint32_t(regs[0]);
    cone.x_reg = uint32_t(regs[1]);
    cone.z_reg = uint32_t(regs[2]);
    cone.y_reg = uint32_t(regs[3]);
    cone.hysteresis_pixels = uint32_t(hysteresis);
    cone.queue_reserve = uint32_t(reserve);

    // Called for each of the three lists before it is indexed. A shorter list would be read past
    // its end by the loops over 0 to 2, and a longer one would lose values silently.
    const auto three = [&](size_t n, const char *key) {
        if (n != 3)
            fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", p, key);
    };
    const auto counts = toml::find<std::vector<std::string>>(ac, "queue_count_addrs");
    three(counts.size(), "queue_count_addrs");
    for (size_t i = 0; i < 3; ++i)
        cone.queue_count_addrs[i] = uint32_t(parse_hex(counts[i], "widescreen.cull.aspect_cone.queue_count_addrs"));
    const auto capacities = toml::find<std::vector<int64_t>>(ac, "queue_capacities");
    three(capacities.size(), "queue_capacities");
    for (int64_t capacity : capacities)
        if (int32_t(capacity) < 0)
            fail("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", p, "queue_capacities");
    const auto masks = toml::find<std::vector<std::string>>(ac, "queue_type_masks");
    three(masks.size(), "queue_type_masks");
    for (size_t i = 0; i < 3; ++i)
        cone.queue_type_masks[i] = uint32_t(parse_hex(masks[i], "widescreen.cull.aspect_cone.queue_type_masks"));
    // Runs after the three lists are complete, because the mask test compares entries of different
    // queues.
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t capacity = uint32_t(int32_t(capacities[i]));
        if (cone.queue_count_addrs[i] & 1u)
            fail("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", p);
        if (capacity < 1 || capacity > 32767)
            fail("{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", p);
        // Keeps capacity minus reserve at 1 or more: with a reserve of 8, a capacity of 9 passes
        // and 8 fails.
        if (capacity <= cone.queue_reserve)
            fail("{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity", p);
        cone.queue_capacities[i] = capacity;
        const uint32_t *m = cone.queue_type_masks.data();
        // Each mask is tested against the ones before it, so no type bit belongs to two queues.
        // Masks 1, 2 and 4 pass; with 1, 2 and 3 the last step computes 3 & (1 | 2) = 3 and fails.
        // A mask of zero overlaps nothing.
        if ((i == 1 && (m[0] & m[1])) || (i == 2 && (m[2] & (m[0] | m[1]))))
            fail("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", p);
    }

    // The contains test must come first, since looking up a missing key throws the library's error
    // instead of this message.
    if (!ac.contains("sites") || toml::find(ac, "sites").as_array().empty())
        fail("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", p);
    std::set<uint32_t> seen;
    for (const toml::value &entry : toml::find(ac, "sites").as_array()) {
        WidescreenAspectConeSite site;
        site.address = read_hex32(entry, "address", "widescreen.cull.aspect_cone.sites.address");
        site.expected = read_hex32(entry, "expected", "widescreen.cull.aspect_cone.sites.expected");
        const bool slti = insn_op(site.expected) == 10;
        // The mask takes in the shift field as well as the function field, so this is stricter
        // than is_slt_or_sltu: the shift bits must be zero, and SLTU is refused because the
        // compare has to be signed.
        const bool slt = insn_op(site.expected) == 0 && (site.expected & 0x7FFu) == 42;
        if (!slti && !slt)
            fail("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", p);
        // An SLTI carries its own threshold: 0x28420155 gives 0x155, or 341. An SLT compares two
        // registers, so it starts at 0, which the range check refuses unless cosine_threshold
        // supplies a value.
        int64_t threshold = slti ? int64_t(insn_imm(site.expected)) : 0;
        if (entry.contains("cosine_threshold") && toml::find(entry, "cosine_threshold").is_integer())
            threshold = read_int(entry, "cosine_threshold");
        // The immediate was taken without sign extension, so a negative one such as 0xFF00 reads
        // as 65280 and fails here unless the entry gives its own threshold.
        if (threshold < 1 || threshold > 1023)
            fail("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required "
                 "for SLT)",
                 p);
        site.cosine_threshold = uint32_t(threshold);
        // Names and destinations are parallel arrays, in the order of regs above. The pointers aim
        // into the local site, which is copied into the list only after the loop has filled it.
        const char *const reg_keys[4] = {"object_reg", "x_reg", "z_reg", "y_reg"};
        int32_t *const reg_fields[4] = {&site.object_reg, &site.x_reg, &site.z_reg, &site.y_reg};
        for (int i = 0; i < 4; ++i) {
            // A site may override any of the four registers; the others come from the table. With
            // an x_reg of 4 in the table and 6 in the entry, this site uses 6 and the next one is
            // back at 4.
            const int64_t reg = entry.contains(reg_keys[i]) ? read_int(entry, reg_keys[i]) : int64_t(regs[i]);
            if (reg < 0 || reg > 31)
                fail("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", p, reg_keys[i]);
            *reg_fields[i] = int32_t(reg);
        }
        site.queue_guard = toml::find_or<bool>(entry, "queue_guard", true);
        if (site.address & 3u)
            fail("{}: aspect-cone address 0x{:08X} is not instruction-aligned", p, site.address);
        if (!seen.insert(physical(site.address)).second)
            fail("{}: duplicate aspect-cone address 0x{:08X}", p, site.address);
        c.aspect_cone_sites.push_back(site);
    }
}

// Reads [widescreen.cull]: plain address lists first, then the entry tables that also check the
// expected instruction word, then the limits and switches. The entry tables each keep their own
// set of seen addresses, so one address may appear in two different tables.
void read_cull(GameReader &r, const toml::value &cull)
{
    GameConfig &c = r.config;
    const std::string &p = r.path_text;
    // Ties each key to the field that receives it. A new plain list needs just a row here; the
    // pointers lead into r.config, so the loop below writes straight to the result.
    const std::pair<const char *, std::vector<uint32_t> *> lists[] = {
        {"bias_sites", &c.bias_sites},
        {"bias_lower_sites", &c.bias_lower_sites},
        {"range_sites", &c.range_sites},
        {"a1_sites", &c.a1_sites},
        {"screen_x_sites", &c.screen_x_sites},
        {"slti_sites", &c.slti_sites},
        {"slti_lower_sites", &c.slti_lower_sites},
        {"bltz_sites", &c.bltz_sites},
        {"negsub_sites", &c.negsub_sites},
        {"vxrange_sites", &c.vxrange_sites},
        {"depth_sites", &c.depth_sites},
        {"plane_nx_sites", &c.plane_nx_sites},
        {"xclip_load_sites", &c.xclip_load_sites},
        {"nclip_keep_sites", &c.nclip_keep_sites},
        {"nclip_exact_sites", &c.nclip_exact_sites},
        {"branch_keep_sites", &c.branch_keep_sites},
        {"bgez_sites", &c.bgez_sites},
        {"clip_edge_x_load_sites", &c.clip_edge_x_load_sites},
    };
    for (const auto &[key, list] : lists)
        if (cull.contains(key))
            *list = read_hex_list(cull, key, field_name("widescreen.cull", key));
    if (cull.contains("clip_edge_width")) {
        const int64_t width = read_int(cull, "clip_edge_width");
        // Tested on the 64-bit value, before the conversion to unsigned could hide a negative
        // number.
        if (width < 1 || width > 1024)
            fail("{}: [widescreen.cull] clip_edge_width must be 1..1024", p);
        c.clip_edge_width = uint32_t(width);
    }
    if (cull.contains("masked_reject")) {
        std::set<uint32_t> seen;
        for (const toml::value &entry : toml::find(cull, "masked_reject").as_array()) {
            WidescreenMaskedRejectSite site;
            site.address = read_hex32(entry, "address", "widescreen.cull.masked_reject.address");
            site.expected = read_hex32(entry, "expected", "widescreen.cull.masked_reject.expected");
            site.reject_mask = read_hex32(entry, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
            const uint32_t w = site.expected;
            // Opcode 5 is BNE. With rt as $zero and a real register in rs, the branch asks whether
            // one register is non-zero: 0x14400003 has rs 2 and rt 0 and passes. An rs of $zero
            // would compare zero with itself and never branch, and an empty mask would select no
            // bits.
            if (insn_op(w) != 5 || insn_rt(w) != 0 || insn_rs(w) == 0 || (site.address & 3u) || !site.reject_mask)
                fail("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
            if (!seen.insert(physical(site.address)).second)
                fail("duplicate masked_reject address");
            c.masked_reject_sites.push_back(site);
            // Tested after the append, so 256 entries are accepted and the 257th fails.
            if (c.masked_reject_sites.size() > 256)
                fail("masked_reject supports at most 256 sites");
        }
    }
    if (cull.contains("keep")) {
        std::set<uint32_t> seen;
        for (const toml::value &entry : toml::find(cull, "keep").as_array()) {
            WidescreenCullKeepSite site;
            site.address = read_hex32(entry, "address", "widescreen.cull.keep.address");
            site.expected = read_hex32(entry, "expected", "widescreen.cull.keep.expected");
            site.result = read_int32(entry, "result");
            const uint32_t op = insn_op(site.expected);
            // Accepts the immediate forms by opcode (10 for SLTI, 11 for SLTIU) and the register
            // forms by function field. These instructions write 0 or 1, which is why the
            // replacement result below is held to those two values.
            if (op != 10 && op != 11 && !is_slt_or_sltu(site.expected))
                fail("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", p);
            if (site.result != 0 && site.result != 1)
                fail("{}: [[widescreen.cull.keep]] result must be 0 or 1", p);
            if (!seen.insert(physical(site.address)).second)
                fail("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", p, site.address);
            c.keep_sites.push_back(site);
        }
    }
    if (cull.contains("scale")) {
        std::set<uint32_t> seen;
        for (const toml::value &entry : toml::find(cull, "scale").as_array()) {
            WidescreenCullScaleSite site;
            site.address = read_hex32(entry, "address", "widescreen.cull.scale.address");
            site.expected = read_hex32(entry, "expected", "widescreen.cull.scale.expected");
            const std::string operand = read_text(entry, "operand");
            if (operand != "rs" && operand != "rt")
                fail("{}: [[widescreen.cull.scale]] operand must be rs or rt", p);
            // Stored as a number: 0 for rs and 1 for rt. The text has been checked above, so
            // "anything else" can only mean rs.
            site.operand = operand == "rt" ? 1 : 0;
            site.half_extent = read_int32(entry, "half_extent");
            if (site.half_extent < 1 || site.half_extent > 1024)
                fail("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", p);
            // Only the register forms are accepted, unlike in the keep table, because the entry
            // names one of two register operands and an immediate compare does not have two.
            if (!is_slt_or_sltu(site.expected))
                fail("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", p);
            if (!seen.insert(physical(site.address)).second)
                fail("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", p, site.address);
            c.scale_sites.push_back(site);
        }
    }
    if (cull.contains("angle")) {
        std::set<uint32_t> seen;
        for (const toml::value &entry : toml::find(cull, "angle").as_array()) {
            WidescreenAngleSite site;
            site.address = read_hex32(entry, "address", "widescreen.cull.angle.address");
            site.expected = read_hex32(entry, "expected", "widescreen.cull.angle.expected");
            const uint32_t op = insn_op(site.expected), imm = insn_imm(site.expected);
            // Asks for an instruction that loads a small constant: 0x20020100 is ADDI (opcode 8)
            // with rs 0 and immediate 256, so it passes. The upper limit of 1023 also shuts out
            // negative immediates, which read as 0x8000 or more.
            if ((op != 8 && op != 9) || insn_rs(site.expected) != 0 || imm < 1 || imm > 1023)
                fail("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", p);
            if (site.address & 3u)
                fail("{}: cull-angle address 0x{:08X} is not instruction-aligned", p, site.address);
            if (!seen.insert(physical(site.address)).second)
                fail("{}: duplicate cull-angle address 0x{:08X}", p, site.address);
            c.angle_sites.push_back(site);
        }
    }
    if (cull.contains("aspect_cone"))
        read_aspect_cone(r, toml::find(cull, "aspect_cone"));
    if (cull.contains("guard_pixels")) {
        c.guard_pixels = read_int32(cull, "guard_pixels");
        if (c.guard_pixels < 0 || c.guard_pixels > 256)
            fail("{}: [widescreen.cull] guard_pixels must be in [0, 256]", p);
    }
    if (cull.contains("activation_guard_pixels")) {
        c.activation_guard_pixels = read_int32(cull, "activation_guard_pixels");
        if (c.activation_guard_pixels < 0 || c.activation_guard_pixels > 256)
            fail("{}: [widescreen.cull] activation_guard_pixels must be in [0, 256]", p);
    }
    if (cull.contains("screen_w_imms"))
        c.screen_w_imms = read_hex_list(cull, "screen_w_imms", "widescreen.cull.screen_w_imms");
    if (cull.contains("screen_h_imms"))
        c.screen_h_imms = read_hex_list(cull, "screen_h_imms", "widescreen.cull.screen_h_imms");
    if (cull.contains("auto_screen_x"))
        c.auto_screen_x = read_bool(cull, "auto_screen_x");
    if (cull.contains("auto_backdrop"))
        c.auto_backdrop = read_bool(cull, "auto_backdrop");
}

// Reads [widescreen.bg2d] through two tables, one for hexadecimal texts and one for TOML integers.
// A key must sit in the table that matches how the document writes it, since the typed readers
// refuse the other form.
void read_bg2d(GameReader &r, const toml::value &bg)
{
    WidescreenBg2d &b = r.config.bg2d;
    const std::pair<const char *, uint32_t *> hex_keys[] = {
        {"count_site", &b.count_site},
        {"startcol_site", &b.startcol_site},
        {"startx_site", &b.startx_site},
        {"stream_left_site", &b.stream_left_site},
        {"stream_right_site", &b.stream_right_site},
        {"bufbase_site", &b.bufbase_site},
        {"cap_site", &b.cap_site},
        {"layer_base", &b.layer_base},
        {"ring_base", &b.ring_base},
        {"map_size_addr", &b.map_size_addr},
        {"layer_stride_addr", &b.layer_stride_addr},
    };
    for (const auto &[key, field] : hex_keys)
        if (bg.contains(key))
            *field = read_hex32(bg, key, field_name("widescreen.bg2d", key));
    const std::pair<const char *, uint32_t *> int_keys[] = {
        {"ring_cols", &b.ring_cols},
        {"layer_count", &b.layer_count},
        {"layer_struct_stride", &b.layer_struct_stride},
        {"packet_cap", &b.packet_cap},
    };
    for (const auto &[key, field] : int_keys)
        if (bg.contains(key)) {
            const int64_t value = read_int(bg, key);
            // The bounds are tested in 64 bits, so 4294967296 is refused rather than narrowed to
            // 0, and a written zero is refused as well.
            if (value < 1 || value > 0xFFFFFFFFll)
                fail("widescreen.bg2d.{} must be a positive 32-bit integer", key);
            *field = uint32_t(value);
        }
    // A power of two shares no bits with the number below it: 64 & 63 is 0, while 48 & 47 is 32
    // and fails. The test also runs on the default when the key is absent, and a zero there passes
    // it.
    if (b.ring_cols & (b.ring_cols - 1u))
        fail("widescreen.bg2d.ring_cols must be a power of two");
    if (bg.contains("init_func"))
        b.init_func = read_hex32(bg, "init_func", "widescreen.bg2d.init_func");
}

// Handles the optional subtables bg2d, backdrop and dome. They do not depend on one another, and
// an absent one leaves its fields at their defaults.
void read_widescreen_extras(GameReader &r, const toml::value &ws)
{
    GameConfig &c = r.config;
    if (ws.contains("bg2d"))
        read_bg2d(r, toml::find(ws, "bg2d"));
    if (ws.contains("backdrop")) {
        const toml::value &backdrop = toml::find(ws, "backdrop");
        if (backdrop.contains("x_sites"))
            c.backdrop_x_sites = read_hex_list(backdrop, "x_sites", "widescreen.backdrop.x_sites");
        if (backdrop.contains("unsquash_funcs"))
            c.unsquash_funcs = read_hex_list(backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    if (ws.contains("dome")) {
        const toml::value &dome = toml::find(ws, "dome");
        if (dome.contains("call_sites"))
            c.dome_call_sites = read_hex_list(dome, "call_sites", "widescreen.dome.call_sites");
    }
}

} // namespace

// Takes the document and path instead of a GameReader, so it can be used without a full game load.
// The path serves for messages only. It returns the sites in document order and throws on the
// first bad entry.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value &root,
                                                              const std::filesystem::path &file_path)
{
    std::vector<DrawDistanceClampSite> sites;
    // A document without the table, or with the table but no clamp entries, is valid and gives an
    // empty list.
    if (!root.contains("draw_distance"))
        return sites;
    const toml::value &table = toml::find(root, "draw_distance");
    if (!table.contains("clamp"))
        return sites;
    const std::string p = file_path.string();
    std::set<uint32_t> seen;
    for (const toml::value &entry : toml::find(table, "clamp").as_array()) {
        DrawDistanceClampSite site;
        site.address = read_hex32(entry, "address", "draw_distance.clamp.address");
        site.expected = read_hex32(entry, "expected", "draw_distance.clamp.expected");
        // Both numbers are read in 64 bits, so the range checks see what was written; the
        // narrowing to 32 bits waits until they have passed.
        const int64_t reg = read_int(entry, "reg");
        const int64_t max = read_int(entry, "max");
        if (site.address & 3u)
            fail("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", p, site.address);
        if (!seen.insert(physical(site.address)).second)
            fail("{}: duplicate draw-distance clamp address 0x{:08X}", p, site.address);
        // Register 0 is left out, unlike in the aspect cone's range, because it is hard-wired to
        // zero on MIPS and clamping it would have no effect.
        if (reg < 1 || reg > 31)
            fail("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", p, site.address);
        if (max < INT32_MIN || max > INT32_MAX)
            fail("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", p, site.address);
        site.reg = int32_t(reg);
        site.max = int32_t(max);
        // Comes after site.reg is set, since the helper needs the checked register number. It ties
        // the entry to its instruction: a word that does not read that register is refused, so a
        // mistyped register or address data is caught at load.
        if (!draw_distance_clamp_reads(site.expected, site.reg))
            fail("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}",
                 p, site.address, site.expected, site.reg);
        sites.push_back(site);
    }
    return sites;
}

// Loads one game config from start to finish: fix the path, find the project root, parse, run the
// readers in order, and hand the record out. A fault in a reader throws, so a caller never
// receives a half-filled record.
GameConfig load_game_config(const std::filesystem::path &config_path)
{
    GameReader r;
    r.path = config_path.has_root_directory() ? config_path : std::filesystem::absolute(config_path);
    r.path_text = r.path.string();
    std::error_code ec;
    // The error_code form keeps status from throwing. Only a file known to be missing is reported
    // here; other trouble, such as a folder that cannot be read, is left for the parse to meet.
    if (std::filesystem::status(r.path, ec).type() == std::filesystem::file_type::not_found)
        fail("game config not found: {}", r.path_text);
    r.project_root = find_project_root(r.path);
    file_replace_remove_stale(r.path_text.c_str());  // what a killed edit left beside the file
    try {
        r.root = toml_file::parse(r.path);
    } catch (const toml::syntax_error &e) {
        // Adds the path to the library's message. Only syntax errors are reworded; other
        // exceptions from the parse pass through as they are.
        fail("TOML syntax error in {}: {}", r.path_text, e.what());
    }
    r.config.config_path = r.path;
    r.config.project_root = r.project_root;

    // [game] wins when both tables exist, and [program] is then ignored. The messages in
    // read_identity say [game] for either one.
    const char *identity = r.root.contains("game") ? "game" : r.root.contains("program") ? "program" : nullptr;
    if (!identity)
        fail("{}: missing [game] (or [program]) block", r.path_text);
    read_identity(r, toml::find(r.root, identity));
    if (r.root.contains("netplay"))
        read_netplay(r, toml::find(r.root, "netplay"));
    // The order is fixed: read_recompiler uses the exe text stored by read_identity, and
    // read_code_sites needs the [recompiler] table whose presence this call checks.
    read_recompiler(r);
    read_code_sites(r);
    if (r.root.contains("widescreen")) {
        const toml::value &ws = toml::find(r.root, "widescreen");
        read_widescreen(r, ws);
        // Cull settings are reached only through [widescreen], so a document without that table
        // keeps the defaults for them and for the extras.
        if (ws.contains("cull"))
            read_cull(r, toml::find(ws, "cull"));
        read_widescreen_extras(r, ws);
    }
    r.config.runtime = parse_runtime_block(r.root, r.project_root);
    r.config.draw_distance_clamps = parse_draw_distance_clamps(r.root, r.path);
    // config is a member of a local, not a local itself, so a plain return would copy it; the move
    // hands over its vectors and strings. r must not be used after this.
    return std::move(r.config);
}

} // namespace KorvalithV4
