// config/config_loader.h — game.toml, settings.toml and game_options.toml readers and writers, the value
// parsers they share, and the digest of the configuration that shapes generated overlay code.
//
// game.toml is read strictly: a fault throws std::runtime_error (or the TOML library's own error) and no
// record is returned. settings.toml is read forgivingly: a bad key keeps its default. Nothing here depends on
// the running machine; `main` hands the values on to the subsystems through their setters.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Internal-resolution presets shared by the game.toml and settings.toml readers and the settings writer.
struct PsxIrPreset {
    const char *key;   // lower case
    const char *label; // display name
    int32_t lines;     // 1 native, -1 match the display, else a line count
};
inline constexpr size_t k_psx_ir_preset_count = 8;
extern const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count];

// A preset key (ASCII case folded) or a plain decimal line count 2..8640. Stores nothing on failure.
bool psx_ir_parse(const char *text, int32_t *out_lines);

namespace KorvalithV4 {

inline constexpr int k_pad_mode_analog = 1;
inline constexpr int k_pad_mode_digital = 2;

// ---------------------------------------------------------------------------------------------------------
// Runtime tables of game.toml: [localization], [runtime], [quavrel_timing], [timing], [video], [audio],
// [controller].
struct RuntimeConfig {
    struct LanguageOption {
        std::string code;  // never empty
        std::string label; // the code when the entry gives none
    };
    struct WarmCdRoute {
        int32_t arm_lba = 0;                // sector whose read arms the route
        std::vector<int32_t> lbas;          // 1..64 sectors
        uint32_t instant_max_per_frame = 32; // 1..4096
    };
    struct GuestCycleScaleGatePred {
        uint32_t addr = 0; // main RAM, aligned to size
        uint32_t size = 4; // 1, 2 or 4
        uint32_t mask = 0xFFFFFFFFu;
        uint32_t value = 0;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller; // "digital" or "dualshock"
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd; // kept exactly as written; never handed to a shell
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    bool has_quavrel_timing = false;
    std::string quavrel_timing_mode = "stock";
    int32_t quavrel_timing_extra_early = 0;
    int32_t quavrel_timing_extra_late = 0;
    uint32_t supersampling = 1;
    uint32_t depth24_trailing_margin = 8;
    int32_t internal_resolution = 0; // 0 = not given
    bool dynamic_resolution = false;
    int32_t dynamic_resolution_min = 720;
    uint32_t resolution_reference_lines = 240;
    uint32_t window_width = 0; // 0 = not given
    bool antialiasing = true;
    int32_t texture_filtering = 0; // 0 nearest, 1 bilinear
    int32_t fmv_filter = 0;        // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    int32_t renderer = 1;          // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool pgxp_position_fallback = true;
    bool pgxp_preserve_projection = false;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    uint32_t guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    std::vector<GuestCycleScaleGatePred> guest_cycle_scale_gate;
    bool present_thread = false;
    bool low_latency_input = true;
    int32_t vsync = 1; // 1 on, 0 off, -1 adaptive
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0; // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    uint32_t fmv_skip_no_xa_hold = 4;
    int32_t aspect_ratio_w = 4;
    int32_t aspect_ratio_h = 3;
    uint32_t buffer_ms = 180;
    bool spu_hq = false;
    bool has_pad_mode = false;
    int32_t p1_mode = k_pad_mode_analog;
    int32_t p2_mode = k_pad_mode_analog;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    uint32_t deadzone = 0;
    bool has_multitap_port = false;
    uint32_t multitap_port = 1;
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_multitap = false;
    bool multitap = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    uint32_t anti_deadzone = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Per-title site records of game.toml. Addresses keep the segment bits as written.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0; // LUI, or ADDIU/ORI rt,$zero,imm
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0; // SLTI, SLTIU, SLT or SLTU
    int32_t result = 0;    // 0 or 1
};

struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;   // SLT or SLTU
    int32_t operand = 0;     // 0 rs, 1 rt
    int32_t half_extent = 0; // 1..1024
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0; // ADDI/ADDIU rt,$zero,imm with imm 1..1023
};

struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0; // BNE rs,$zero
    uint32_t reject_mask = 0;
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0; // SLTI or SLT
    uint32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

struct WidescreenAspectCone {
    uint32_t forward_addr = 0;
    uint32_t object_type_offset = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    uint32_t hysteresis_pixels = 0;
    uint32_t queue_reserve = 0;
    std::array<uint32_t, 3> queue_count_addrs{};
    std::array<uint32_t, 3> queue_capacities{};
    std::array<uint32_t, 3> queue_type_masks{};
};

// The defaults are this title's own guest addresses and sizes.
struct WidescreenBg2d {
    uint32_t count_site = 0;
    uint32_t startcol_site = 0;
    uint32_t startx_site = 0;
    uint32_t stream_left_site = 0;
    uint32_t stream_right_site = 0;
    uint32_t bufbase_site = 0;
    uint32_t cap_site = 0;
    uint32_t layer_base = 0x800971F8u;
    uint32_t ring_base = 0x800A21B8u;
    uint32_t map_size_addr = 0x800CD338u;
    uint32_t layer_stride_addr = 0x8008EC10u;
    uint32_t ring_cols = 64;
    uint32_t layer_count = 3;
    uint32_t layer_struct_stride = 84;
    uint32_t init_func = 0;
    uint32_t packet_cap = 1000;
};

struct DrawDistanceClampSite {
    uint32_t address = 0;
    uint32_t expected = 0; // an ALU instruction that reads reg
    int32_t reg = 0;       // 1..31
    int32_t max = 0;
};

// ---------------------------------------------------------------------------------------------------------
// game.toml as a whole.
struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    // identity ([game], or [program] without one)
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0x801FFFF0u;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    // [netplay]
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool has_required_leadout_lba = false;
    int32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    std::vector<std::string> required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool content_negotiation = false;
    // [recompiler]
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patch;
    RuntimeConfig runtime;
    // [widescreen]
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    bool auto_ui_anchor_in_place = false;
    bool auto_ui_size_proportional = false;
    // code-site lists
    std::vector<uint32_t> data_shards_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t counter_addr = 0;
    uint32_t gpustat_ptr_addr = 0;
    uint32_t timer1_ptr_addr = 0;
    uint32_t timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;
    // [widescreen.cull]
    std::vector<uint32_t> bias_sites;
    std::vector<uint32_t> bias_lower_sites;
    std::vector<uint32_t> range_sites;
    std::vector<uint32_t> a1_sites;
    std::vector<uint32_t> screen_x_sites;
    std::vector<uint32_t> slti_sites;
    std::vector<uint32_t> slti_lower_sites;
    std::vector<uint32_t> bltz_sites;
    std::vector<uint32_t> negsub_sites;
    std::vector<uint32_t> vxrange_sites;
    std::vector<uint32_t> depth_sites;
    std::vector<uint32_t> plane_nx_sites;
    std::vector<uint32_t> xclip_load_sites;
    std::vector<uint32_t> nclip_keep_sites;
    std::vector<uint32_t> nclip_exact_sites;
    std::vector<uint32_t> branch_keep_sites;
    std::vector<WidescreenCullKeepSite> keep_sites;
    std::vector<WidescreenCullScaleSite> scale_sites;
    std::vector<WidescreenAngleSite> angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    WidescreenAspectCone aspect_cone;
    int32_t guard_pixels = 0;
    int32_t activation_guard_pixels = 0;
    std::vector<uint32_t> screen_w_imms{320, 321};
    std::vector<uint32_t> screen_h_imms{224, 241};
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
    bool offer = true;
    bool offer_vulkan = false;
    bool adaptive_view = false;
    bool offer_ultrawide = false;
    WidescreenBg2d bg2d;
    std::vector<uint32_t> bgez_sites;
    std::vector<uint32_t> clip_edge_x_load_sites;
    uint32_t clip_edge_width = 0; // 0 = not given
    std::vector<WidescreenMaskedRejectSite> masked_reject_sites;
    std::vector<DrawDistanceClampSite> draw_distance_clamps;
};

