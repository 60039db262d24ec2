/* launcher/launcher_ng_capi.h — the launcher's flat interface: the records the host and the launcher
   exchange, the host descriptor, the settings block, the mod provider and netplay tables, and the entry
   points. Plain C: texts in records are NUL-terminated fixed arrays (longer text is cut); a zero field
   means "not offered"; every pointer may be NULL. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct MirselLauncherCSettings; /* the settings block, below; the netplay table takes it first */

/* One disc of a multi-disc game; an empty path ends the usable list. */
struct MirselLauncherCDisc {
    int32_t number;    /* 1 for the first */
    const char *label; /* NULL: the launcher's own label */
    const char *path;
};

struct MirselLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified;
    int32_t verdict; /* 1 usable, 2 usable with a warning, 3 not usable */
    int32_t netplay_tracks;
    int32_t netplay_ok;
    char fingerprint[65];
    char message[160];
};

struct MirselLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_mismatch;
    char message[160];
    int32_t needs_prepare;
    int32_t fixed_bios;
};

struct MirselLauncherCMemcard {
    int32_t formatted; /* a whole 131,072-byte image beginning with "MC" */
    int32_t blocks_used;
    uint8_t block_used[15]; /* directory blocks 1..15 */
};

/* ---- mods ---- */

struct MirselLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

/* The selected version of one installed package. */
struct MirselLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    struct MirselLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    int32_t has_enabled_feature;
    int32_t feature_count;
    int32_t removable;
};

/* One feature of a selected package. */
struct MirselLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    struct MirselLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t hidden;
    int32_t kind; /* 0, 1 or 2 as the manifest gives it */
};

struct MirselLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char feature_id[96];
    char value[128];
    char default_value[128];
    int32_t type; /* 0 boolean, 1 choice, 2 integer */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
};

struct MirselLauncherCModChoice {
    char value[128];
    char label[128];
};

struct MirselLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
};

struct MirselLauncherCModDiagnostic {
    int32_t severity;
    char code[192];
    char message[512];
    char feature_id[96];
    char option_id[96];
};

/* A file or folder a feature needs. */
struct MirselLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t present;
    char kind[64];
};

/* The mod provider: 31 pointer-sized slots; every function receives user_data first. Indexes count from 0
   in catalogue order; an index out of range returns 0 and leaves the record untouched. */
struct MirselLauncherCModProvider {
    void *user_data;
    int (*package_count)(void *user);
    int (*package_get)(void *user, int index, struct MirselLauncherCModPackage *out);
    int (*option_get)(void *user, const char *package_id, int index, struct MirselLauncherCModOption *out);
    int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                      struct MirselLauncherCModChoice *out);
    int (*version_count)(void *user, const char *package_id);
    int (*version_get)(void *user, const char *package_id, int index, struct MirselLauncherCModVersion *out);
    int (*install)(void *user, const char *path);
    int (*remove)(void *user, const char *package_id, const char *version);
    int (*enable)(void *user, const char *package_id, int enabled);
    int (*select)(void *user, const char *package_id, const char *version);
    int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
    int (*commit)(void *user, const char *game_path);
    const char *(*error)(void *user);
    int (*feature_count)(void *user);
    int (*feature_get)(void *user, int index, struct MirselLauncherCModFeature *out);
    int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                              struct MirselLauncherCModOption *out);
    int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              int index, struct MirselLauncherCModChoice *out);
    int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int enabled);
    int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              const char *value);
    int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
    int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                          struct MirselLauncherCModDiagnostic *out);
    const char *archive_extension;   /* NULL: ".razove" */
    const char *archive_description; /* NULL: "Korvalith mod package (.razove)" */
    int (*commit_netplay)(void *user, const char *game_path);
    int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
    int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                                struct MirselLauncherCModResource *out);
    int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                     const char *resource_id, const char *path);
    int (*load_error_count)(void *user);
    int (*load_error_get)(void *user, int index, struct MirselLauncherCModDiagnostic *out);
    intptr_t hide_hidden_features; /* non-zero: the mods pages conceal features marked hidden */
};

