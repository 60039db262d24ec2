// launcher/launcher_netplay_page.cpp — the netplay mode page, the Netplay view's lobby browser, the Network
// Settings modal, the read-only address field and the identity panel. The rules are launcher_netplay's.
#include "launcher/launcher_emoji_text.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_network.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <cstdio>
#include <cstring>

namespace {

const char *T(const char *text) { return launcher_i18n_text(text); }

double s_quiet_signin_since = 0;

const MirselLauncherCNetplayCallbacks *table_of(const LauncherModel *m)
{
    return m && m->netplay_available ? m->netplay : nullptr;
}

void display_choice(LauncherModel *m)
{
    if (m->netplay_view_count <= 1 || !m->netplay_views)
        return;
    int &choice = m->settings.netplay_mode_index;
    const int count = m->netplay_view_count;
    if (choice < 0 || choice >= count)
        choice = 0;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo(T("Your display##netplay_view"), T(m->netplay_views[choice]))) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(T(m->netplay_views[i]), i == choice))
                choice = i;
        ImGui::EndCombo();
    }
    lng::delayed_tooltip(T("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

// The lobby browser's table of rows from the table.
void draw_lobby_table(LauncherModel *m, const MirselLauncherCNetplayCallbacks *np, const LauncherTheme &th)
{
    const int count = np->lobby_count ? np->lobby_count(np->user_data) : 0;
    if (!ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH))
        return;
    ImGui::TableSetupColumn(T("Lobby"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Players"));
    ImGui::TableSetupColumn(T("Spectators"));
    ImGui::TableSetupColumn(T("Latency"));
    ImGui::TableSetupColumn(T("Join"));
    ImGui::TableHeadersRow();
    if (count < 1) {
        ImGui::TableNextRow(0, 32.0f);
        ImGui::TableNextColumn();
        lng_text(th.label, "No lobbies yet - host one.");
    }
    for (int i = 0; i < count && np->lobby_join_info; ++i) {
        MirselLauncherCNetplayLobby lobby;
        std::memset(&lobby, 0, sizeof lobby);
        if (!np->lobby_join_info(np->user_data, i, &lobby))
            continue;
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 32.0f);
        ImGui::TableNextColumn();
        if (ImGui::Selectable("##lobby_row", i == m->np_selected_lobby,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                  ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(0, 32.0f))) {
            m->np_selected_lobby = i;
            m->np_status[0] = 0;
        }
        ImGui::SameLine();
        char title[96], shown[96];
        np_lobby_title(lobby, title, sizeof title);
        emoji_display(title, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        ImGui::Text("%d/%d", lobby.players, lobby.max_players);
        ImGui::TableNextColumn();
        if (lobby.spectators_allowed && lobby.max_spectators > 0)
            ImGui::Text("%d/%d", lobby.spectators, lobby.max_spectators);
        else
            lng_text(th.label, "No");
        ImGui::TableNextColumn();
        if (lobby.latency_ms < 0)
            lng_text(th.label, "—");
        else
            ImGui::Text(T("%d ms"), lobby.latency_ms);
        ImGui::TableNextColumn();
        const bool disc_ok = launcher_model_netplay_disc_ok(m);
        if (!disc_ok)
            ImGui::BeginDisabled();
        if (ImGui::Button(T("Join"), ImVec2(64.0f, 24.0f))) {
            m->np_selected_lobby = i;
            m->np_status[0] = 0;
        }
        if (!disc_ok)
            ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void draw_players_online(const MirselLauncherCNetplayCallbacks *np, const LauncherTheme &th)
{
    const int count = np->online_player_count(np->user_data);
    lng_text(th.accent, "PLAYERS ONLINE");
    ImGui::SameLine();
    ImGui::TextColored(lng_col(th.label), "%d", count);
    lng::delayed_tooltip(T("Players on the lobby server for this game."));
    if (count < 1) {
        lng_text(th.label, "Nobody else is online for this game.", true);
        return;
    }
    if (!ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg))
        return;
    ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Where"));
    ImGui::TableHeadersRow();
    for (int i = 0; i < count; ++i) {
        MirselLauncherCNetplayPlayer p;
        std::memset(&p, 0, sizeof p);
        if (!np->online_player_get(np->user_data, i, &p) || !np_player_listed(p))
            continue;
        p.name[sizeof p.name - 1] = 0;
        p.account_id[sizeof p.account_id - 1] = 0;
        p.where[sizeof p.where - 1] = 0;
        char name[96];
        emoji_display(p.name[0] ? p.name : T("Player"), name, sizeof name);
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 26.0f);
        ImGui::TableNextColumn();
        if (p.is_self) {
            ImGui::TextColored(lng_col(th.accent), "%s", name);
            ImGui::SameLine();
            lng_text(th.label, "(you)");
        } else {
            ImGui::TextUnformatted(name);
            if (mirsel_moderation_is_ignored(p.account_id)) {
                ImGui::SameLine();
                lng_text(th.label, "(ignored)");
            }
        }
        ImGui::TableNextColumn();
        if (p.in_lobby) {
            if (p.hosting)
                lng_text(th.ok, "Hosting");
            else
                lng_text(th.text, "In lobby");
            if (p.where[0] && ImGui::IsItemHovered()) {
                char where[96];
                emoji_display(p.where, where, sizeof where);
                ImGui::SetTooltip("%s", where);
            }
        } else {
            lng_text(th.label, "Browsing");
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

bool np_mode_card(const LauncherTheme &th, const char *id, const char *title, const char *body, bool accent,
                  float width)
{
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 150.0f);
    const bool clicked = ImGui::InvisibleButton("##card", size);
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    dl->AddRectFilled(at, end, lng_u32(hot ? th.frame_hover : th.panel), 10.0f);
    dl->AddRect(at, end, lng_u32(!hot ? th.border : accent ? th.accent : th.accent_alt), 10.0f, 0, hot ? 2.0f : 1.0f);
    dl->AddText(ImVec2(at.x + 20.0f, at.y + 18.0f), lng_u32(accent ? th.accent : th.text), T(title));
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20.0f, at.y + 50.0f), lng_u32(th.label), T(body),
                nullptr, width - 68.0f);
    ImGui::SetCursorScreenPos(ImVec2(at.x, end.y + 14.0f));
    ImGui::PopID();
    return clicked;
}

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &th)
{
    display_choice(m);
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (np && np->pump)
        np->pump(np->user_data);
    const float w = ImGui::GetContentRegionAvail().x;
    const float card_w = w > 900.0f ? 420.0f : (w - 30.0f) / 2.0f;
    const float wrap = w > 900.0f ? 760.0f : (w < 760.0f ? w : 760.0f);
    lng_text(th.accent, "NETPLAY");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    lng_text(th.label, "How do you want to play? You can change this any time by coming back here.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 18.0f));
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(th, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No account, "
                     "no lobby server.",
                     false, card_w))
        np_choose_lan(m);
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24.0f, top.y));
    const NpOnlineCard card = np_online_card(m, ImGui::GetTime(), &s_quiet_signin_since);
    if (!card.enabled)
        ImGui::BeginDisabled();
    if (np_mode_card(th, "online", "Online Netplay", card.body, true, card_w))
        np_choose_online(m, card);
    if (!card.enabled)
        ImGui::EndDisabled();
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
    if (!card.signin)
        return;
    const int state = np->sign_in_state(np->user_data);
    if (state == 2) {
        lng_text(th.label, "Signed in as");
        ImGui::SameLine();
        const char *name = np->signin_name ? np->signin_name(np->user_data) : nullptr;
        char shown[128];
        emoji_display(name ? name : "", shown, sizeof shown);
        ImGui::TextColored(lng_col(th.ok), "%s", shown);
    } else if (card.checking) {
        lng_text(th.label, card.enabled ? "Still checking your saved sign-in — you can continue as a guest."
                                        : "Checking your saved sign-in…");
    } else if (state == 3) {
        const char *error = np->sign_in_error ? np->sign_in_error(np->user_data) : nullptr;
        const bool has = error && *error;
        char line[320];
        std::snprintf(line, sizeof line, T("Not signed in%s%s"), has ? " — " : "", has ? error : "");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760.0f);
        ImGui::TextColored(lng_col(th.warn), "%s", line);
        ImGui::PopTextWrapPos();
    }
}

