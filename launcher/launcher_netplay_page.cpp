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

void draw_players_online(LauncherModel *m, const MirselLauncherCNetplayCallbacks *np, const LauncherTheme &th)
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
            np_player_menu(m, th, p.account_id, p.name, nullptr);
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
        draw_players_online(m, np, th);
        ImGui::EndChild();
    }
}

void draw_netplay_modals(LauncherModel *m, const LauncherTheme &th)
{
    draw_netplay_network_modal(m, th);
    draw_netplay_host_modal(m, th);
    draw_netplay_direct_modal(m, th);
    draw_netplay_automatch_modal(m, th);
    draw_netplay_player_modal(m, th);
    draw_netplay_report_modal(m, th);
}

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

namespace {

char s_host_create_status[160];

void disabled_begin(bool disabled)
{
    if (disabled)
        ImGui::BeginDisabled();
}
void disabled_end(bool disabled)
{
    if (disabled)
        ImGui::EndDisabled();
}

}  // namespace

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!m->np_host_modal_open)
        s_host_create_status[0] = 0;
    if (!lng_begin_modal(T("Host Lobby"), m->np_host_modal_open && m->netplay_available, 520.0f))
        return;
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    lng_text(th.label, "Lobby name");
    ImGui::SetNextItemWidth(430.0f);
    if (ImGui::InputText("##host_lobby_name", m->np_lobby_name, sizeof m->np_lobby_name))
        m->np_lobby_name_error[0] = 0;
    if (m->np_lobby_name_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430.0f);
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_lobby_name_error);
        ImGui::PopTextWrapPos();
    }

    const bool type_shown = np->lobby_kind_supported && np->lobby_kind_supported(np->user_data);
    int kind = 0;
    if (type_shown) {
        lng_text(th.label, "Lobby Type");
        kind = np->lobby_kind ? np->lobby_kind(np->user_data) : 0;
        const char *kinds[] = {T("Standard — 1 console, 2 players"), T("ZOD-Idir — 2 consoles, 4 players")};
        ImGui::SetNextItemWidth(430.0f);
        if (ImGui::BeginCombo("##host_lobby_kind", kinds[kind == 1 ? 1 : 0])) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(kinds[k], k == kind) && np->set_lobby_kind)
                    np->set_lobby_kind(np->user_data, k);
            ImGui::EndCombo();
        }
        kind = np->lobby_kind ? np->lobby_kind(np->user_data) : 0;
        if (kind == 1) {
            ImGui::SameLine();
            lng_text(th.label, "P1/P2 on console A, P3/P4 on console B");
        }
        m->np_max_players_choice = kind == 1 ? 4 : 2;
    }

    const NpHostPlayers players = np_host_players(m, type_shown);
    lng_text(th.label, "Max Players");
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->np_max_players_choice);
    disabled_begin(players.disabled);
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= players.choices; ++n) {
            std::snprintf(preview, sizeof preview, "%d", n);
            if (ImGui::Selectable(preview, n == m->np_max_players_choice))
                np_host_pick_players(m, n);
        }
        ImGui::EndCombo();
    }
    disabled_end(players.disabled);
    char line[96];
    if (m->np_lan_only && players.choices < players.online && !type_shown) {
        ImGui::SameLine();
        std::snprintf(line, sizeof line, T("(LAN / Direct IP rooms are %d-player)"), players.choices);
        ImGui::TextColored(lng_col(th.label), "%s", line);
        std::snprintf(line, sizeof line, T("Host online for up to %d players."), players.online);
        ImGui::TextColored(lng_col(th.label), "%s", line);
    } else if (players.disabled) {
        ImGui::SameLine();
        lng_text(th.label, kind == 1 ? "(set by lobby type)" : type_shown ? "(one console seats 2)"
                                                                          : "(this game is 2-player)");
    }

    if (np->spectators_allowed && np->set_spectators_allowed && !m->np_lan_only) {
        bool allow = np->spectators_allowed(np->user_data) != 0;
        if (ImGui::Checkbox(T("Allow Spectators"), &allow))
            np->set_spectators_allowed(np->user_data, allow ? 1 : 0);
        ImGui::SameLine();
        std::snprintf(line, sizeof line, T("up to %d, on top of the players"), 4);
        ImGui::TextColored(lng_col(th.label), "%s", line);
    }

    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableSetupColumn("ip");
        ImGui::TableSetupColumn("port");
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        lng_text(th.label, "Advertised IP Address");
        ImGui::TableNextColumn();
        lng_text(th.label, "Port");
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1.0f);
        if (m->np_address_count < 2) {
            np_copyable_readonly_input("##host_ip", m->np_advertised_ip, sizeof m->np_advertised_ip, th);
        } else {
            auto shown = [m](int i, char *out, size_t size) {
                const auto &c = m->np_address_candidates[i];
                if (c.label[0])
                    std::snprintf(out, size, "%s (%s)", c.label, c.address);
                else
                    std::snprintf(out, size, "%s", c.address);
            };
            int current = 0;
            for (int i = 0; i < m->np_address_count; ++i)
                if (!std::strcmp(m->np_address_candidates[i].address, m->np_advertised_ip))
                    current = i;
            char text[140];
            shown(current, text, sizeof text);
            if (ImGui::BeginCombo("##host_ip", text)) {
                for (int i = 0; i < m->np_address_count; ++i) {
                    shown(i, text, sizeof text);
                    ImGui::PushID(i);
                    if (ImGui::Selectable(text, i == current))
                        np_host_pick_address(m, i, k_network_settings_path);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port, ImGuiInputTextFlags_CharsDecimal);
        if (ImGui::IsItemDeactivatedAfterEdit())
            np_save_network_settings(m);
        ImGui::EndTable();
    }
    lng_text(th.label, "Password (optional)");
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", m->np_host_password, sizeof m->np_host_password,
                     ImGuiInputTextFlags_Password);

    if (ImGui::Button(T("Cancel"), ImVec2(120.0f, 0))) {
        m->np_host_modal_open = 0;
        s_host_create_status[0] = 0;
    }
    ImGui::SameLine();
    const bool ready = np_host_create_ready(m);
    disabled_begin(!ready);
    const bool create = ImGui::Button(T("Create Lobby"), ImVec2(220.0f, 0));
    disabled_end(!ready);
    if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T("Mount the supported .cue dump for netplay."));
    if (create)
        np_host_create(m, s_host_create_status, sizeof s_host_create_status);
    if (s_host_create_status[0])
        lng_text(th.warn, s_host_create_status, true);
    ImGui::EndPopup();
}