/* ---- netplay ---- */

/* The match settings take_launch_settings produces; copied whole into the settings block and carried
   unchanged for the game runtime. */
struct MirselLauncherCLaunchSettings {
    int32_t valid; /* 0: no match settled */
    int32_t slot;  /* the local player's slot */
    int32_t slot_count;
    int32_t input_player;
    int32_t input_delay;
    int32_t mode;
    uint32_t session;
    int32_t force_turn;
    int32_t switches[6];
    int32_t slot_values[9];
    char bind[64];
    char peer[64];
    int32_t reserved[6];
};

typedef void (*MirselLauncherCNetplaySlot)(void);

/* One row of the lobby list (236 bytes, zeroed by the caller). */
struct MirselLauncherCNetplayLobby {
    char id[40]; /* "lan:<host>:<port>" for a LAN or direct lobby */
    char name[160];
    int32_t players, max_players;
    int32_t locked;
    int32_t latency_ms; /* negative: unknown */
    int32_t kind;       /* 0 standard, 1 linked two-console */
    char country[4];
    int32_t spectators_allowed, max_spectators, spectators;
};

/* One player on the lobby server (184 bytes, zeroed by the caller). */
struct MirselLauncherCNetplayPlayer {
    char name[64];
    char account_id[40]; /* empty for signed-out players */
    char country[4];
    char where[64];
    int32_t in_lobby, hosting, is_self;
};

/* One automatch queue (292 bytes) and one match offer (204 bytes), zeroed by the caller. */
struct MirselLauncherCNetplayQueue {
    char id[48];
    char label[64];
    char description[128];
    char release[48];
    int32_t reserved;
};
struct MirselLauncherCNetplayOffer {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms; /* negative: unknown */
    int32_t seconds_left;
};

/* One lobby member (156 bytes, zeroed by the caller). */
struct MirselLauncherCNetplaySeat {
    int32_t slot; /* players 0..7, spectators from the spectator base */
    char name[64]; /* empty: the seat is empty */
    char account_id[40];
    int32_t mods_ready, is_host;
    int32_t latency_ms; /* negative: unknown */
    int32_t is_self;
    int32_t bios_known, bios_scph, bios_openbios;
    int32_t spectator;
    int32_t memcard_capable, memcard_present, memcard_offered;
    char country[4];
};

/* One chat line (412 bytes, zeroed by the caller). */
struct MirselLauncherCNetplayChatLine {
    char name[64];
    char message_id[40];
    char account_id[40];
    char text[256];
    int32_t is_self, is_system;
    int32_t serial;
};

/* One entry of the lobby's mod plan, zeroed by the caller. `sha256` is the digest of the package archive
   the lobby announces; `archive` the file a finished download left (empty before). */
struct MirselLauncherCNetplayPlanEntry {
    char package[32];
    char title[64];
    int32_t installed;
    char problem[96]; /* mentions "image" when the mod targets another disc image */
    int32_t built_in;
    int32_t reserved_a;
    char host_runs[284]; /* one feature a line */
    int32_t reserved_b;
    char sha256[65];
    char archive[512];
};

/* One address a host may advertise (128 bytes). */
struct MirselLauncherCNetplayAddress {
    char address[64];
    char label[64];
};

/* The host's netplay table: user_data and 121 optional members; a null member is not supported. Action
   members return 0 for success. */