// Reads game.toml (a relative path is taken against the working folder). Throws on the first fault.
GameConfig load_game_config(const std::filesystem::path &config_path);

// Hexadecimal text (with or without "0x") to a number; the whole text must be a number. `field` names the
// key in the error text.
uint64_t parse_hex(const std::string &text, const std::string &field);

// The folder relative paths of a configuration file resolve against: the nearest of the file's folder and
// the seven above it that holds ".git", ".gitignore" or "CMakeLists.txt", else the file's folder.
std::filesystem::path find_project_root(const std::filesystem::path &file);

// "GAME.EXE" -> "GAME", "game.bin" -> "game": one ".bin" or ".exe" ending (any case) removed.
std::string derive_out_stem(const std::string &name);

// Whether an ALU instruction word reads general register `reg` (1..31).
bool draw_distance_clamp_reads(uint32_t instruction, int32_t reg);

// "W:H" with both terms 1..99, from 4:3 to 32:9. Stores nothing on failure; never throws.
bool parse_aspect_ratio(const std::string &text, int32_t &width, int32_t &height);

// "analog" 1, "digital" 2 (any case), else the fallback; "hybrid" throws.
int32_t pad_mode_from_string(const std::string &text, int32_t fallback);

// ---------------------------------------------------------------------------------------------------------
// settings.toml. Every value has a was-set flag; only flagged values override game.toml.
struct UserSettings {
    static constexpr int k_pad_count = 5;