void draw_netplay_direct_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!lng_begin_modal(T("Join Direct"), m->np_direct_modal_open && m->netplay_available))
        return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
    lng_text(th.text,
             "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce "
             "via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. "
             "Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
             "(Qeln) lobbies: join from the server list instead.");
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(T("Host IP"), m->np_direct_ip, sizeof m->np_direct_ip);
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputText(T("Port"), m->np_direct_port, sizeof m->np_direct_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(T("Password (optional)"), m->np_join_password, sizeof m->np_join_password,
                     ImGuiInputTextFlags_Password);
    if (m->np_status[0])
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_status);
    if (ImGui::Button(T("Cancel"), ImVec2(120.0f, 0)))
        m->np_direct_modal_open = 0;
    ImGui::SameLine();
    const bool ready = np_join_direct_ready(m);
    disabled_begin(!ready);
    if (ImGui::Button(T("Join Direct"), ImVec2(140.0f, 0)))
        np_join_direct(m);
    disabled_end(!ready);
    ImGui::EndPopup();
}

void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np)
        return;
    if (lng_begin_modal(T("Automatch"), m->np_automatch_modal_open != 0)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440.0f);
        lng_text(th.text, "Pick a queue. The server owns these settings for the whole match -- both players agreed to "
                          "them by queueing here, so neither side can change them once a pair is found.");
        ImGui::PopTextWrapPos();
        const int count = np->automatch_queue_count ? np->automatch_queue_count(np->user_data) : 0;
        if (count <= 0)
            lng_text(th.warn, "This server has no automatch queues.");
        for (int i = 0; i < count && np->automatch_queue_get; ++i) {
            MirselLauncherCNetplayQueue q;
            std::memset(&q, 0, sizeof q);
            if (!np->automatch_queue_get(np->user_data, i, &q))
                continue;
            q.id[sizeof q.id - 1] = q.label[sizeof q.label - 1] = q.description[sizeof q.description - 1] = 0;
            q.release[sizeof q.release - 1] = 0;
            ImGui::PushID(i);
            if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280.0f, 34.0f))) {
                np_automatch_queue(m, q.id);
                m->np_automatch_modal_open = 0;
            }
            ImGui::PopID();
            if (q.description[0])
                ImGui::TextColored(lng_col(th.label), "%s", q.description);
            if (q.release[0])
                ImGui::TextColored(lng_col(th.label), T("Release %s"), q.release);
            ImGui::Spacing();
        }
        if (ImGui::Button(T("Cancel"), ImVec2(120.0f, 0)))
            m->np_automatch_modal_open = 0;
        ImGui::EndPopup();
    }

    const int state = np->automatch_state ? np->automatch_state(np->user_data) : 0;
    const bool offered = state == 2 || state == 3;
    if (!offered)
        m->np_match_found_shown = 0;
    if (!lng_begin_modal(T("Match found"), offered))
        return;
    m->np_match_found_shown = 1;
    MirselLauncherCNetplayOffer offer;
    std::memset(&offer, 0, sizeof offer);
    const bool have = np->automatch_offer_get && np->automatch_offer_get(np->user_data, &offer);
    offer.name[sizeof offer.name - 1] = offer.handle[sizeof offer.handle - 1] = offer.queue[sizeof offer.queue - 1] = 0;
    char line[160];
    if (have) {
        char name[96];
        emoji_display(offer.name[0] ? offer.name : T("Opponent"), name, sizeof name);
        ImGui::TextUnformatted(name);
        if (offer.handle[0])
            ImGui::TextColored(lng_col(th.label), "@%s", offer.handle);
        if (offer.queue[0])
            ImGui::TextColored(lng_col(th.label), T("Queue: %s"), offer.queue);
        if (offer.latency_ms < 0)
            lng_text(th.label, "Estimated latency: unknown");
        else
            ImGui::TextColored(lng_col(th.label), T("Estimated latency: ~%d ms"), offer.latency_ms);
    } else {
        lng_text(th.text, "An opponent is ready.");
    }
    if (state == 3) {
        std::snprintf(line, sizeof line, T("Waiting for %s to accept..."),
                      have && offer.name[0] ? offer.name : T("the other player"));
        ImGui::TextColored(lng_col(th.accent), "%s", line);
        lng_text(th.label, "If they decline you go back to the front of the queue, not the back.", true);
    } else {
        if (have)
            ImGui::TextColored(lng_col(offer.seconds_left > 5 ? th.text : th.warn), T("Auto-declines in %ds"),
                               offer.seconds_left);
        if (ImGui::Button(T("Accept"), ImVec2(140.0f, 34.0f)) && np->automatch_respond)
            np->automatch_respond(np->user_data, 1);
        ImGui::SameLine();
        if (ImGui::Button(T("Decline"), ImVec2(140.0f, 34.0f)) && np->automatch_respond)
            np->automatch_respond(np->user_data, 0);
        lng_text(th.label, "Declining or letting this lapse puts you on a short queue cooldown.", true);
    }
    ImGui::EndPopup();
}