struct MirselLauncherCNetplayCallbacks {
    void *user_data;
    const char *(*get_lobby_url)(void *user);
    void (*set_lobby_url)(void *user, const char *url);
    void (*connect)(void *user);
    int (*is_connected)(void *user);
    void (*pump)(void *user); /* the page's poll */
    void (*set_player_name)(void *user, const char *name);
    const char *(*default_player_name)(void *user);
    void (*refresh_lobbies)(void *user);
    int (*lobby_count)(void *user);
    int (*lobby_join_info)(void *user, int lobby_index, struct MirselLauncherCNetplayLobby *out); /* lobby_get */
    int (*local_address)(void *user, char *out, size_t size);
    int (*public_address)(void *user, char *out, size_t size);
    int (*create_lobby)(void *user, const char *name, const char *endpoint, const char *password,
                        const struct MirselLauncherCSettings *settings, uint8_t lan_only, int32_t max_players);
    /* join_lobby: 0 joined, -2 wrong password, -3 no answer at a LAN / direct address */
    int (*join)(void *user, const char *lobby_id, const char *password, const char *bind);
    void (*leave_lobby)(void *user);
    int (*in_lobby)(void *user);
    int (*lobby_is_host)(void *user);
    int (*seat_count)(void *user);
    int (*seat_get)(void *user, int index, struct MirselLauncherCNetplaySeat *out);
    int (*host_move_seat)(void *user, int from_slot, int to_slot);
    MirselLauncherCNetplaySlot slots_21_22[2];
    void (*set_mods_ready)(void *user, int flag);
    int (*start_match)(void *user, const struct MirselLauncherCSettings *settings); /* 0 started */
    int (*match_ready)(void *user);
    void (*launch_started)(void *user);                                            /* match_launched */
    int (*take_launch_settings)(void *user, struct MirselLauncherCLaunchSettings *out); /* take_match */
    int (*host_address_get)(void *user, int index, struct MirselLauncherCNetplayAddress *out);
    void (*kick)(void *user, int slot);
    const char *(*last_error)(void *user);
    void (*clear_error)(void *user);
    int (*input_delay)(void *user);
    void (*set_input_delay)(void *user, int frames);
    MirselLauncherCNetplaySlot slots_34_35[2];
    int (*room_size)(void *user);
    MirselLauncherCNetplaySlot slots_37_38[2];
    int (*rollback)(void *user);
    void (*set_rollback)(void *user, int flag);
    int (*prediction_frames)(void *user);
    void (*set_prediction_frames)(void *user, int frames);
    int (*multitap_analog)(void *user);
    void (*set_multitap_analog)(void *user, int flag);
    int (*is_connecting)(void *user);
    MirselLauncherCNetplaySlot slots_46_49[4];
    void (*download_cancel)(void *user);
    int (*download_progress)(void *user);
    int (*transfer_error)(void *user, char *out, size_t size);
    int (*lobby_kind_supported)(void *user);
    int (*lobby_kind)(void *user);
    void (*set_lobby_kind)(void *user, int kind);
    void (*lobby_mods_changed)(void *user);
    int (*plan_count)(void *user);
    int (*plan_get)(void *user, int index, struct MirselLauncherCNetplayPlanEntry *out);
    int (*plan_missing_count)(void *user);
    int (*download_all)(void *user);
    int (*can_download)(void *user);
    int (*plan_download)(void *user, int index); /* 0 started, -2 already downloading */
    int (*plan_download_state)(void *user, int index); /* 0..99 percent, -2 failed, 100 fetched */
    int (*move_self)(void *user, int slot);
    int (*request_swap)(void *user, int slot);
    int (*incoming_swap_get)(void *user, char *name, size_t size, int *slot);
    void (*answer_swap)(void *user, int swap);
    int (*swap_request_state)(void *user); /* 1 waiting, -1 kept, 2 accepted */
    void (*clear_swap_result)(void *user);
    int (*spectators_allowed)(void *user);
    void (*set_spectators_allowed)(void *user, int flag);
    int (*spectators_supported)(void *user);
    int (*spectator_slot_count)(void *user);
    MirselLauncherCNetplaySlot slots_74_75[2];
    int (*spectator_slot_base)(void *user, int zero, int player_seats);
    void (*set_guest_memcard)(void *user, int has_card, int offer);
    int (*guest_memcards_allowed)(void *user);
    void (*set_guest_memcards_allowed)(void *user, int flag);
    int (*lobby_chat_send)(void *user, const char *text);
    int (*lobby_chat_count)(void *user);
    int (*lobby_chat_get)(void *user, int index, struct MirselLauncherCNetplayChatLine *out);
    int (*host_can_spectate)(void *user);
    int (*online_player_count)(void *user);
    int (*online_player_get)(void *user, int index, struct MirselLauncherCNetplayPlayer *out);
    int (*server_chat_send)(void *user, const char *text);
    int (*server_chat_count)(void *user);
    int (*server_chat_get)(void *user, int index, struct MirselLauncherCNetplayChatLine *out);
    int (*name_refused)(void *user, const char *name);
    int (*signin_offered)(void *user);
    int (*sign_in_start)(void *user); /* begin_signin: 0 started */
    int (*sign_in_state)(void *user); /* 1 waiting, 2 signed in, 3 failed */
    const char *(*signin_name)(void *user);
    const char *(*signin_handle)(void *user);
    const char *(*sign_in_error)(void *user);
    void (*sign_out)(void *user);
    int (*set_display_name)(void *user, const char *name); /* non-zero: refused */
    int (*report_messages)(void *user, const char *const *message_ids, int count, const char *reason,
                           const char *note);
    void (*push_blocked)(void *user, const char *list);
    void (*set_lobby_scope)(void *user, int scope); /* 1 LAN / direct, 2 online */
    int (*automatch_supported)(void *user);
    int (*automatch_queue_count)(void *user);
    int (*automatch_queue_get)(void *user, int index, struct MirselLauncherCNetplayQueue *out);
    int (*automatch_join)(void *user, const char *queue_id);
    void (*automatch_leave)(void *user);
    int (*automatch_state)(void *user); /* 0 idle, 1 queued, 2 offered, 3 accepted and waiting */
    int (*automatch_queued_seconds)(void *user);
    int (*automatch_waiting_count)(void *user);
    int (*automatch_offer_get)(void *user, struct MirselLauncherCNetplayOffer *out);
    void (*automatch_respond)(void *user, int accept);
    const char *(*automatch_status_text)(void *user);
    int (*connection_type_count)(void *user);
    const char *(*connection_type_get)(void *user, int index, int *id);
    int (*connection_type)(void *user);
    void (*set_connection_type)(void *user, int id);
    int (*room_max_players)(void *user, int lan);
    int (*set_max_players)(void *user, int count);
    int (*accept_launch_record)(void *user, const char *record, char *message, size_t message_size);
    int (*relay_mode)(void *user);
    int (*set_relay_mode)(void *user, int host_relay);
    int (*match_relay_info)(void *user, char *out, size_t size);
};

