// launcher/launcher_wizard.cpp — a setup host's first-run wizard (toolchain, BIOS, disc, preparation) and
// the progress dialog of a running job. A host offers them through its descriptor's setup switch.
#include "launcher/launcher_imgui.h"

#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Draws the first-run wizard and the progress window afresh each frame from the state in
// LauncherModel. draw_setup_wizard_modal is the way in: it polls the running job, hands over to
// the progress window while one runs, and otherwise shows the embedded file picker, the toolchain
// page or the main page. The pages keep no state of their own; buttons and file pickers change the
// model or start jobs through launcher_model functions, and the next frame shows the result.
// Quitting works the same way, through exit_request. The small helpers at the top keep
// translation, disabled buttons and path display alike on both pages.
const char *T(const char *text) { return launcher_i18n_text(text); }

// Six patterns; the disc slot picker is given that count as a literal, so the two must change
// together.
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char kDiscFilter[] = "Disc image (.cue .bin .img .iso .car .chd)";
const char kRedumperUrl[] = "https://github.com/superg/redumper";
const char kToolchainRepo[] = "https://github.com/korvalith/cmake-clang-v1";

// Sorts the console into the kinds that have their own wording: 1 PlayStation, 2 Game Boy Advance,
// 3 Super Nintendo, 0 for the rest. The words are searched for anywhere in the name, so "Sony
// PlayStation" gives 1, while plain "Game Boy" gives 0.
int platform_kind(const LauncherModel *m)
{
    const char *n = m->platform_name ? m->platform_name : "";
    if (setup_plat_contains_ci(n, "PLAYSTATION") || setup_plat_contains_ci(n, "PSX") || setup_plat_contains_ci(n, "PS1"))
        return 1;
    if (setup_plat_contains_ci(n, "GAME BOY ADVANCE") || setup_plat_contains_ci(n, "GBA"))
        return 2;
    if (setup_plat_contains_ci(n, "SUPER NINTENDO") || setup_plat_contains_ci(n, "SNES"))
        return 3;
    return 0;
}

// The format is translated before it is filled in, so a translation must keep the same %s
// placeholders in the same order. The result is cut at 511 bytes. Callers that pass on c_str()
// rely on the temporary string living to the end of the full expression.
std::string fmt(const char *format, const char *a, const char *b = "")
{
    char text[512];
    std::snprintf(text, sizeof text, T(format), a, b);
    return text;
}