void draw_netplay_footer(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np)
        return;
    if (ImGui::Button(T("Host Lobby"), ImVec2(150.0f, 46.0f)))
        np_open_host_modal(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Network Settings"), ImVec2(170.0f, 46.0f))) {
        launcher_copy(m->np_lobby_url, np->get_lobby_url ? np->get_lobby_url(np->user_data) : "");
        m->np_network_modal_open = 1;
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Refresh"), ImVec2(120.0f, 46.0f))) {
        np_connect_and_list(m);
        m->np_selected_lobby = -1;
    }
    lng::delayed_tooltip(T("Reload server lobbies and rescan LAN/Direct IP"));
    ImGui::SameLine();
    if (m->np_mode == 1) {
        if (ImGui::Button(T("Join Direct"), ImVec2(150.0f, 46.0f)))
            m->np_direct_modal_open = 1;
        return;
    }
    const int state = np->automatch_state ? np->automatch_state(np->user_data) : 0;
    char label[64];
    if (state == 1) {
        const int s = np->automatch_queued_seconds ? np->automatch_queued_seconds(np->user_data) : 0;
        std::snprintf(label, sizeof label, "⚡ %s %d:%02d", T("Queued"), s / 60, s % 60);
    } else {
        std::snprintf(label, sizeof label, "⚡ %s", T("Automatch"));
    }
    const bool supported = np->automatch_supported && np->automatch_supported(np->user_data);
    const bool pending = state == 2 || state == 3;
    const int waiting = np->automatch_waiting_count ? np->automatch_waiting_count(np->user_data) : 0;
    const ImVec2 at = ImGui::GetCursorPos();
    disabled_begin(!supported || pending);
    if (ImGui::Button(label, ImVec2(190.0f, 46.0f)))
        np_automatch_button(m);
    disabled_end(!supported || pending);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T(!np->automatch_supported  ? "This build has no automatch support yet"
                                  : !supported              ? "This lobby server does not offer automatch"
                                  : pending                 ? "Answer the match offer to continue"
                                  : state == 1 && waiting   ? "Others are waiting in this queue - click to leave"
                                  : state == 1              ? "Nobody else is waiting yet - click to leave"
                                                            : "Queue for a match against anyone else waiting"));
    if (state == 1) {
        ImGui::SetCursorPos(ImVec2(at.x, at.y + 48.0f));
        ImGui::TextColored(lng_col(th.label), T("%d waiting"), waiting);
    }
}