/* ---- the host settings block ---- */

/* Filled by the host before the launcher runs, copied whole into the model and back at commit. Fields
   the launcher does not interpret are carried through. */
struct MirselLauncherCSettings {
    int32_t output_method; /* 0 "SDL", 1 "SDL-Software", 2 "OpenGL" */
    int32_t window_scale;
    int32_t fullscreen; /* 0 off, 1 borderless, 2 exclusive */
    int32_t ignore_aspect_ratio;
    int32_t linear_filtering;
    int32_t widescreen;
    int32_t host_flag; /* the host's; carried through */
    int32_t enable_audio;
    int32_t audio_freq;
    int32_t volume;
    int32_t player_source[8]; /* 0 none, 1 keyboard, 2 gamepad */
    int32_t deadzone[8];      /* percent */
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[8]; /* 0 unset, 1 analog, 2 d-pad */
    int32_t display_aspect;
    int32_t window_width;
    int32_t renderer_index;
    int32_t supersampling;
    int32_t anti_aliasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interpolation;
    int32_t interpolation_fps;
    int32_t spu_high_quality;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language_index;
    char bios_path[512]; /* empty: the built-in OpenBIOS */
    char memcard_path[2][512];
    int32_t memcard_enabled[2];
    char audio_device[128];
    char tpak_rom_path[4][512];
    char tpak_save_path[4][512];
    int32_t tpak_switch[4];
    int32_t mouse_enabled;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_button_bind[3];
    int32_t integer_scale;
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char player_name[64];
    struct MirselLauncherCLaunchSettings netplay_launch_settings;
    char pad_guid[8][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t host_unused; /* carried through */
    int32_t key_binding[8][24];
    int32_t pad_binding[8][24];
    int32_t fast_forward_speed;
    int32_t shortcut_key[8];
    int32_t shortcut_pad[8];
    int32_t rewind_depth;
    int32_t rewind_interval;
    uint8_t host_area[64]; /* carried through */
    char shader_path[512];
    int32_t fmv_filter; /* 1 nearest, 2 bilinear, 3 sharp, 4 bicubic */
    int32_t vsync;      /* 1 on, 2 off, 3 adaptive */
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512];
    char rom_patch_sha1[41];
    char rom_patch_crc[9];
    int32_t rewind_enabled;
    int32_t disc_number; /* 1-based, 0 none */
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer_name[64];
    int32_t pad_device_slot[8]; /* gamepad device + 1, 0 none */
    int32_t scanlines;
    int32_t scanline_strength; /* percent */
    int32_t netplay_mode_index;
    int32_t internal_resolution;
};