void path_line(const char *path, float width, const char *empty_text, const LauncherTheme &th)
{
    char shown[600];
    if (path && *path)
        elide_left(path, width, shown, sizeof shown);
    else
        launcher_copy(shown, T(empty_text));
    lng_text(th.text, shown);
    // Hovering is tested on the item drawn last, so nothing may be drawn between the text and this
    // line. The tooltip gives the whole path, which may have been shortened above.
    if (path && *path && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", path);
}

// Ends with SameLine, so whatever the caller draws next stands to the right of the word.
void status_word(bool ok, const LauncherTheme &th)
{
    lng_text(ok ? th.ok : th.warn, ok ? "OK" : "Needed");
    ImGui::SameLine();
}

// Wraps ImGui's disabled state so that Begin and End stay paired. The tip explains why the button
// is off and is not shown while it is enabled. Text after "##" in a label is not displayed but
// counts towards the widget's id, which keeps equal captions apart.
bool button(const char *label, float w, float h, bool enabled, const char *disabled_tip = nullptr)
{
    if (!enabled)
        ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(T(label), ImVec2(w, h));
    if (!enabled)
        ImGui::EndDisabled();
    if (!enabled && disabled_tip)
        lng::delayed_tooltip(T(disabled_tip));
    return pressed && enabled;
}

void messages(const LauncherModel *m, const LauncherTheme &th)
{
    if (m->job_message[0])
        lng_text(th.ok, m->job_message, true);
    if (m->job_error[0])
        lng_text(th.warn, m->job_error, true);
}

void draw_toolchain_page(LauncherModel *m, const LauncherTheme &th, const char *game)
{
    // The same page serves first installation and update; this flag switches the wording, the
    // button caption and the skip button. Skipping the update clears it.
    const bool update = m->toolchain_present && m->toolchain_versions_known && !m->toolchain_update_skipped;
    lng_text(th.accent, update ? "Toolchain update" : "Build tools");
    lng_text(th.label,
             update ? fmt("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                          "install for this session, or install from an offline zip.",
                          game)
                          .c_str()
                    : fmt("%s builds game sources on your machine. Install the portable cmake/clang pack "
                          "(cmake-clang-v1), or provide a matching zip for offline setup.",
                          game)
                          .c_str(),
             true);
    lng_text(th.text, "1. Portable toolchain");
    lng_text(th.label,
             "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
             "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
             "from the repo below).",
             true);
    if (m->toolchain_versions_known) {
        char line[200];
        std::snprintf(line, sizeof line, T("Installed: %s   Latest: %s"),
                      m->toolchain_installed_version[0] ? m->toolchain_installed_version : "—",
                      m->toolchain_latest_version[0] ? m->toolchain_latest_version : "—");
        lng_text(th.text, line);
    }
    lng_text(th.label, "Source / manual download:");
    ImGui::SameLine();
    lng::text_link_open_url("cmake-clang-v1", kToolchainRepo, th.accent_alt);
    // ImGui edits a bool while the model holds an int, so the value is copied in each frame and
    // copied back when the box is clicked.
    bool automatic = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(T(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &automatic))
        m->toolchain_auto_download = automatic ? 1 : 0;
    // The zip chooser appears just for the offline way, when automatic download is off.
    if (!automatic) {
        lng_text(th.text, "Toolchain zip");
        lng_text(th.label, "Choose a cmake-clang-v1 zip from the repository's releases:", true);
        ImGui::SameLine();
        lng::text_link_open_url("releases", (std::string(kToolchainRepo) + "/releases").c_str(), th.accent_alt);
        status_word(m->toolchain_archive_path[0] != 0, th);
        path_line(m->toolchain_archive_path, 320.0f, "(none selected)", th);
        if (ImGui::Button(T("Browse zip…##tc")))
            ui_pick_file(m, "Select cmake-clang-v1 toolchain zip", {"*.zip"}, "Toolchain zip archives",
                         [m](const char *path) {
                             // A null path leaves the earlier choice in place. A new zip also
                             // clears the last error, which belonged to the previous attempt.
                             if (path) {
                                 launcher_copy(m->toolchain_archive_path, path);
                                 m->job_error[0] = 0;
                             }
                         });
    }
    messages(m, th);
    // Does not turn the page itself; it starts the toolchain job, and the model decides whether
    // the button may be pressed.
    if (button(update ? "Update##tc_next" : "Next##tc_next", 120.0f, 34.0f, launcher_model_can_advance_toolchain(m),
               "Enable automatic download or select a toolchain zip"))
        launcher_model_start_ensure_toolchain(m);
    if (update) {
        ImGui::SameLine();
        if (button("Skip for now##tc_skip", 140.0f, 34.0f, true))
            launcher_model_skip_toolchain_update(m);
        lng::delayed_tooltip(T("Keep the installed toolchain for this session."));
    }
    ImGui::SameLine();
    if (button("Quit", 100.0f, 34.0f, true))
        m->exit_request = 2;
}

// Lays out one page in up to four numbered steps and a row of buttons. The heading and the last
// button depend on three cases tested in this order: a BIOS that needs a rebuild, media that just
// needs confirming, and a full setup. The BIOS step, the disc step and the preparation step are
// then drawn or left out independently of each other.
void draw_main_page(LauncherModel *m, const LauncherTheme &th, int kind, const char *game)
{
    const char *noun = T(launcher_model_media_noun(m));
    const bool bios = launcher_model_bios_applies(m);
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    const bool regen = launcher_model_setup_needs_bios_regen(m);
    const bool disc_profile = m->system_profile && m->system_profile->media_kind == 1;

    // 1. heading
    if (regen) {
        // A host that brings its own BIOS preparation supplies title, note and button text;
        // otherwise the general rebuild wording is used.
        const bool prep = launcher_model_bios_prepare_available(m);
        lng_text(th.accent, prep ? launcher_model_bios_prepare_title(m) : "Rebuild required for this BIOS");
        lng_text(th.label,
                 prep ? launcher_model_bios_prepare_note(m)
                      : fmt("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                            "rebuild to compile this one in (you need a disc image for that), or switch back to "
                            "OpenBIOS to play now.",
                            game)
                            .c_str(),
                 true);
    } else if (confirm_only) {
        lng_text(th.accent, bios ? fmt("Confirm BIOS and %s", noun).c_str() : fmt("Confirm %s", noun).c_str());
        if (kind == 1 && bios)
            lng_text(th.label,
                     fmt("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                         "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                         "were cleared from settings.",
                         game)
                         .c_str(),
                     true);
        else
            lng_text(th.label,
                     bios ? fmt("This build is already ready. Confirm a BIOS image and a playable %s below — previous "
                                "picks were cleared from settings.",
                                noun)
                                .c_str()
                          : fmt("This build is already ready. Confirm a playable %s below — the previous pick was "
                                "cleared from settings.",
                                noun)
                                .c_str(),
                     true);
    } else {
        lng_text(th.accent, "Setup required");
        std::string text;
        // The order matters: the console texts come before the general BIOS text, which would
        // otherwise also catch a Game Boy Advance host.
        if (kind == 1 && bios)
            text = fmt("%s needs a %s to launch. You must legally own the dumps.", game, noun);
        else if (kind == 2 && bios)
            text = fmt("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                       "(you must legally own these dumps).",
                       game, noun);
        else if (kind == 3)
            text = fmt("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                       "legally own this dump).",
                       game, noun);
        else if (bios)
            text = fmt("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                       "legally own these dumps).",
                       game, noun);
        else
            text = fmt("%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                       "dump).",
                       game, noun);
        lng_text(th.label, text.c_str(), true);
    }

    // 2. BIOS step
    int step = 1;
    // The BIOS step carries a fixed "1." because it comes first when it is present. The later
    // steps count on from it: disc 2 and preparation 3 with a BIOS, 1 and 2 without.
    if (bios) {
        const char *head = kind == 1 ? "1. PlayStation BIOS (optional)" : kind == 2 ? "1. GBA BIOS (required)" : "1. BIOS";
        const char *note = kind == 1 ? "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                           : kind == 2 ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df… — dumped from a Game "
                                         "Boy Advance). Setup packages do not ship a redistributable GBA BIOS."
                                       : "Browse for a BIOS image required by this console.";
        lng_text(th.text, head);
        lng_text(th.label, note, true);
        status_word(m->bios_ok != 0, th);
        path_line(m->settings.bios_path, 300.0f, kind == 1 ? "OpenBIOS" : "(none selected)", th);
        if (ImGui::Button(T("Browse BIOS##setup"), ImVec2(120.0f, 32.0f)))
            request_bios_picker(m,
                                kind == 1   ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                : kind == 2 ? "Select GBA BIOS (gba_bios.bin)"
                                            : "Select BIOS file",
                                true);
        if (kind == 1) {
            ImGui::SameLine();
            // An empty path stands for OpenBIOS, so the button is off when no path is set and
            // passes "" when pressed.
            const bool has = m->settings.bios_path[0] != 0;
            if (button("Use OpenBIOS##setup", 128.0f, 32.0f, has))
                launcher_model_request_bios_path(m, "");
            lng::delayed_tooltip(T(has ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
        }
        if (m->bios_message[0])
            lng_text((m->bios_flag || m->bios_needs_prepare) ? th.warn : th.label, m->bios_message, true);
        step = 2;
    }

    // 3. disc step
    char head[96];
    const int discs = launcher_model_disc_count(m);
    if (discs > 1) {
        std::snprintf(head, sizeof head, T("%d. Disc images (%d)"), step, discs);
        lng_text(th.text, head);
        const int ready = launcher_model_discs_ready_count(m);
        char located[64];
        std::snprintf(located, sizeof located, T("%d of %d located"), ready, discs);
        lng_text(ready < discs ? th.warn : th.ok, located);
        ImGui::SameLine();
        lng_text(th.label, "- all discs are required.");
        ImGui::SameLine();
        lng_text(th.label, "(?)");
        lng::delayed_tooltip(T("Accepted: a .cue with its .bin tracks, a .chd, or an official re-release .car image. A "
                               "single-track .bin or .iso cannot become a multi-track dump. Redump-style dumps made with "
                               "redumper are the usual source; point Generate at the .cue."));
        // The height grows with the set: three discs give 34 * 3 + 16 = 118 pixels.
        if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, 34.0f * float(discs) + 16.0f), true)) {
            for (int i = 0; i < discs; ++i) {
                // The rows share the caption "Browse"; without an id per row ImGui could not tell
                // their buttons apart.
                ImGui::PushID(i);
                const char *label = launcher_model_disc_label(m, i);
                lng_text(th.text, label);
                ImGui::SameLine();
                if (launcher_model_disc_ready(m, i)) {
                    // Leaves 100 pixels free at the right, enough for the 88-pixel button that is
                    // placed against the edge below.
                    path_line(launcher_model_disc_path(m, i), ImGui::GetContentRegionAvail().x - 100.0f, "", th);
                } else if (*launcher_model_disc_suggested_name(m, i)) {
                    lng_text(th.label, launcher_model_disc_suggested_name(m, i));
                    if (ImGui::IsItemHovered())
                        ImGui::SetTooltip(T("Look for a file named:\n%s"), launcher_model_disc_suggested_name(m, i));
                } else {
                    lng_text(th.label, "(not selected)");
                }
                ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88.0f);
                if (ImGui::Button(T("Browse"), ImVec2(88.0f, 0.0f))) {
                    char title[96];
                    std::snprintf(title, sizeof title, T("Select %s (.cue/.bin/.car/.chd)"), label);
                    request_disc_slot_picker(m, i, title, kDiscPatterns, 6, kDiscFilter, true);
                }
                ImGui::PopID();
            }
        }
        // Stands outside the if because ImGui wants EndChild after BeginChild even when that
        // returned false.
        ImGui::EndChild();
        // The search starts from a disc already picked, so it is off with none located and also
        // when the set is complete: with three discs it works at one or two.
        const bool some = ready > 0 && ready < discs;
        if (button("Find other discs", 150.0f, 28.0f, some)) {
            // The outcome goes into job_message, which messages() draws further down this page.
            // The count shown above was taken before the search and catches up on the next frame.
            const int n = launcher_model_autofill_sibling_discs(m);
            if (n > 0)
                std::snprintf(m->job_message, sizeof m->job_message, T("Located %d more disc image(s)."), n);
            else
                launcher_copy(m->job_message,
                              T("No sibling disc images found next to the one you picked -- browse for them."));
        }
        // Explains the disabled button when nothing is picked yet; a complete set gets no tip.
        if (!some && ready == 0)
            lng::delayed_tooltip(T("Pick one disc first, then this looks for the rest."));
    } else {
        std::snprintf(head, sizeof head, T("%d. %s image"), step, noun);
        lng_text(th.text, head);
        if (kind == 1) {
            lng_text(th.label,
                     "Games need a .cue with its .bin tracks, a .chd, or an official re-release .car image. Multi-track "
                     "discs usually come as Redump-formatted dumps made with redumper; a single-track .bin or .iso "
                     "cannot be converted.",
                     true);
            lng::text_link_open_url(T("Open redumper"), kRedumperUrl, th.accent_alt);
        } else {
            lng_text(th.label, kind == 2 ? "Select your verified Game Boy Advance ROM (.gba)."
                               : kind == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                           : "Select your game ROM file.",
                     true);
        }
        // A selected path is not enough: the size text must be known, which "--" says it is not,
        // and a disc console also needs a verdict of 1 or 2. Cartridge consoles skip the verdict.
        const bool usable = m->rom_selected && std::strcmp(m->rom_size_text, "--") != 0 &&
                            (!disc_profile || m->disc_verdict == 1 || m->disc_verdict == 2);
        status_word(usable, th);
        path_line(m->rom_path, 360.0f, "(none selected)", th);
        char label[64], title[96];
        std::snprintf(label, sizeof label, T("Browse %s##setup"), noun);
        if (ImGui::Button(label, ImVec2(128.0f, 32.0f))) {
            std::snprintf(title, sizeof title, T(kind == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s"), noun);
            // The host's patterns, count and filter name replace the system profile's as a group,
            // so that a pattern list never meets the other list's count.
            const bool host = m->game_file_patterns && m->game_file_pattern_count > 0;
            request_rom_picker(m, title, host ? m->game_file_patterns : m->system_profile->media_patterns,
                               host ? m->game_file_pattern_count : m->system_profile->media_pattern_count,
                               host ? m->game_file_filter_name : m->system_profile->picker_label, true);
        }
        if (disc_profile)
            draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
        if (kind == 1 && m->rom_selected) {
            const char *dot = std::strrchr(m->rom_path, '.');
            // The comparison ignores case, so "Track 1.BIN" brings the warning too. It is advice
            // and does not stop the player from going on.
            if (dot && (equal(dot, ".bin") || equal(dot, ".img"))) {
                char warn[200];
                std::snprintf(warn, sizeof warn,
                              T("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                                "multitrack discs are handled correctly."),
                              dot);
                lng_text(th.warn, warn, true);
            }
        }
    }
    // Counts the disc step, so the preparation heading below gets the next number.
    ++step;

    // 4. preparation
    if (!confirm_only && (m->prepare_disc_a || m->prepare_disc_b)) {
        // The host's own heading, note and button text win over the built-in wording, each one
        // separately, so a host may replace just one of them.
        char heading[200];
        if (!launcher_empty(m->setup_text_d))
            std::snprintf(heading, sizeof heading, "%d. %s", step, m->setup_text_d);
        else
            std::snprintf(heading, sizeof heading, "%d. %s", step,
                          T(kind == 1 ? "Generate from disc" : "Convert raw dump (optional)"));
        lng_text(th.text, heading);
        lng_text(th.label,
                 !launcher_empty(m->setup_text_e) ? m->setup_text_e
                 : kind == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with "
                               "the local SDK, then verifies digests against the game identity. Always point Generate at "
                               "the .cue when one exists."
                             : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                               "Output is written next to the game.",
                 true);
        const char *label = !launcher_empty(m->setup_text_a) ? m->setup_text_a
                            : m->build_after_prepare        ? "Generate & rebuild…"
                            : kind == 1                     ? "Prepare disc…"
                                                            : "Convert raw dump…";
        // PlayStation preparation works on the file picked above, so it waits until that file
        // opens for reading. Other consoles convert a separate raw dump, which is why they ask for
        // a file here.
        if (kind == 1) {
            const bool ready = launcher_file_readable(m->rom_path);
            if (button(label, 220.0f, 34.0f, ready, fmt("Select a verified %s first", noun).c_str()))
                launcher_model_start_prepare_disc(m, m->rom_path);
        } else if (ImGui::Button(T(label), ImVec2(220.0f, 34.0f))) {
            ui_pick_file(m, "Select raw disc dump to convert", {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"},
                         "Disc dump", [m](const char *path) {
                             if (path)
                                 launcher_model_start_prepare_disc(m, path);
                         });
        }
    }

    // 5.-6. messages and buttons
    messages(m, th);
    if (m->toolchain_group) {
        // Going back also withdraws a skipped update, so the toolchain page can offer it again,
        // and clears messages that belonged to this page.
        if (button("Back", 100.0f, 34.0f, true)) {
            m->wizard_step = 0;
            m->toolchain_update_skipped = 0;
            m->job_message[0] = m->job_error[0] = 0;
        }
        ImGui::SameLine();
    }
    if (regen) {
        // One pointer does two jobs: null means that the rebuild may start, and otherwise it is
        // the reason shown as the button's tip.
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        const char *label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                      : "Generate & rebuild";
        if (button(label, 220.0f, 34.0f, !blocker, blocker))
            launcher_model_setup_start_bios_regen(m);
        ImGui::SameLine();
        if (button("Use OpenBIOS", 130.0f, 34.0f, true))
            launcher_model_request_bios_path(m, "");
        lng::delayed_tooltip(T("Play now with the bundled OpenBIOS (no rebuild)."));
    } else if (m->disc_prepare_required) {
        // No button in this case: setup ends by itself once the model allows it. This runs every
        // frame, so an exit_request of 3 keeps it from finishing again.
        if (launcher_model_can_finish_setup(m) && m->exit_request != 3)
            launcher_model_finish_setup(m);
    } else {
        const bool can = launcher_model_can_finish_setup(m);
        const char *tip = nullptr;
        // Declared outside the chain because tip may point into it and must stay valid until the
        // button is drawn.
        std::string tip_text;
        // The first obstacle that applies is the one explained, from the most basic to the most
        // special. The chain just words the reason; whether the button works is decided by can,
        // and an enabled button ignores the tip.
        if (!m->rom_selected)
            tip_text = fmt("Select a %s first", noun), tip = tip_text.c_str();
        else if (m->job_running)
            tip = "Wait for the current job to finish";
        else if (bios && m->bios_needs_prepare)
            tip = launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                           : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
        else if (bios && !m->bios_ok)
            tip = "BIOS check required";
        else if (m->netplay_available && disc_profile && !m->netplay_disc_ok)
            tip = "Disc mount / track layout not accepted";
        std::string label = confirm_only ? (bios ? fmt("Confirm BIOS and %s", noun) : fmt("Confirm %s", noun))
                                         : std::string(T("Continue to launcher"));
        if (button(label.c_str(), 220.0f, 34.0f, can, tip))
            launcher_model_finish_setup(m);
    }
    ImGui::SameLine();
    if (button("Quit", 100.0f, 34.0f, true))
        m->exit_request = 2;
}

}  // namespace

// Plain substring search that folds the letters A to Z by adding 32, so 'P' (80) becomes 'p'
// (112); other bytes must match exactly and the locale plays no part. A null argument gives false,
// an empty word gives true.
bool setup_plat_contains_ci(const char *text, const char *word)
{
    if (!text || !word)
        return false;
    const size_t n = std::strlen(word);
    for (const char *s = text; *s; ++s) {
        size_t i = 0;
        // Testing s[i] stops the comparison at the end of the text, so a word longer than what is
        // left fails without reading past it.
        for (; i < n && s[i]; ++i) {
            const char a = (s[i] >= 'A' && s[i] <= 'Z') ? char(s[i] + 32) : s[i];
            const char b = (word[i] >= 'A' && word[i] <= 'Z') ? char(word[i] + 32) : word[i];
            if (a != b)
                break;
        }
        if (i == n)
            return true;
    }
    return n == 0;
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &th)
{
    // A running job keeps this function active even after the wizard is closed, so the job is
    // still polled and its progress shown.
    if (!m->setup_wizard_offered || (!m->setup_wizard_open && !m->job_running))
        return;
    // Polled before job_running is read, so a job that ends now gives way to the wizard in this
    // same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    const float width = builtin_picker_active() && builtin_picker_embedded() ? 720.0f : 640.0f;
    // Must come before the window begins, as it applies to the next window. Equal lower and upper
    // widths fix the width; the height follows the content up to 92% of the viewport, so 920
    // pixels out of 1000.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(520.0f, width), 0.0f),
                                        ImVec2(std::max(520.0f, width), vp->Size.y * 0.92f));
    // On false there is no popup to end, so returning here must not pass EndPopup.
    if (!lng_begin_modal("First-run setup", m->setup_wizard_open != 0, width))
        return;
    // The picker takes over this window's contents instead of opening a second popup; when it
    // closes, the page comes back from the model's state.
    if (builtin_picker_active() && builtin_picker_embedded()) {
        draw_builtin_rom_picker_contents(m, th, false);
    } else {
        const char *game = launcher_empty(m->title) ? T("this game") : m->title;
        if (m->toolchain_group && m->wizard_step == 0)
            draw_toolchain_page(m, th, game);
        else
            draw_main_page(m, th, platform_kind(m), game);
    }
    ImGui::EndPopup();
}

// Has no way to cancel: the window opens and closes with job_running alone.
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!lng_begin_modal("Setup progress", m->job_running != 0, 480.0f))
        return;
    // Falls back from the job's title to the host's setup title, then to a plain word.
    const char *title = m->job_title[0] ? m->job_title : !launcher_empty(m->setup_title) ? m->setup_title : "Setup";
    lng_text(th.accent, title);
    lng_text(th.label, fmt("Please wait — %s is working. Do not close this window.",
                           launcher_empty(m->title) ? T("this game") : m->title)
                           .c_str(),
             true);
    const char *status = m->job_message[0] ? m->job_message : T("Working…");
    const float width = ImGui::GetContentRegionAvail().x;
    // Room for two lines, the spacing between items and one spare pixel: with a line height of 16
    // and a spacing of 4 that is 37. The fixed height keeps the window from jumping as status
    // texts change length.
    const float two_lines = ImGui::GetTextLineHeight() * 2.0f + ImGui::GetStyle().ItemSpacing.y + 1.0f;
    std::string shown = status;
    if (ImGui::CalcTextSize(status, nullptr, false, width).y > two_lines) {
        // The longest prefix, cut before a UTF-8 lead byte, that fits in two lines with "…".
        size_t lo = 0, hi = std::strlen(status);
        // Binary search by byte count, in which hi drops below each length that proves too tall.
        // The + 1 rounds mid up: with lo 4 and hi 5 it tries 5, whereas rounding down would try 4
        // again without end.
        while (lo < hi) {
            const size_t mid = (lo + hi + 1) / 2;
            const std::string candidate = std::string(status, mid) + "\xE2\x80\xA6";
            if (ImGui::CalcTextSize(candidate.c_str(), nullptr, false, width).y <= two_lines)
                lo = mid;
            else
                hi = mid - 1;
        }
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's first byte. For "é" (C3 A9), a cut before A9 moves to before C3 and drops
        // the whole letter.
        while (lo > 0 && (static_cast<unsigned char>(status[lo]) & 0xC0) == 0x80)
            --lo;
        shown = std::string(status, lo) + "\xE2\x80\xA6";
    }
    // Tested on the full status, not the shortened text, so a warning keeps its colour when the
    // telling words were cut off. The match is case-sensitive.
    const bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                         std::strstr(status, "DO NOT");
    ImGui::BeginChild("##progress_status", ImVec2(width, two_lines), false, ImGuiWindowFlags_NoScrollbar);
    lng_text(warning ? th.warn : th.accent, shown.c_str(), true);
    ImGui::EndChild();
    // A negative progress means that the share done is unknown, and the spinner value moves the
    // bar instead. The empty overlay text suppresses ImGui's percentage.
    ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_spinner, ImVec2(-1.0f, 14.0f), "");
    if (m->job_error[0])
        lng_text(th.warn, m->job_error, true);
    ImGui::EndPopup();
}