void np_player_menu(LauncherModel *m, const LauncherTheme &th, const char *account_id, const char *display_name,
                    const char *message_id)
{
    if (!m || m->np_mode != 2 || !ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight))
        return;
    char title[96];
    emoji_display(display_name && *display_name ? display_name : T("Player"), title, sizeof title);
    ImGui::TextColored(lng_col(th.label), "%s", title);
    ImGui::Separator();
    if (!account_id || !*account_id) {
        lng_text(th.label, "Signed-out players cannot be ignored:");
        lng_text(th.label, "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    const int level = mirsel_moderation_level(account_id);
    if (ImGui::MenuItem(T("Ignore Player"), nullptr, level != 0, level != 2))
        np_toggle_ignore(account_id, display_name);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T(level == 2 ? "Already blocked, which includes this"
                                             : "Hide their chat. They can still be in your lobby."));
    if (ImGui::MenuItem(T("Block Player"), nullptr, level == 2))
        np_toggle_block(account_id, display_name);
    lng::delayed_tooltip(T("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (np && np->report_messages && message_id && *message_id) {
        ImGui::Separator();
        if (ImGui::MenuItem(T("Report Message...")))
            np_report_start(m, message_id, display_name);
        lng::delayed_tooltip(T("Send this line to the server's moderation queue. The server records what IT relayed, "
                               "not text from here."));
    }
    ImGui::Separator();
    if (ImGui::MenuItem(T("Moderation list...")))
        m->np_moderation_open = 1;
    ImGui::EndPopup();
}

void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!lng_begin_modal(T("Player Name"), m->np_name_modal_open != 0))
        return;
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    const char *label = "Player name";
    bool signed_in = false;
    if (np && np->sign_in_state && np->signin_offered && np->signin_offered(np->user_data)) {
        const int state = np->sign_in_state(np->user_data);
        if (state == 2) {
            signed_in = true;
            lng_text(th.label, "Signed in as");
            ImGui::SameLine(0, 6.0f);
            const char *name = np->signin_name ? np->signin_name(np->user_data) : nullptr;
            char shown[128];
            emoji_display(name && *name ? name : T("Signed in"), shown, sizeof shown);
            ImGui::TextColored(lng_col(th.ok), "%s", shown);
            const char *handle = np->signin_handle ? np->signin_handle(np->user_data) : nullptr;
            if (handle && *handle) {
                ImGui::SameLine();
                ImGui::TextColored(lng_col(th.label), "@%s", handle);
            }
            if (ImGui::Button(T("Sign out"), ImVec2(120.0f, 0))) {
                if (np->sign_out)
                    np->sign_out(np->user_data);
                m->np_name_error[0] = 0;
            }
            label = "Display name (other players see this)";
        } else if (state == 1) {
            lng_text(th.accent, "Waiting for Discord…");
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360.0f);
            lng_text(th.label, "Finish signing in on the page that opened in your browser, then come back here.");
            ImGui::PopTextWrapPos();
        } else {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360.0f);
            lng_text(th.label, "Sign in with Discord so your name is yours across sessions. Optional — you can play "
                               "as a guest.");
            if (ImGui::Button(T("Sign in with Discord"), ImVec2(200.0f, 0)))
                np_begin_signin(m);
            const char *error = state == 3 && np->sign_in_error ? np->sign_in_error(np->user_data) : nullptr;
            if (error && *error)
                ImGui::TextColored(lng_col(th.warn), "%s", error);
            ImGui::PopTextWrapPos();
        }
        if (state != 1) {
            ImGui::Spacing();
            ImGui::Separator();
            ImGui::Spacing();
        }
    }
    lng_text(th.label, label);
    ImGui::SetNextItemWidth(320.0f);
    const bool enter = ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited())
        m->np_name_error[0] = 0;
    else if (m->np_name_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320.0f);
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_name_error);
        ImGui::PopTextWrapPos();
    }
    ImGui::Spacing();
    if (ImGui::Button(T("Cancel"), ImVec2(120.0f, 0)))
        np_name_cancel(m);
    ImGui::SameLine();
    const bool empty = !m->np_name_edit[0];
    disabled_begin(empty);
    const bool save = ImGui::Button(T("Save"), ImVec2(120.0f, 0));
    disabled_end(empty);
    if ((save || enter) && !empty)
        np_name_save(m, signed_in);
    ImGui::EndPopup();
}