/* ---- the host descriptor ---- */

struct MirselLauncherCJob; /* the launcher's background-job record */
typedef void (*MirselLauncherCProgress)(struct MirselLauncherCJob *job, const char *text, float fraction);

/* What a host executable tells the launcher about itself. Zero a record before filling it; the host owns
   it and everything it points to, and the launcher reads it only during one mirsel_launcher_run_window
   call. */
struct MirselLauncherCHostDescriptor {
    /* game and platform */
    const char *game_title;
    const char *game_region;
    uint32_t rom_crc32;
    int32_t rom_crc32_known;
    const uint8_t (*rom_sha256_list)[32];
    uint64_t rom_sha256_count;
    const char *const *rom_sha1_list;
    uint64_t rom_sha1_count;
    int32_t widescreen_offered;
    int32_t player_count;
    int32_t msu1_offered;
    const char *msu1_text;
    const char *msu1_patch_path;
    const char *battery_save_path;
    const char *platform_name;
    const char *platform_id;
    const char *config_ini_path;
    const char *keybinds_path;
    /* capability switches */
    int32_t pad_type_offered;
    int32_t analog_pads_offered;
    int32_t default_pad_mode;
    int32_t controller_panel_hidden;
    int32_t aspect_modes;
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t resolution_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_model_offered;
    int32_t frame_interpolation_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t bios_selectable;
    int32_t deadzone_step;
    /* labels, lists and verification callbacks */
    const char *media_noun;
    const char *const *language_labels;
    int32_t language_count;
    int (*disc_verify)(const char *path, struct MirselLauncherCDiscVerify *out);
    int (*memcard_inspect)(const char *path, struct MirselLauncherCMemcard *out);
    const char *boxart_path;
    const char *const *aspect_labels;
    int32_t aspect_count;
    int32_t aspect_experimental;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_labels;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *renderer_note;
    int32_t pak_ports;
    int (*inspect_pak_save)(const char *rom_path, const char *save_path, void *info, int flags);
    int32_t bindings_editor_hidden;
    int32_t mouse_source_offered;
    int32_t integer_scale_offered;
    int32_t hd_textures_offered;
    /* game password */
    const char *password_text_path;
    const char *password_label_default;
    const char *password_save_path;
    const char *password_label;
    int32_t password_save_size;
    int32_t password_offset;
    /* cartridge accessories and netplay */
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_offered;
    const struct MirselLauncherCNetplayCallbacks *netplay;
    uint32_t netplay_resume;
    const char *netplay_resume_lobby;
    int32_t setup_always;
    int (*bios_verify)(const char *path, struct MirselLauncherCBiosVerify *out);
    /* first-run setup, background jobs and selection persistence */
    int (*prepare_disc_a)(const char *input, char *output, char *message);
    const char *setup_title;
    const char *setup_text_a;
    const char *rom_sidecar_name;
    void (*persist_selection)(void *user, const char *game_path, const char *bios_path);
    void *persist_user;
    const struct MirselLauncherCModProvider *mods;
    int32_t motion_offered;
    int32_t scaling_filter_offered;
    int32_t affine_smoothing_offered;
    const char *const *display_layouts;
    int32_t display_layout_count;
    int32_t setup_switch_a; /* restart into the rebuilt program after a rebuild */
    const char *setup_text_d;
    int (*toolchain_op_b)(char *installed, size_t installed_size, char *latest, size_t latest_size);
    const char *setup_text_e;
    int (*prepare_disc_b)(const char *input, char *output, char *message, MirselLauncherCProgress progress,
                          struct MirselLauncherCJob *job);
    int (*rebuild)(const char *input, char *output, char *message, MirselLauncherCProgress progress,
                   struct MirselLauncherCJob *job);
    int32_t rebuild_offered;
    int32_t prepare_switch; /* build right after a disc was prepared */
    const char *rebuild_text;
    const char *prepare_text;
    int (*pgo_optimize)(const char *input, char *output, char *message, MirselLauncherCProgress progress,
                        struct MirselLauncherCJob *job);
    const char *pgo_texts[2];
    int (*fmv_timing_optimize)(const char *input, char *output, char *message, MirselLauncherCProgress progress,
                               struct MirselLauncherCJob *job);
    const char *fmv_timing_texts[2];
    int32_t disc_prepare_required;
    int32_t toolchain_step;
    int (*toolchain_present)(void);
    int (*toolchain_op_a)(int argument, const char *archive, char *message, MirselLauncherCProgress progress,
                          struct MirselLauncherCJob *job);
    /* settings rows, continued */
    int32_t perspective_textures_offered;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t setup_wizard;
    int (*setup_op)(void);
    const char *(*toolchain_status)(void);
    const char *aspect_row_label;
    const char *aspect_row_tooltip;
    const struct MirselLauncherCSettings *settings_baseline;
    int32_t assist_mode;
    const char *assist_text;
    const char *credits_text;
    int32_t shortcuts_offered;
    const char *const *shortcut_labels;
    int32_t shortcut_count;
    int32_t identity_offered;
    const char *identity_text;
    int32_t shaders_offered;
    int32_t fmv_filter_offered;
    const int32_t *shortcut_key_defaults; /* 8 values */
    const int32_t *shortcut_pad_defaults; /* 8 values */
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t rom_patch_offered;
    const char *rom_patch_texts[2];
    const char *rom_patch_default;
    const struct MirselLauncherCDisc *discs;
    int32_t disc_count;
    const char *icon_path;
    void (*persist_disc_set)(void *user, const char *const *disc_paths, int count, const char *bios_path);
    int32_t virtual_stylus_offered;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t in_game;
    int32_t open_launcher_hotkey_offered;
    int32_t scanlines_offered;
    const char *const *netplay_views;
    int32_t netplay_view_count;
    const char *const *game_file_patterns;
    int32_t game_file_pattern_count;
    const char *game_file_filter_name;
    const char *bios_display_name;
    const char *const *bios_file_patterns;
    int32_t bios_file_pattern_count;
    const char *bios_filter_name;
    int (*bios_verify_for_game)(void *user, const char *bios_path, const char *game_path,
                                struct MirselLauncherCBiosVerify *out);
    void *bios_verify_user;
    int32_t host_persists_selection;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    void (*view_changed)(int in_netplay);
    int (*bios_prepare)(const char *bios_path, char *message, MirselLauncherCProgress progress,
                        struct MirselLauncherCJob *job);
    const char *bios_prepare_titles[2];
    const char *bios_prepare_buttons[2];
    const char *prepare_status;
    /* a netplay launch request handed over by an earlier match (opaque to the launcher) */
    const char *netplay_launch_request;
};

