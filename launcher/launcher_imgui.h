// launcher/launcher_imgui.h — the launcher's interface over Dear ImGui: the theme, the shared widgets, the
// panel registry, the UI shell that draws one frame (header, views, footer, dialogs), the dashboard and
// its game panel, and the frame loop that runs it all until the user chooses.
#pragma once
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"

#include <string>

struct LauncherTheme {
    float bg[4], bg_mid[4], panel[4], surface[4], frame[4], frame_hover[4], border[4], accent[4], accent_deep[4],
        on_accent[4], accent_alt[4], text[4], label[4], ok[4], warn[4], focus[4], shadow[4];
    float gap_small, spacing_y, spacing_x, window_pad, frame_round, window_round, row_tall, font_size,
        focus_thickness, extra_size_1, extra_size_2;
    int32_t scanlines;
};

// The theme for a descriptor's platform id (the default theme for null or an unknown id).
const LauncherTheme *launcher_theme_for_platform(const char *platform_id);
extern const LauncherTheme *g_th;  // the theme of the running loop

// ---- panel registry ----
struct LauncherPanel {
    const char *id;
    int32_t group;  // 0 dashboard, 1 settings, 2 controller view
    int32_t slot;
    bool (*available)(LauncherModel *model);
    void (*draw)(LauncherModel *model, const LauncherTheme &theme);
};
const LauncherPanel *launcher_panels_all(void);
const LauncherPanel *launcher_panel_find(const char *id);
int launcher_panel_available(const LauncherPanel *entry, LauncherModel *model);
const LauncherPanel *find_composed(const char *const *ids, const char *id, LauncherModel *model);

// ---- shared widgets ----
void row_label(const char *text, const LauncherTheme &theme);
void row_label_right(const char *text, const LauncherTheme &theme, float value_width);
void state_mark(bool ok, const LauncherTheme &theme);
void eyebrow_tracked(const char *text);
bool neon_cta(const char *id, const char *label, float width, float height, bool enabled, bool arrow);
// The text when it fits max_width, else "…" and the longest tail that fits, else "…" alone.
void elide_left(const char *text, float max_width, char *out, size_t out_size);

// ---- the UI shell, dashboard, game panel and footer ----
void draw_ui(LauncherModel *model, const LauncherTheme *theme, int width, int height);
void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, float width);
void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width);
void panel_game_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_game_panel(LauncherModel *model, const LauncherTheme &theme, bool fill);
void draw_footer(LauncherModel *model, const LauncherTheme &theme);
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);
bool setup_plat_contains_ci(const char *text, const char *word);

extern bool g_game_fill_h;  // the game panel fills its column's height
extern bool g_save_fill_h;  // the save panel fills the remaining height

// ---- the frame loop ----
// The model's exit_request at the end: 1 play, 2 window closed, 3 relaunch.
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
const char *launcher_backend_name(void);
// A name under the executable's folder ('\\' turned into '/'); an absolute name as it is.
std::string asset(const char *name);

extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_memcard, g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_tpak;
extern LauncherTexture g_cart[5];
extern LauncherPad g_pads[8];
extern int g_pad_count;