void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!lng_begin_modal(T("Report Message"), m->np_report_open != 0, 520.0f))
        return;
    lng_text(th.label, "Reporting a message from");
    ImGui::SameLine(0, 5.0f);
    char player[96];
    emoji_display(m->np_report_player, player, sizeof player);
    ImGui::TextUnformatted(player);
    ImGui::Spacing();
    if (m->np_report_reason < 0 || m->np_report_reason > 6)
        m->np_report_reason = 0;
    lng_text(th.label, "Reason");
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##report_reason", T(np_report_reason_label(m->np_report_reason)))) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(T(np_report_reason_label(i)), i == m->np_report_reason))
                m->np_report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::Spacing();
    lng_text(th.label, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", T("What happened, in a sentence"), m->np_report_note,
                             sizeof m->np_report_note);
    ImGui::Spacing();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    lng_text(th.label, "The server already has the message and records its own copy, along with a little of the "
                       "conversation around it. Nothing is sent from here except the reason and your note.");
    ImGui::PopTextWrapPos();
    if (m->np_report_error[0]) {
        ImGui::Spacing();
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_report_error);
    }
    ImGui::Spacing();
    if (ImGui::Button(T("Cancel"), ImVec2(120.0f, 0)))
        m->np_report_open = 0;
    ImGui::SameLine();
    const bool can = np_report_can_send(m);
    disabled_begin(!can);
    if (ImGui::Button(T("Send Report"), ImVec2(150.0f, 0)))
        np_report_send(m);
    disabled_end(!can);
    ImGui::EndPopup();
}

bool np_chat_text(const char *input, char *out, size_t size)
{
    if (!input || !out || size == 0)
        return false;
    while (*input == ' ')
        ++input;
    size_t n = std::strlen(input);
    while (n && input[n - 1] == ' ')
        --n;
    if (!n) {
        out[0] = 0;
        return false;
    }
    char trimmed[k_emoji_text_max];
    launcher_copy(trimmed, std::string(input, n).c_str());
    char restored[k_emoji_text_max];
    emoji_restore(trimmed, restored);
    launcher_copy(out, size, restored);
    return true;
}

bool np_chat_send(LauncherModel *m, int (*send)(void *, const char *), void *user, char *input,
                  const char *failure_text)
{
    char text[k_emoji_text_max];
    if (!send || !np_chat_text(input, text, sizeof text)) {
        if (input)
            input[0] = 0;
        return false;
    }
    if (send(user, text) != 0) {
        launcher_copy(m->np_status, launcher_i18n_text(failure_text));
        return false;
    }
    input[0] = 0;
    return true;
}