    bool parse_failed = false; // the file exists but is not valid TOML; everything else is at its defaults

    // [video]
    bool has_renderer = false;
    int32_t renderer = 1;
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_internal_resolution = false;
    int32_t internal_resolution = 0;
    bool has_dynamic_resolution = false;
    bool dynamic_resolution = false;
    bool has_dynamic_resolution_min = false;
    int32_t dynamic_resolution_min = 720;
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_antialiasing = false;
    bool antialiasing = true;
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0;
    bool has_fmv_filter = false;
    int32_t fmv_filter = 0;
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    int32_t crt_filter = 0;
    bool has_scanlines = false;
    bool scanlines = false;
    bool has_scanline_strength = false;
    double scanline_strength = 0.5;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false; // read, never written back
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0; // 0 windowed, 1 desktop fullscreen, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    int32_t vsync = 1;
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    bool has_aspect_ratio = false;
    int32_t aspect_ratio_w = 4;
    int32_t aspect_ratio_h = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind = false;
    bool rewind = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50;
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15;
    // [audio]
    bool has_frequency = false;
    int32_t frequency = 44100;
    bool has_spu_hq = false;
    bool spu_hq = false;
    // [hotkeys]: 0 none, 1..26 a button, 100..111 a stick direction, 1000 + a button mask
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_toggle_pad = false;
    int32_t fast_forward_toggle_pad = 0;
    // [launcher]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    // [netplay]
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    // [bios], [disc]
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1;
    // [memcard]
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    // [controller], pads 1..5 at indexes 0..4
    std::array<bool, k_pad_count> has_pad_device{};
    std::array<std::string, k_pad_count> pad_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, k_pad_count> has_pad_mode{};
    std::array<int32_t, k_pad_count> pad_mode{1, 1, 1, 1, 1};
    std::array<bool, k_pad_count> has_pad_deadzone{};
    std::array<int32_t, k_pad_count> pad_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_deadzone = false;
    int32_t deadzone = 3277;
    // [localization]
    bool has_language = false;
    std::string language = "en";
    // [quavrel_timing]
    bool has_quavrel_timing_mode = false;
    std::string quavrel_timing_mode = "stock";
    bool has_quavrel_timing_extra_early = false;
    int32_t quavrel_timing_extra_early = 0;
    bool has_quavrel_timing_extra_late = false;
    int32_t quavrel_timing_extra_late = 0;
};

// Never throws: a missing file gives the defaults, a file that does not parse sets parse_failed.
UserSettings load_user_settings(const std::filesystem::path &path);

// Writes the flagged values. The new text goes to a temporary file beside the old one, which is replaced
// only once the text is complete on disk. False when the file could not be written (the old one stays).
bool save_user_settings(const std::filesystem::path &path, const UserSettings &settings);

// "analog" or "hybrid" 1, "digital" 2 (any case), else the fallback.
int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback);
// "digital" for 2, "analog" for every other code.
const char *pad_mode_to_string(int32_t mode);

// A path inside `folder` relative to it ("." for the folder itself); any other path unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path &path, const std::filesystem::path &folder);

// Sets `key = true|false` in the [controller] table of game.toml, editing the text so that comments and
// layout survive. False (file untouched) for an empty key, a file that can't be read, a file whose edit
// would not read back as the same document with the key set, or a failed write.
bool upsert_game_toml_controller_bool(const std::filesystem::path &path, const std::string &key, bool value);

// ---------------------------------------------------------------------------------------------------------
// game_options.toml: in-game option variables whose values persist across runs (see config/game_options.h).
struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 0; // 1 or 2
    uint32_t init_store_pc = 0;
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

// Empty when the file does not exist; throws on a malformed file.
std::vector<GameOption> load_game_options(const std::filesystem::path &path);

// The values file of a title: `folder`/<id>.options, the id used only when it is 1..64 characters of
// [A-Za-z0-9._-] without "..", else "game". Always a file directly inside `folder`.
std::filesystem::path game_options_values_path(const std::filesystem::path &folder, const std::string &id);

// ---------------------------------------------------------------------------------------------------------
// Digest of the configuration that generated overlay code depends on (32-bit FNV-1a).
struct ConfigHash {
    static constexpr uint32_t k_offset_basis = 0x811C9DC5u;
    static constexpr uint32_t k_prime = 0x01000193u;

    uint32_t state = k_offset_basis;

    void byte(uint8_t b) { state = (state ^ b) * k_prime; }
    void text(const char *s);
    void word(uint32_t w);
    void flag(bool f) { word(f ? 1u : 0u); }
    // Label, then the sorted, de-duplicated list with its length first.
    void words(const char *label, std::vector<uint32_t> list);
};

uint32_t overlay_codegen_config_hash(const GameConfig &config);

} // namespace KorvalithV4