void draw_netplay(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    display_choice(m);
    np_load_settings_once(m, k_network_settings_path);
    np_netplay_frame(m);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const NpPaneLayout layout = np_pane_layout(m, avail.x, avail.y, ImGui::GetStyle().ItemSpacing.y);
    ImGui::BeginChild("netplay_lobbies", ImVec2(layout.lobby_width, layout.lobby_height), true);
    lng_text(th.accent, "LOBBIES");
    if (m->np_status[0])
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_status);
    if (np->set_lobby_scope)
        np->set_lobby_scope(np->user_data, m->np_mode == 1 ? 1 : 2);
    draw_lobby_table(m, np, th);
    ImGui::EndChild();
    if (layout.players) {
        ImGui::SameLine();
        ImGui::BeginChild("netplay_online", ImVec2(300.0f, layout.lobby_height), true);
        draw_players_online(np, th);
        ImGui::EndChild();
    }
}

void draw_netplay_modals(LauncherModel *m, const LauncherTheme &th) { draw_netplay_network_modal(m, th); }

void draw_netplay_network_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!lng_begin_modal(T("Network Settings"), m->np_network_modal_open, 520.0f))
        return;
    lng_text(th.label, "Lobby server URL");
    ImGui::SetNextItemWidth(440.0f);
    const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    if (m->netplay_available && np && np->set_relay_mode) {
        lng_text(th.label, "Online match relay");
        const char *items[] = {T("Host (your connection)"), T("Lobby server")};
        int index = m->np_relay_host ? 0 : 1;
        ImGui::SetNextItemWidth(440.0f);
        if (ImGui::Combo("##online_relay", &index, items, 2))
            m->np_relay_host = index == 0 ? 1 : 0;
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(380.0f);
            ImGui::TextUnformatted(T(
                "Host (default): when you host, your PC carries the match on its own UDP port and your guests "
                "connect to you. The lobby opens the port with UPnP or NAT-PMP when your router allows it, otherwise "
                "it needs a forwarded port. A guest who cannot reach you falls back to the lobby server's relay "
                "automatically, so matches always connect.\n\nLobby server: every match you host goes through the "
                "lobby server's relay."));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    if (ImGui::Button(T("Cancel"), ImVec2(120.0f, 0)))
        np_network_settings_cancel(m);
    ImGui::SameLine();
    const bool empty = !m->np_lobby_url[0];
    if (empty)
        ImGui::BeginDisabled();
    const bool save = ImGui::Button(T("Save"), ImVec2(120.0f, 0));
    if (empty)
        ImGui::EndDisabled();
    if (save || enter)
        np_network_settings_save(m, k_network_settings_path);
    ImGui::EndPopup();
}

void np_copyable_readonly_input(const char *id, const char *text, size_t capacity, const LauncherTheme &th)
{
    ImVec4 field = lng_col(th.frame);
    field.x *= 0.65f;
    field.y *= 0.65f;
    field.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(th.label));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, field);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, field);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, field);
    // ImGui does not write through a read-only field; the cast only fits its signature.
    ImGui::InputText(id, const_cast<char *>(text), capacity, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

bool avail_identity(LauncherModel *m) { return m && m->identity_offered; }

void panel_identity_draw(LauncherModel *m, const LauncherTheme &th)
{
    lng::begin_child_auto_height("identity", 0.0f, true);
    eyebrow_tracked("ONLINE");
    ImGui::TextUnformatted(T("Player name"));
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##identity_name", T("console default"), m->settings.player_name,
                             sizeof m->settings.player_name);
    lng::delayed_tooltip(T("The name other players see online (the console nickname). Leave empty for the default."));
    if (m->identity_text && *m->identity_text) {
        ImGui::Dummy(ImVec2(0, 4.0f));
        lng_text(th.label, m->identity_text, true);
    }
    lng::end_child_auto_height();
}