/* ---- entry points ---- */

/* Runs the launcher on the calling thread: 0 play, 1 quit, 2 not run (picker self-test or no window),
   3 relaunch into a rebuilt executable (mirsel_launcher_relaunch_exe names it). */
int mirsel_launcher_run_window(const char *title, struct MirselLauncherCSettings *settings,
                               const struct MirselLauncherCHostDescriptor *descriptor, const char *reserved,
                               const char *initial_game_path, char *out_game_path, size_t out_game_path_size);
/* 1 keeps SDL initialised when the launcher window closes (the host calls it after its own SDL_Init). */
void mirsel_launcher_set_preserve_sdl(int preserve);
int mirsel_launcher_relaunch_exe(char *buf, size_t size);
/* 1 when the descriptor names the Super Nintendo platform (the only one with a launcher settings file). */
int launcher_settings_supported(const struct MirselLauncherCHostDescriptor *d);
/* The host's side: fills the platform part of a descriptor from its fixed profile name. */
void launcher_profile_apply(struct MirselLauncherCHostDescriptor *d);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(MirselLauncherCLaunchSettings) == 244, "the match-settings record is 244 bytes");
static_assert(sizeof(MirselLauncherCNetplayCallbacks) == 122 * sizeof(void *), "netplay table slots");
static_assert(offsetof(MirselLauncherCNetplayCallbacks, accept_launch_record) == 118 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, host_address_get) == 28 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, is_connecting) == 45 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, online_player_count) == 84 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, match_ready) == 25 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, server_chat_get) == 88 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, signin_offered) == 90 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, report_messages) == 98 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_lobby_scope) == 100 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, automatch_status_text) == 111 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, relay_mode) == 119 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, create_lobby) == 13 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_input_delay) == 33 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_rollback) == 40 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_prediction_frames) == 42 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_lobby_kind) == 55 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_spectators_allowed) == 71 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, name_refused) == 89 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, automatch_respond) == 110 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_max_players) == 117 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, host_move_seat) == 20 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, kick) == 29 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, room_size) == 36 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, plan_download_state) == 63 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, spectator_slot_base) == 76 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, host_can_spectate) == 83 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, set_connection_type) == 115 * sizeof(void *));
static_assert(offsetof(MirselLauncherCNetplayCallbacks, match_relay_info) == 121 * sizeof(void *));
static_assert(sizeof(MirselLauncherCNetplaySeat) == 156 && sizeof(MirselLauncherCNetplayChatLine) == 412);
static_assert(sizeof(MirselLauncherCNetplayQueue) == 292 && sizeof(MirselLauncherCNetplayOffer) == 204);
static_assert(sizeof(MirselLauncherCNetplayLobby) == 236 && sizeof(MirselLauncherCNetplayPlayer) == 184);
static_assert(sizeof(MirselLauncherCModProvider) == 31 * sizeof(void *), "mod provider slots");
static_assert(offsetof(MirselLauncherCModProvider, commit_netplay) == 24 * sizeof(void *));
static_assert(offsetof(MirselLauncherCSettings, player_source) == 40);
static_assert(offsetof(MirselLauncherCSettings, bios_path) == 708);
static_assert(offsetof(MirselLauncherCSettings, netplay_launch_settings) == 7112);
static_assert(offsetof(MirselLauncherCSettings, key_binding) == 7748);
static_assert(offsetof(MirselLauncherCSettings, shader_path) == 9424);
static_assert(offsetof(MirselLauncherCSettings, internal_resolution) == 11152);
static_assert(sizeof(MirselLauncherCSettings) == 11156, "the settings block's layout is shared with hosts");
#endif
