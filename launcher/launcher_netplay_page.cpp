// launcher/launcher_netplay_page.cpp — the netplay mode page, the Netplay view's lobby browser, the Network
// Settings modal, the read-only address field and the identity panel. The rules are launcher_netplay's.
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_emoji_text.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_network.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Draws the netplay screens with ImGui: the mode choice, the lobby browser, the lobby room, their
// footers and their modals. Nothing is cached between frames: each draw asks the netplay callback
// table for the current lobbies, seats, chat and offers, and passes clicks to the np_ functions or
// straight back to the table. The model holds the open flags, text fields and status lines that
// link a button in one function to a modal in another. Callbacks in the table may be null, so a
// missing one hides or disables its control or selects a default.
const char *T(const char *text) { return launcher_i18n_text(text); }

// Start time of the saved sign-in check, in ImGui::GetTime seconds, with 0 meaning none is
// running. It has to outlive the frame because np_online_card compares it with the current time
// and updates it through the pointer it is given.
double s_quiet_signin_since = 0;

// Gives the callback table only while netplay is marked available, so callers test one pointer
// instead of both fields. A null model also gives null.
const MirselLauncherCNetplayCallbacks *table_of(const LauncherModel *m)
{
    return m && m->netplay_available ? m->netplay : nullptr;
}

// Lets the player choose which display layout netplay uses. The choice is a reference into the
// settings, so a pick changes them directly. With one view or none there is nothing to choose and
// the row is not drawn.
void display_choice(LauncherModel *m)
{
    if (m->netplay_view_count <= 1 || !m->netplay_views)
        return;
    int &choice = m->settings.netplay_mode_index;
    const int count = m->netplay_view_count;
    // A stored index can be out of range for the views offered now, for example 3 with two views.
    // It falls back to view 0 before it is used to index netplay_views for the preview.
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
    // A table without lobby_count is treated as an empty list, which leads to the hint row below
    // rather than an empty table.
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
    // The index i is the lobby's identity throughout this loop: it is the ImGui ID, the stored
    // selection and what the provider is asked for. A row whose details cannot be fetched is
    // skipped without shifting the indices of the others.
    for (int i = 0; i < count && np->lobby_join_info; ++i) {
        MirselLauncherCNetplayLobby lobby;
        std::memset(&lobby, 0, sizeof lobby);
        if (!np->lobby_join_info(np->user_data, i, &lobby))
            continue;
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 32.0f);
        ImGui::TableNextColumn();
        // The selectable covers the whole row and is drawn first. AllowItemOverlap is what lets
        // the Join button, submitted later on top of it, receive its own clicks; without it the
        // row would take them.
        if (ImGui::Selectable("##lobby_row", i == m->np_selected_lobby,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                  ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(0, 32.0f))) {
            m->np_selected_lobby = i;
            // A new selection clears the old status, so a message about a previous join attempt is
            // not read as being about this row. The clearing must come before np_join_selected,
            // which may write a new reason.
            m->np_status[0] = 0;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                np_join_selected(m);
        }
        np_draw_country_flag(th, lobby.country);
        ImGui::SameLine();
        char title[96], shown[96];
        np_lobby_title(lobby, title, sizeof title);
        emoji_display(title, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        ImGui::Text("%d/%d", lobby.players, lobby.max_players);
        ImGui::TableNextColumn();
        // Spectator numbers appear only when the lobby both allows them and has seats for them.
        // Allowed with a maximum of 0 reads as "No", not "0/0".
        if (lobby.spectators_allowed && lobby.max_spectators > 0)
            ImGui::Text("%d/%d", lobby.spectators, lobby.max_spectators);
        else
            lng_text(th.label, "No");
        ImGui::TableNextColumn();
        // A negative latency means it is not known and shows as a dash, while 0 is a real value
        // and prints as "0 ms".
        if (lobby.latency_ms < 0)
            lng_text(th.label, "—");
        else
            ImGui::Text(T("%d ms"), lobby.latency_ms);
        ImGui::TableNextColumn();
        // The result is kept in a local so that BeginDisabled and EndDisabled are decided by the
        // same value. Asking again after the button could give a different answer once a join has
        // run, and leave ImGui's disabled stack unbalanced.
        const bool disc_ok = launcher_model_netplay_disc_ok(m);
        if (!disc_ok)
            ImGui::BeginDisabled();
        if (ImGui::Button(T("Join"), ImVec2(64.0f, 24.0f))) {
            // The button selects its own row first because np_join_selected takes the lobby from
            // np_selected_lobby, not from an argument.
            m->np_selected_lobby = i;
            m->np_status[0] = 0;
            np_join_selected(m);
        }
        if (!disc_ok)
            ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Lists who is online. online_player_count and online_player_get are called without a null test,
// so this may run only when np_pane_layout has said that the players pane is shown.
void draw_players_online(LauncherModel *m, const MirselLauncherCNetplayCallbacks *np, const LauncherTheme &th)
{
    const int count = np->online_player_count(np->user_data);
    lng_text(th.accent, "PLAYERS ONLINE");
    ImGui::SameLine();
    // This is the provider's total. The rows below leave out players that np_player_listed
    // rejects, so with five online and one of them blocked the heading says 5 above four rows.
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
        // The record was filled by the provider, so each text field is terminated here before it
        // is used as a C string. A field filled to its last byte loses that byte instead of being
        // read past its end.
        p.name[sizeof p.name - 1] = 0;
        p.account_id[sizeof p.account_id - 1] = 0;
        p.where[sizeof p.where - 1] = 0;
        char name[96];
        emoji_display(p.name[0] ? p.name : T("Player"), name, sizeof name);
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 26.0f);
        ImGui::TableNextColumn();
        p.country[sizeof p.country - 1] = 0;
        np_draw_country_flag(th, p.country);
        if (p.is_self) {
            ImGui::TextColored(lng_col(th.accent), "%s", name);
            ImGui::SameLine();
            lng_text(th.label, "(you)");
        } else {
            ImGui::TextUnformatted(name);
            // The menu attaches itself to the last item drawn, so this call has to come directly
            // after the name. Anything drawn between the two would become the thing to
            // right-click.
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
            // The hover test refers to the "Hosting" or "In lobby" text just drawn. The name of
            // the lobby is therefore a tooltip, and appears only if the provider supplied one.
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

// A large clickable card that returns true on the frame it is clicked. An invisible button
// supplies the hit area, the ID and the keyboard focus, while the look is painted over it through
// the draw list. The draw list does not move the layout cursor, so the button alone decides how
// much space the card takes.
bool np_mode_card(const LauncherTheme &th, const char *id, const char *title, const char *body, bool accent,
                  float width)
{
    // Both cards use the same "##card" button label. The pushed id is what keeps their hover and
    // click states apart.
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 150.0f);
    const bool clicked = ImGui::InvisibleButton("##card", size);
    // Focus counts like hover, so a card reached by keyboard or gamepad navigation is highlighted
    // too.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    dl->AddRectFilled(at, end, lng_u32(hot ? th.frame_hover : th.panel), 10.0f);
    dl->AddRect(at, end, lng_u32(!hot ? th.border : accent ? th.accent : th.accent_alt), 10.0f, 0, hot ? 2.0f : 1.0f);
    dl->AddText(ImVec2(at.x + 20.0f, at.y + 18.0f), lng_u32(accent ? th.accent : th.text), T(title));
    // The body text wraps 68 pixels short of the card width: 20 are the left inset and 48 remain
    // on the right. A 420 pixel card wraps its text at 352. The height is fixed at 150, so a long
    // translation can run past the bottom edge.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20.0f, at.y + 50.0f), lng_u32(th.label), T(body),
                nullptr, width - 68.0f);
    ImGui::SetCursorScreenPos(ImVec2(at.x, end.y + 14.0f));
    ImGui::PopID();
    return clicked;
}

// The first netplay page, which offers LAN or online play. It pumps the provider itself so that a
// sign-in can progress while this page is showing, then draws two cards side by side and a line
// about the sign-in below them.
void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &th)
{
    display_choice(m);
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (np && np->pump)
        np->pump(np->user_data);
    const float w = ImGui::GetContentRegionAvail().x;
    // Above 900 pixels the cards have a fixed width. Below that they share the space: at 800 each
    // is (800 - 30) / 2 = 385, and with the 24 pixel gap the pair takes 794, which still fits.
    const float card_w = w > 900.0f ? 420.0f : (w - 30.0f) / 2.0f;
    const float wrap = w > 900.0f ? 760.0f : (w < 760.0f ? w : 760.0f);
    lng_text(th.accent, "NETPLAY");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    lng_text(th.label, "How do you want to play? You can change this any time by coming back here.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 18.0f));
    // The position is remembered because np_mode_card moves the cursor below the card it drew. The
    // second card and the status line are placed relative to this point instead.
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(th, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No account, "
                     "no lobby server.",
                     false, card_w))
        np_choose_lan(m);
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24.0f, top.y));
    // The card is worked out once per frame, and the same result decides the disabled state, the
    // body text, the click and the status line below, so these cannot disagree within a frame.
    const NpOnlineCard card = np_online_card(m, ImGui::GetTime(), &s_quiet_signin_since);
    if (!card.enabled)
        ImGui::BeginDisabled();
    if (np_mode_card(th, "online", "Online Netplay", card.body, true, card_w))
        np_choose_online(m, card);
    if (!card.enabled)
        ImGui::EndDisabled();
    // The cards are 150 high, so the status line starts 40 pixels below them whichever card was
    // drawn last.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
    // The guest card offers no sign-in, so there is no state to report. This return also guards
    // the sign_in_state call below, which is made without a null test.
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
        // The wording follows whether the card can be clicked. While it is disabled the text only
        // says that the check is running; once np_online_card enables it again, the text says that
        // going on as a guest is possible.
        lng_text(th.label, card.enabled ? "Still checking your saved sign-in — you can continue as a guest."
                                        : "Checking your saved sign-in…");
    } else if (state == 3) {
        const char *error = np->sign_in_error ? np->sign_in_error(np->user_data) : nullptr;
        // The reason is optional. With one, the line becomes "Not signed in — reason"; without
        // one, both placeholders are empty and only "Not signed in" remains.
        const bool has = error && *error;
        char line[320];
        std::snprintf(line, sizeof line, T("Not signed in%s%s"), has ? " — " : "", has ? error : "");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760.0f);
        ImGui::TextColored(lng_col(th.warn), "%s", line);
        ImGui::PopTextWrapPos();
    }
}

// The lobby browser. Upkeep comes first and drawing second, so the panes show the state that this
// frame's polling produced. The lobby pane is drawn in any case, while the player list and the
// server chat depend on np_pane_layout.
void draw_netplay(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    display_choice(m);
    // This must run before np_netplay_frame, because the frame step may connect and needs the
    // stored server URL and relay choice in place by then. After the first call it does nothing,
    // so calling it on each draw is fine.
    np_load_settings_once(m, k_network_settings_path);
    np_netplay_frame(m);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The layout is computed after the frame step and from the space left under the display
    // choice, so the panes fill what remains. The item spacing is passed in because ImGui inserts
    // it between the stacked panes.
    const NpPaneLayout layout = np_pane_layout(m, avail.x, avail.y, ImGui::GetStyle().ItemSpacing.y);
    ImGui::BeginChild("netplay_lobbies", ImVec2(layout.lobby_width, layout.lobby_height), true);
    lng_text(th.accent, "LOBBIES");
    if (m->np_status[0])
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_status);
    // Called on each draw but sends only when the blocked list changed or after a reconnect, so it
    // costs little here and needs no trigger from the code that edits the list.
    np_push_blocks(m);
    // The scope follows the chosen mode: mode 1 asks for scope 1 and any other mode for scope 2.
    // It is set before the table is drawn, so the rows are requested under the current scope.
    if (np->set_lobby_scope)
        np->set_lobby_scope(np->user_data, m->np_mode == 1 ? 1 : 2);
    draw_lobby_table(m, np, th);
    ImGui::EndChild();
    if (layout.players) {
        ImGui::SameLine();
        // The pane uses the same height as the lobby pane because SameLine puts the two next to
        // each other. The 300 here and the 230 of the chat below are the sizes np_pane_layout
        // allows for, so the two places must be changed together.
        ImGui::BeginChild("netplay_online", ImVec2(300.0f, layout.lobby_height), true);
        draw_players_online(m, np, th);
        ImGui::EndChild();
    }
    if (layout.chat) {
        ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230.0f), true);
        // The chat callbacks are passed on unchecked. draw_chat_panel copes with null ones by
        // showing an empty log and not sending.
        const ChatPanelIo io{np->user_data, np->server_chat_send, np->server_chat_count, np->server_chat_get};
        draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this — no history, only what is said while you are here.",
                        "Message everyone playing this game…", "Server chat is not available right now.",
                        m->server_chat_input, sizeof m->server_chat_input, &m->server_chat_seen,
                        &m->server_chat_refocus);
        ImGui::EndChild();
    }
}

// Calls each modal on each frame, open or not. They test their own flags, and some do work while
// closed: the host modal clears its old status and the automatch one watches for a match offer.
// Skipping a closed modal here would break both.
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
    // With EnterReturnsTrue the field reports only the Enter key, not each edit. The typed text
    // still lands in np_lobby_url as it is typed, which is why Cancel has to restore the old URL.
    const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    if (m->netplay_available && np && np->set_relay_mode) {
        lng_text(th.label, "Online match relay");
        const char *items[] = {T("Host (your connection)"), T("Lobby server")};
        // The combo index and the flag run in opposite directions: index 0, the host, is
        // np_relay_host 1, and index 1, the lobby server, is 0. Reordering the items means
        // changing both conversions.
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
    // Enter is accepted even while the Save button is disabled. That is harmless for an empty URL
    // because np_network_settings_save itself refuses one and returns false.
    if (save || enter)
        np_network_settings_save(m, k_network_settings_path);
    ImGui::EndPopup();
}

// A field that can be selected and copied but not edited. `capacity` must be the size of the
// buffer behind `text`, as ImGui is told it may treat the text as an edit buffer of that length.
void np_copyable_readonly_input(const char *id, const char *text, size_t capacity, const LauncherTheme &th)
{
    ImVec4 field = lng_col(th.frame);
    // The frame colour is darkened to 65 percent, with alpha left alone, to look different from an
    // editable field. Hovered and active use the same colour, so the field does not react like an
    // input.
    field.x *= 0.65f;
    field.y *= 0.65f;
    field.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(th.label));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, field);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, field);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, field);
    // ImGui does not write through a read-only field; the cast only fits its signature.
    ImGui::InputText(id, const_cast<char *>(text), capacity, ImGuiInputTextFlags_ReadOnly);
    // The count must match the four PushStyleColor calls above; otherwise the colours leak into
    // whatever is drawn next.
    ImGui::PopStyleColor(4);
}

bool avail_identity(LauncherModel *m) { return m && m->identity_offered; }

// The dashboard panel for the player name. Typing writes straight into the settings, with no Save
// step, and an empty name is allowed and stands for the console's default.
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

// The reason a lobby could not be created. It is kept outside the draw function because
// np_host_create writes it on the frame of the click and it must stay visible on the frames after
// that.
char s_host_create_status[160];

// disabled_begin and disabled_end must receive the same value, or ImGui's disabled stack goes out
// of balance. Callers therefore store the condition in a const first, since the button between the
// two calls may change the state it came from.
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
    // Runs while the modal is closed, so a message from the last attempt is gone when it is opened
    // again, however it was closed. This depends on the function being called on each frame.
    if (!m->np_host_modal_open)
        s_host_create_status[0] = 0;
    if (!lng_begin_modal(T("Host Lobby"), m->np_host_modal_open && m->netplay_available, 520.0f))
        return;
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    lng_text(th.label, "Lobby name");
    ImGui::SetNextItemWidth(430.0f);
    // Without EnterReturnsTrue the field returns true on each edit, so the complaint about the
    // name disappears as soon as the player starts to correct it.
    if (ImGui::InputText("##host_lobby_name", m->np_lobby_name, sizeof m->np_lobby_name))
        m->np_lobby_name_error[0] = 0;
    if (m->np_lobby_name_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430.0f);
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_lobby_name_error);
        ImGui::PopTextWrapPos();
    }

    // Lobby types are offered only if the provider has the query and answers yes. The rest of the
    // modal uses type_shown to tell a player count fixed by the type from one fixed by the game.
    const bool type_shown = np->lobby_kind_supported && np->lobby_kind_supported(np->user_data);
    int kind = 0;
    if (type_shown) {
        lng_text(th.label, "Lobby Type");
        kind = np->lobby_kind ? np->lobby_kind(np->user_data) : 0;
        const char *kinds[] = {T("Standard — 1 console, 2 players"), T("ZOD-Idir — 2 consoles, 4 players")};
        ImGui::SetNextItemWidth(430.0f);
        // Any kind other than 1 is shown as the standard type, so an unexpected value cannot index
        // past the two labels.
        if (ImGui::BeginCombo("##host_lobby_kind", kinds[kind == 1 ? 1 : 0])) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(kinds[k], k == kind) && np->set_lobby_kind)
                    np->set_lobby_kind(np->user_data, k);
            ImGui::EndCombo();
        }
        // The kind is read again rather than taken from the click, because the provider owns it
        // and may not have accepted the pick. The note, the player count and the hint below then
        // follow what is in force.
        kind = np->lobby_kind ? np->lobby_kind(np->user_data) : 0;
        if (kind == 1) {
            ImGui::SameLine();
            lng_text(th.label, "P1/P2 on console A, P3/P4 on console B");
        }
        // The type fixes the room size: 4 for linked consoles, 2 otherwise. This is set on each
        // frame and before np_host_players, so that the row below is worked out from the new size
        // and not from the previous type's.
        m->np_max_players_choice = kind == 1 ? 4 : 2;
    }

    // This comes before the preview text is made because the call also clamps
    // np_max_players_choice. With the order reversed, the combo would show an out-of-range count
    // for one frame.
    const NpHostPlayers players = np_host_players(m, type_shown);
    lng_text(th.label, "Max Players");
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->np_max_players_choice);
    disabled_begin(players.disabled);
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= players.choices; ++n) {
            // The preview buffer can be reused for the item labels because BeginCombo has already
            // drawn the preview by the time the list is filled.
            std::snprintf(preview, sizeof preview, "%d", n);
            if (ImGui::Selectable(preview, n == m->np_max_players_choice))
                np_host_pick_players(m, n);
        }
        ImGui::EndCombo();
    }
    disabled_end(players.disabled);
    char line[96];
    // Explains a short list in LAN mode. With 2 choices here and an online size of 4, the row
    // reads "(LAN / Direct IP rooms are 2-player)" and the line below it offers hosting online for
    // up to 4. It is left out when a lobby type is shown, since the type then sets the count.
    if (m->np_lan_only && players.choices < players.online && !type_shown) {
        ImGui::SameLine();
        std::snprintf(line, sizeof line, T("(LAN / Direct IP rooms are %d-player)"), players.choices);
        ImGui::TextColored(lng_col(th.label), "%s", line);
        std::snprintf(line, sizeof line, T("Host online for up to %d players."), players.online);
        ImGui::TextColored(lng_col(th.label), "%s", line);
    } else if (players.disabled) {
        ImGui::SameLine();
        // Three reasons for a fixed count, tested in this order: linked consoles set it to 4, a
        // standard lobby seats 2 on one console, or the game itself has only two players.
        lng_text(th.label, kind == 1 ? "(set by lobby type)" : type_shown ? "(one console seats 2)"
                                                                          : "(this game is 2-player)");
    }

    // The option needs both the getter and the setter, and is not offered for LAN rooms. The box
    // is filled from the provider on each frame, so it shows what is in force and not just the
    // last click.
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
        // With fewer than two candidates there is nothing to choose, and the address is shown in a
        // field that can be copied. This also covers the "Unavailable" text that
        // np_refresh_host_ip stores when it finds no address.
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
            // If the advertised address matches no candidate, the combo previews the first one.
            // The advertised address itself changes only when the player picks an entry.
            int current = 0;
            for (int i = 0; i < m->np_address_count; ++i)
                if (!std::strcmp(m->np_address_candidates[i].address, m->np_advertised_ip))
                    current = i;
            char text[140];
            shown(current, text, sizeof text);
            if (ImGui::BeginCombo("##host_ip", text)) {
                for (int i = 0; i < m->np_address_count; ++i) {
                    shown(i, text, sizeof text);
                    // The index is pushed as ID because two candidates may have the same text, and
                    // ImGui would otherwise treat them as one item.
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
        // The port is saved when the player leaves the field after a change, not on each key.
        // Half-typed values such as "7" on the way to "7000" therefore do not reach the settings
        // file.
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
    // The tooltip belongs to the Create Lobby button, which is still the last item because
    // disabled_end draws nothing. AllowWhenDisabled is needed since ImGui does not report a
    // disabled item as hovered by default, and a missing disc is one of the reasons it is
    // disabled.
    if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T("Mount the supported .cue dump for netplay."));
    if (create)
        np_host_create(m, s_host_create_status, sizeof s_host_create_status);
    // Drawn after the create call, so a refusal shows on the same frame as the click.
    if (s_host_create_status[0])
        lng_text(th.warn, s_host_create_status, true);
    ImGui::EndPopup();
}

// Joins a room by address and port. The reason for a failed join goes to np_status, the same line
// the lobby browser shows, so it is repeated here where the modal would cover it. The password
// field is the model's np_join_password.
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

// Draws two independent modals: the queue picker, which the player opens, and the match offer,
// which the provider's state opens. The offer part runs even when the picker is closed, because an
// offer arrives long after a queue was picked.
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
            // The chained assignment terminates the three text fields of the provider's record in
            // one go; the release text follows on the next line.
            q.id[sizeof q.id - 1] = q.label[sizeof q.label - 1] = q.description[sizeof q.description - 1] = 0;
            q.release[sizeof q.release - 1] = 0;
            ImGui::PushID(i);
            // A queue without a label is shown by its id, so the button is never drawn from an
            // empty label when the id is known. The pushed index keeps queues with equal labels
            // apart.
            if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280.0f, 34.0f))) {
                // The queue is joined by id and not by index. np_automatch_queue runs before the
                // flag is cleared, while q still holds this queue's id.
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
    // States 2 and 3 are the two halves of an offer: in 2 the local player has yet to answer, in 3
    // the answer was given and the other side is awaited. The modal is open exactly while one of
    // them holds, so it needs no open flag and closes when the provider moves on.
    const bool offered = state == 2 || state == 3;
    if (!offered)
        m->np_match_found_shown = 0;
    if (!lng_begin_modal(T("Match found"), offered))
        return;
    m->np_match_found_shown = 1;
    MirselLauncherCNetplayOffer offer;
    std::memset(&offer, 0, sizeof offer);
    // Details are optional. When the provider has none, `have` is false, the modal shows a generic
    // line, and Accept and Decline still work.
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
        // The countdown only displays the provider's seconds_left and turns to the warning colour
        // at 5 and below. Nothing here acts when it reaches 0; ending the offer is up to the
        // provider.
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

// The button row under the lobby browser. Host, settings and refresh are common to both modes,
// after which LAN mode ends with Join Direct and online mode with Automatch.
void draw_netplay_footer(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np)
        return;
    if (ImGui::Button(T("Host Lobby"), ImVec2(150.0f, 46.0f)))
        np_open_host_modal(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Network Settings"), ImVec2(170.0f, 46.0f))) {
        // The field is filled from the provider each time the modal opens, so editing starts from
        // the URL in use and not from text left over from an earlier visit.
        launcher_copy(m->np_lobby_url, np->get_lobby_url ? np->get_lobby_url(np->user_data) : "");
        m->np_network_modal_open = 1;
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Refresh"), ImVec2(120.0f, 46.0f))) {
        np_connect_and_list(m);
        // The selection is a row index, and after a refresh the same index may be another lobby.
        // Clearing it prevents a join to a room the player did not choose.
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
        // Queue time as minutes and two-digit seconds: 125 seconds gives 125 / 60 = 2 and 125 % 60
        // = 5, shown as 2:05.
        std::snprintf(label, sizeof label, "⚡ %s %d:%02d", T("Queued"), s / 60, s % 60);
    } else {
        std::snprintf(label, sizeof label, "⚡ %s", T("Automatch"));
    }
    const bool supported = np->automatch_supported && np->automatch_supported(np->user_data);
    const bool pending = state == 2 || state == 3;
    const int waiting = np->automatch_waiting_count ? np->automatch_waiting_count(np->user_data) : 0;
    // The position is saved before the button so that the count of waiting players can be put
    // right below it, 48 pixels down, which is the button's 46 and a gap of 2.
    const ImVec2 at = ImGui::GetCursorPos();
    // While an offer is pending the button is locked, since the offer modal must be answered
    // first. While queued, state 1, it stays active because the same button leaves the queue.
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

// The right-click menu for another player, attached to the item drawn just before the call. It
// exists only in mode 2, the online mode, because ignoring and blocking need an account. Callers
// pass a message id only for chat lines; player and seat lists pass null and so get no report
// entry.
void np_player_menu(LauncherModel *m, const LauncherTheme &th, const char *account_id, const char *display_name,
                    const char *message_id)
{
    if (!m || m->np_mode != 2 || !ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight))
        return;
    char title[96];
    emoji_display(display_name && *display_name ? display_name : T("Player"), title, sizeof title);
    ImGui::TextColored(lng_col(th.label), "%s", title);
    ImGui::Separator();
    // Ignoring is remembered by account, so a player who is not signed in gets an explanation in
    // place of the actions. This path has to call EndPopup itself, since the popup is already
    // open.
    if (!account_id || !*account_id) {
        lng_text(th.label, "Signed-out players cannot be ignored:");
        lng_text(th.label, "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    const int level = mirsel_moderation_level(account_id);
    // Level 0 is no restriction, 2 is blocked, and a block includes ignoring. The tick is
    // therefore shown for any level other than 0, and the item is locked at 2: a blocked player is
    // changed through the Block entry.
    if (ImGui::MenuItem(T("Ignore Player"), nullptr, level != 0, level != 2))
        np_toggle_ignore(account_id, display_name);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T(level == 2 ? "Already blocked, which includes this"
                                             : "Hide their chat. They can still be in your lobby."));
    if (ImGui::MenuItem(T("Block Player"), nullptr, level == 2))
        np_toggle_block(account_id, display_name);
    lng::delayed_tooltip(T("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    // Reporting needs a provider that supports it and the id of a message, because the server
    // finds the text by that id.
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

// Edits the player name and, where sign-in is offered, shows the account above it. The sign-in
// state picks the block: 2 signed in, 1 waiting for the browser, anything else the invitation,
// with an error line added for 3.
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
            // Passed to np_name_save below, so that it knows whether the text is an account's
            // display name or a guest's player name.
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
    // IsItemEdited refers to the text field above. An edit clears the error; otherwise the error
    // is drawn, so a refusal stays on screen until the player changes the text.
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
    // Enter bypasses the disabled Save button, so the empty test is repeated here. Without it,
    // Enter in an empty field would still try to save.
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
    // The reason is used as an index into the seven labels, 0 to 6. A value outside that range is
    // reset to 0 before the combo looks up its preview.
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
    // Kept in a const because np_report_send closes the modal on success, and the matching
    // disabled_end below must see the same value as disabled_begin.
    const bool can = np_report_can_send(m);
    disabled_begin(!can);
    if (ImGui::Button(T("Send Report"), ImVec2(150.0f, 0)))
        np_report_send(m);
    disabled_end(!can);
    ImGui::EndPopup();
}

// Turns what was typed into what is sent: spaces at both ends are removed, then emoji_restore
// converts the emoji back from their display form. "  hi " becomes "hi". A text of spaces alone
// gives an empty output and false; with a null pointer or size 0 the output is not touched. Only
// the space character is trimmed, not tabs.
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

// Sends one chat line; `send` reports success with 0. The input is cleared after a success, and
// also when there was nothing to send. After a failed send it is kept, so the player can try again
// without retyping, and the reason goes to np_status.
bool np_chat_send(LauncherModel *m, int (*send)(void *, const char *), void *user, char *input,
                  const char *failure_text)
{
    char text[k_emoji_text_max];
    if (!send || !np_chat_text(input, text, sizeof text)) {
        // `input` may be null here because np_chat_text rejects a null input with false, so it is
        // tested again before the write.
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


// ---- the Lobby view ----

void np_draw_country_flag(const LauncherTheme &th, const char *code)
{
    // Draws a two-letter country code as a flag, or as letters in brackets where no flag can be
    // shown. The tests run left to right, so for an empty code the second character is not read.
    // The cast to uint8_t matters because isalpha is undefined for negative char values.
    if (!code || !std::isalpha(uint8_t(code[0])) || !std::isalpha(uint8_t(code[1])))
        return;
    const char a = char(std::toupper(uint8_t(code[0]))), b = char(std::toupper(uint8_t(code[1])));
    const char *backend = mirsel_emoji_backend_name();
    // Any available emoji backend other than "directwrite" is taken to draw flags. With that one,
    // or with none, a flag is used only if mirsel_emoji_flags_has knows this pair.
    const bool flag = (mirsel_emoji_backend_available() && !(backend && !std::strcmp(backend, "directwrite"))) ||
                      mirsel_emoji_flags_has(a, b);
    if (flag) {
        // Two regional indicators: U+1F1E6 + letter, four UTF-8 bytes each.
        char pair[9];
        for (int i = 0; i < 2; ++i) {
            // Letters map to the regional indicators by their distance from 'A'. For "US" the
            // first is U+1F1E6 + 20 = U+1F1FA, which the four lines below encode as F0 9F 87 BA.
            // The letters were made upper case above; lower case would land on the wrong code
            // points.
            const unsigned cp = 0x1F1E6u + unsigned((i ? b : a) - 'A');
            pair[i * 4 + 0] = char(0xF0 | (cp >> 18));
            pair[i * 4 + 1] = char(0x80 | ((cp >> 12) & 0x3F));
            pair[i * 4 + 2] = char(0x80 | ((cp >> 6) & 0x3F));
            pair[i * 4 + 3] = char(0x80 | (cp & 0x3F));
        }
        // Two indicators of four bytes fill indices 0 to 7, so the terminator goes to index 8 of
        // the nine-byte buffer.
        pair[8] = 0;
        char shown[32];
        emoji_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%c%c", a, b);
    } else {
        ImGui::TextColored(lng_col(th.label), "[%c%c]", a, b);
    }
    // Keeps the name on the same line as the flag. It is reached only when something was drawn;
    // for an invalid code the function has returned earlier.
    ImGui::SameLine();
}

// The chat box shared by the server chat and the lobby chat. The ChatPanelIo supplies the
// callbacks, while `input`, `seen` and `refocus` belong to the caller and carry the typed text,
// the newest line scrolled to and the focus request from one frame to the next.
void draw_chat_panel(LauncherModel *m, const LauncherTheme &th, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, size_t capacity, uint32_t *seen, uint8_t *refocus)
{
    ImGui::PushID(id);
    lng_text(th.accent, title);
    const int count = io.count ? io.count(io.user) : 0;
    // The log takes the height that is left after reserving the input row and 10 pixels of
    // spacing, but not less than 80. With 200 available and a 20 pixel frame it gets 170; with 60
    // available it still gets 80 and the panel overflows its parent.
    const float log_h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f);
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h > 80.0f ? log_h : 80.0f), true);
    if (count <= 0)
        lng_text(th.label, empty_text, true);
    int last_serial = -1;
    for (int i = 0; i < count && io.get; ++i) {
        MirselLauncherCNetplayChatLine line;
        std::memset(&line, 0, sizeof line);
        if (!io.get(io.user, i, &line))
            continue;
        line.name[sizeof line.name - 1] = line.text[sizeof line.text - 1] = 0;
        line.account_id[sizeof line.account_id - 1] = line.message_id[sizeof line.message_id - 1] = 0;
        // Recorded before the ignore test, so a line from an ignored player still counts as the
        // newest one seen, although it is not drawn.
        last_serial = line.serial;
        char text[640];
        emoji_display(line.text, text, sizeof text);
        ImGui::PushID(i);
        if (line.is_system) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(lng_col(th.label), "%s", text);
            ImGui::PopTextWrapPos();
        } else if (line.is_self || !mirsel_moderation_is_ignored(line.account_id)) {
            char name[128];
            emoji_display(line.name[0] ? line.name : "?", name, sizeof name);
            ImGui::TextColored(lng_col(line.is_self ? th.ok : th.accent), "%s", name);
            // The menu must follow the name directly, as it attaches to the last item. It gets the
            // message id, which is what makes reporting available for chat lines.
            if (!line.is_self)
                np_player_menu(m, th, line.account_id, line.name, line.message_id);
            ImGui::SameLine();
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(text);
            ImGui::PopTextWrapPos();
        }
        ImGui::PopID();
    }
    // Scrolls to the bottom only when the newest serial differs from the last one seen. Scrolling
    // on each frame would make it impossible to read older lines. The starting value -1 means no
    // line was read, and then nothing moves.
    if (last_serial >= 0 && uint32_t(last_serial) != *seen) {
        ImGui::SetScrollHereY(1.0f);
        *seen = uint32_t(last_serial);
    }
    ImGui::EndChild();
    // SetKeyboardFocusHere acts on the next item submitted, so it must stand before the text field
    // with no other item between them. The request is used once and cleared.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
    const bool enter = ImGui::InputTextWithHint("##chat_edit", T(hint), input, capacity,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                emoji_input_callback);
    ImGui::SameLine();
    const bool send = ImGui::Button(T("Send"), ImVec2(72.0f, 0));
    // Both Enter and the button send. Either one asks for the focus again on the next frame,
    // whether or not the send worked, because Enter and a click both take it away from the field.
    if ((enter || send) && io.send) {
        np_chat_send(m, io.send, io.user, input, failure_text);
        *refocus = 1;
    }
    ImGui::PopID();
}

namespace {

bool is_psx_profile(const LauncherModel *m)
{
    return m->system_profile && m->system_profile->id && !std::strcmp(m->system_profile->id, "psx");
}

// Whether the local player has a slot-1 card to bring. An enabled slot counts unless its file has
// been inspected and found invalid: with no path set, or before the inspection, the answer is
// already yes.
bool local_has_card(const LauncherModel *m)
{
    if (!m->settings.memcard_enabled[0])
        return false;
    return !m->settings.memcard_path[0][0] || !m->card_inspected[0] || m->card_valid[0];
}

// P2's memory-card icon: in use, clickable, and its tooltip.
void draw_p2_memcard(LauncherModel *m, const LauncherTheme &th, const MirselLauncherCNetplayCallbacks *np,
                     const MirselLauncherCNetplaySeat &p2, bool is_host)
{
    void *u = np->user_data;
    // With no callback to ask, guest cards count as allowed. The lobby view makes the same
    // assumption for its line about P2's card, so the two must stay in step.
    const bool allowed = !np->guest_memcards_allowed || np->guest_memcards_allowed(u);
    const bool capable = p2.memcard_capable, present = p2.memcard_present, offered = p2.memcard_offered;
    // The card is used only when four conditions meet: P2's launcher supports it, a card exists,
    // the host permits it and P2 has offered it. The icon is filled only in that case.
    const bool in_use = capable && present && allowed && offered;
    // Who may click what. P2 can toggle the offer whenever there is a card to bring. The host can
    // lift a ban at any time, or impose one on an offered card, but cannot offer a card on P2's
    // behalf, so the icon is inert for the host while nothing is offered.
    const bool clickable = (p2.is_self && capable && present) ||
                           (is_host && np->set_guest_memcards_allowed && (!allowed || (capable && present && offered)));
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26.0f, 18.0f));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + 26.0f, at.y + 18.0f);
    if (in_use) {
        dl->AddRectFilled(at, end, lng_u32(th.accent, hovered ? 0.55f : 0.35f), 3.0f);
        dl->AddRect(at, end, lng_u32(th.accent), 3.0f);
    } else {
        // Among the unfilled states, the brighter outline marks a card that exists but is not in
        // use, or one the host has turned off. The plain border colour means there is nothing to
        // turn on.
        const bool muted = (capable && present) || (capable && !allowed);
        dl->AddRect(at, end, lng_u32(!muted ? th.border : hovered && clickable ? th.text : th.label), 3.0f);
    }
    if (clickable && hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked && clickable) {
        // P2 flips the offer and the host flips the permission. For the host, a card in use sends
        // 0; under a ban in_use is false, so the click sends 1 and lifts it. The self test comes
        // first, so a host sitting in P2's seat changes their own offer.
        if (p2.is_self && np->set_guest_memcard)
            np->set_guest_memcard(u, local_has_card(m), offered ? 0 : 1);
        else if (is_host)
            np->set_guest_memcards_allowed(u, in_use ? 0 : 1);
    }
    if (!hovered)
        return;
    // The reasons are tested in a fixed order, so only one is given: in use, turned off by the
    // host, launcher not capable, present but not offered, and last no card at all. The cases that
    // P2 can change address P2 directly.
    char tip[512];
    if (in_use)
        std::snprintf(tip, sizeof tip,
                      T("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                        "match. The host's slot-2 card is not used.%s"),
                      p2.name, clickable ? T("\nClick to turn it off.") : "");
    else if (!allowed && capable)
        std::snprintf(tip, sizeof tip,
                      T("Guest memory cards are turned off by the host — the match uses the\nhost's slot choices "
                        "only.%s"),
                      is_host ? T("\nClick to allow P2's card.") : "");
    else if (!capable)
        std::snprintf(tip, sizeof tip, T("%s's launcher cannot bring a memory card (older build)."), p2.name);
    else if (present && p2.is_self)
        launcher_copy(tip, T("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed "
                             "for games like Vorrandel where each\nplayer duels from their own card). Click to turn "
                             "it on."));
    else if (present)
        std::snprintf(tip, sizeof tip, T("%s has a memory card but has not offered it. Only %s can turn\nthat on."),
                      p2.name, p2.name);
    else if (p2.is_self)
        launcher_copy(tip, T("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                             "match."));
    else
        std::snprintf(tip, sizeof tip, T("%s has no slot-1 memory card to bring."), p2.name);
    ImGui::SetTooltip("%s", tip);
}

}  // namespace

// Draws one seat as a table row that is both a place to drop a member and, through the handle,
// something to drag. The order of the items matters: the row-wide drop target is first, then the
// handle is placed over it, and then the text cells follow.
void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme &th, const MirselLauncherCNetplayCallbacks *np,
                         const LobbySeatView &view, int row, const LobbySeatView *views, int view_count, bool is_host,
                         float line_height)
{
    // Rows are counted within their table, slots across the whole room. In console B's table,
    // whose base is 2, row 1 is slot 3. Kicks and drag payloads use the slot; `view` and `row`
    // address the seat arrays.
    const int slot = view.base + row;
    const bool taken = view.taken[row] != 0;
    const MirselLauncherCNetplaySeat &s = view.seats[row];
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, 42.0f);
    ImGui::TableNextColumn();
    const float pad = (42.0f - line_height) * 0.5f;
    // Remembered because the selectable below moves the cursor past the row, and the drag handle
    // has to be drawn back inside it.
    const ImVec2 cell = ImGui::GetCursorPos();
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 42.0f));
    // Applies to the selectable just above, which spans the columns, so a member can be dropped
    // anywhere on the row. Open seats are targets too, since this happens before `taken` is looked
    // at.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT"))
            if (p->DataSize == sizeof(int)) {
                int from;
                std::memcpy(&from, p->Data, sizeof from);
                np_seat_drop(m, view, row, from, views, view_count, is_host);
            }
        ImGui::EndDragDropTarget();
    }
    // Moves back to the start of the row and centres the 14 pixel handle in its 42 pixels: (42 -
    // 14) / 2 = 14 from the top.
    ImGui::SetCursorPos(ImVec2(cell.x, cell.y + (42.0f - 14.0f) * 0.5f));
    const bool draggable = taken && np_seat_draggable(np, s, is_host);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(14.0f, 14.0f));
    // The three grip lines go to the draw list and create no item. The handle's invisible button
    // therefore remains the last item, which the hover test and BeginDragDropSource below rely on.
    for (int i = 0; i < 3; ++i)
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 2.0f + 4.0f * i), ImVec2(at.x + 14.0f, at.y + 2.0f + 4.0f * i),
                                            lng_u32(draggable ? th.label : th.border));
    const char *state = s.is_host ? "Host" : view.spectator ? "Watching" : "Connected";
    if (draggable) {
        if (ImGui::IsItemHovered())
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource()) {
            // ImGui copies the payload, so passing the address of a local is fine. What follows
            // inside this block is only the preview that moves with the mouse.
            ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
            ImGui::Text("%s%d", view.prefix, row + 1);
            ImGui::SameLine();
            ImGui::TextUnformatted(s.name);
            ImGui::SameLine();
            lng_text(th.ok, state);
            ImGui::EndDragDropSource();
        }
    }
    // Pushes the text of a cell down by half the spare height so it is centred in the row. It has
    // to be called again after each TableNextColumn, because a new cell starts at the top.
    auto cell_text = [&] { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad); };
    ImGui::TableNextColumn();
    cell_text();
    ImGui::Text("%s%d", view.prefix, row + 1);
    ImGui::TableNextColumn();
    cell_text();
    // Both branches fill the name, status and latency cells and advance two columns, so the kick
    // cell after them lands in the right place. A cell added to one branch must be added to the
    // other.
    if (taken) {
        np_draw_country_flag(th, s.country);
        char name[96];
        emoji_display(s.name, name, sizeof name);
        ImGui::TextUnformatted(name);
        if (!s.is_self)
            np_player_menu(m, th, s.account_id, s.name, nullptr);
        // The card icon belongs to slot 1 among the players, that is P2, and only on the "psx"
        // profile. This test also guarantees that set_guest_memcard exists before draw_p2_memcard
        // handles a click.
        if (slot == 1 && !view.spectator && is_psx_profile(m) && np->set_guest_memcard)
            draw_p2_memcard(m, th, np, s, is_host);
        ImGui::TableNextColumn();
        cell_text();
        if (view.spectator && !s.is_host)
            lng_text(th.label, "Watching");
        else
            lng_text(th.ok, s.is_host ? "Host" : "Connected");
        // The tooltip belongs to the status text. A spectator's row explains what watching means;
        // a player's row shows the BIOS, but only once it is known.
        if (view.spectator)
            lng::delayed_tooltip(T("Runs the match in sync. Its controllers do not reach the game."));
        else if (s.bios_known && ImGui::IsItemHovered())
            ImGui::SetTooltip(T("BIOS: %s%s"), s.bios_openbios ? "OpenBIOS" : "SCPH-1001",
                              s.bios_scph ? "" : T(" (no SCPH dump)"));
        ImGui::TableNextColumn();
        cell_text();
        // The local player has no latency to themselves, and a negative value means it has not
        // been measured. Both show a dash.
        if (s.is_self || s.latency_ms < 0)
            lng_text(th.label, "—");
        else
            ImGui::Text(T("%d ms"), s.latency_ms);
    } else {
        lng_text(th.label, view.spectator ? "Open seat" : "Open slot");
        ImGui::TableNextColumn();
        cell_text();
        lng_text(th.label, "Waiting");
        ImGui::TableNextColumn();
        cell_text();
        lng_text(th.label, "—");
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (42.0f - ImGui::GetFrameHeight()) * 0.5f);
    char boot[32];
    emoji_display("🥾", boot, sizeof boot);
    // A kick needs a host, an occupied seat, a target other than the host and a provider that
    // supports it. If one is missing the button is still drawn but disabled, which keeps the
    // column steady, and the tooltip names the first condition that failed.
    if (is_host && taken && !s.is_host && np->kick) {
        if (ImGui::Button(boot, ImVec2(40.0f, 0)))
            np->kick(np->user_data, slot);
        lng::delayed_tooltip(T("Kick player"));
    } else {
        ImGui::BeginDisabled();
        ImGui::Button(boot, ImVec2(40.0f, 0));
        ImGui::EndDisabled();
        const char *why = !is_host ? "Only the host can kick"
                          : !taken ? (view.spectator ? "Open seat" : "Open slot")
                          : s.is_host ? "Cannot kick the host"
                                      : "Kick unavailable";
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", T(why));
    }
    ImGui::PopID();
}

namespace {

// Draws one seat table. Next to its own view it passes on the list of the room's views, because a
// member may be dropped here from another table and np_seat_drop has to find the seat it came
// from.
void seat_table(LauncherModel *m, const LauncherTheme &th, const MirselLauncherCNetplayCallbacks *np, const char *id,
                const LobbySeatView &view, const LobbySeatView *views, int view_count, bool is_host)
{
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 20.0f);
    ImGui::TableSetupColumn(T("Slot"), ImGuiTableColumnFlags_WidthFixed, 44.0f);
    ImGui::TableSetupColumn(T(view.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Status"), ImGuiTableColumnFlags_WidthFixed, 90.0f);
    ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 70.0f);
    ImGui::TableSetupColumn(T("Kick"), ImGuiTableColumnFlags_WidthFixed, 48.0f);
    ImGui::TableHeadersRow();
    for (int i = 0; i < view.count; ++i)
        draw_lobby_seat_row(m, th, np, view, i, views, view_count, is_host, ImGui::GetTextLineHeight());
    ImGui::EndTable();
}

// Shows another player's wish to swap seats and sends the answer. It follows the provider's state:
// the modal is open as long as a request is pending, and nothing is stored here.
void draw_swap_request(const MirselLauncherCNetplayCallbacks *np, const LauncherTheme &th, const LobbySnapshot &s)
{
    if (!np->incoming_swap_get)
        return;
    char name[64] = {};
    int slot = -1;
    const bool asked = np->incoming_swap_get(np->user_data, name, sizeof name, &slot) != 0;
    name[63] = 0;
    // During the period started by "Keep my seat", new requests are refused at once and without a
    // modal. The function returns here, so the player sees no flicker of the question.
    if (asked && np_swap_declining(ImGui::GetTime(), nullptr)) {
        if (np->answer_swap)
            np->answer_swap(np->user_data, 0);
        return;
    }
    if (!lng_begin_modal(T("Swap seats?"), asked))
        return;
    char line[200];
    std::snprintf(line, sizeof line, T("%s wants to swap seats with you."), name[0] ? name : T("Another player"));
    ImGui::TextUnformatted(line);
    // The slot stays at -1 if the provider does not fill it in, and the line about the other seat
    // is then left out.
    if (slot >= 0) {
        // Turns a room-wide slot into the label the player sees. With a spectator base of 4, slot
        // 5 becomes S2 (5 - 4 + 1), while slot 2 is below the base and becomes P3.
        if (s.spectator_seats > 0 && slot >= s.spectator_base)
            std::snprintf(line, sizeof line,
                          T("They are watching from S%d; you would move there and they would take your seat."),
                          slot - s.spectator_base + 1);
        else
            std::snprintf(line, sizeof line, T("They are in P%d; you would move there."), slot + 1);
        ImGui::TextColored(lng_col(th.label), "%s", line);
    }
    if (ImGui::Button(T("Swap"), ImVec2(120.0f, 0)) && np->answer_swap)
        np->answer_swap(np->user_data, 1);
    ImGui::SameLine();
    if (ImGui::Button(T("Keep my seat"), ImVec2(140.0f, 0))) {
        // The pending request is refused first, and only then does the quiet period begin, which
        // deals with later ones. Starting the period alone would leave this request to be answered
        // on the next frame.
        if (np->answer_swap)
            np->answer_swap(np->user_data, 0);
        np_swap_keep_seat(ImGui::GetTime());
    }
    ImGui::EndPopup();
}

}  // namespace

// The lobby room. It first lets the provider work and reacts to the results, then takes a snapshot
// and draws the seats, the notes and the chat from it. Since the snapshot is taken once, a change
// made by a click shows on the next frame.
void draw_lobby(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np)
        return;
    void *u = np->user_data;
    display_choice(m);
    if (np->pump)
        np->pump(u);
    // Errors are taken in right after the pump, so a message caused by this frame's polling is
    // already in np_status when it is drawn further down.
    np_ingest_last_error(m, np);
    const bool psx = is_psx_profile(m);
    // Tells the provider on each frame whether a card is available, as the player may change slot
    // 1 while in the room. The last argument is -1, not the 0 or 1 that a click on the card icon
    // sends, so this call carries no choice about the offer.
    if (psx && np->set_guest_memcard)
        np->set_guest_memcard(u, local_has_card(m), -1);
    // A ready match is taken before the lobby test, so a start is not missed if the provider
    // reports the room as left on the same frame.
    if (np->match_ready && np->match_ready(u))
        np_try_launch(m);
    // A provider without in_lobby is covered by the model's own flag for direct rooms. The early
    // return below comes before the first child window is opened, so nothing is left to close.
    const bool in_lobby = np->in_lobby ? np->in_lobby(u) != 0 : m->np_direct_lobby != 0;
    if (!in_lobby) {
        lng_text(th.label, "Leaving lobby…");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    const bool host = s.is_host != 0;
    const float w = ImGui::GetContentRegionAvail().x;
    // The side by side layout needs 920 pixels. At 1000, the seats get 600, the gap 20 and the
    // chat 380, which adds up exactly. Below the limit the two parts are stacked.
    const bool wide = w >= 920.0f;
    // The two branches open different kinds of child window, and each has its own closing call
    // further down under the same `wide` test. The pairs must not be mixed.
    if (wide)
        ImGui::BeginChild("lobby_seats", ImVec2(w - 400.0f, 0), false);
    else
        lng::begin_child_auto_height("lobby_seats", 0.0f, false);

    lng_text(th.accent, "PLAYERS");
    ImGui::SameLine();
    ImGui::TextColored(lng_col(th.label), T("  %d / %d seated"), s.seated, s.player_seats);
    if (m->np_status[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(lng_col(th.warn), "%s", m->np_status);
        ImGui::PopTextWrapPos();
    }
    LobbySeatView views[3];
    int view_count = 0;
    // Linked consoles split the same player array into two views. The second one starts at element
    // 2 and has base 2, so its rows still map to slots 2 and 3. A room of three players gives it a
    // single row.
    if (s.linked) {
        views[view_count++] = {s.players, s.player_taken, 2, 0, false, "P"};
        views[view_count++] = {s.players + 2, s.player_taken + 2, s.player_seats >= 4 ? 2 : 1, 2, false, "P"};
    } else {
        views[view_count++] = {s.players, s.player_taken, s.player_seats, 0, false, "P"};
    }
    const int player_views = view_count;
    // The spectator view is added last, and the code below finds it as views[view_count - 1]. A
    // view added after it would break that.
    if (s.spectator_seats > 0)
        views[view_count++] = {s.spectators, s.spectator_taken, s.spectator_seats, s.spectator_base, true, "S"};
    if (s.linked) {
        lng_text(th.accent, "ZOD-Idir lobby");
        ImGui::SameLine(0, 0);
        lng_text(th.label, " — two linked consoles, 2 players each");
        lng_text(th.text, "Console A — Players 1 & 2");
        seat_table(m, th, np, "lobby_players_a", views[0], views, view_count, host);
        lng_text(th.text, "Console B — Players 3 & 4");
        seat_table(m, th, np, "lobby_players_b", views[1], views, view_count, host);
        // Console B counts as empty when it has no seats or nobody sits in them. With three seats
        // only index 2 is looked at, since index 3 is not part of the room; with four, both must
        // be free.
        if (s.player_seats < 3 || (!s.player_taken[2] && (s.player_seats == 3 || !s.player_taken[3])))
            lng_text(th.label, "Console B is empty — the match will start as a standard 2-player race.", true);
    } else {
        if (s.spectator_seats > 0)
            lng_text(th.label, "Players");
        seat_table(m, th, np, "lobby_players", views[0], views, view_count, host);
    }
    (void)player_views;
    const MirselLauncherCNetplaySeat &p2 = s.players[1];
    // The same conditions under which the icon in P2's row is filled, spelled out as a sentence
    // that others in the room see without hovering.
    if (psx && s.player_taken[1] && np->set_guest_memcard && p2.memcard_capable && p2.memcard_present &&
        p2.memcard_offered && (!np->guest_memcards_allowed || np->guest_memcards_allowed(u))) {
        char line[200];
        std::snprintf(line, sizeof line, T("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                      p2.name);
        ImGui::TextColored(lng_col(th.label), "%s", line);
    }
    if (s.spectator_seats > 0) {
        lng_text(th.label, "Spectators");
        seat_table(m, th, np, "lobby_spectators", views[view_count - 1], views, view_count, host);
        // Looks for the host among the spectators. One note is enough, so the loop stops at the
        // first match, and its wording depends on whether the local player is that host.
        for (int i = 0; i < s.spectator_seats; ++i)
            if (s.spectator_taken[i] && s.spectators[i].is_host) {
                lng_text(th.label,
                         host ? "You are hosting from the spectator table: you keep save states and the host "
                                "controls; your controller is not in the game."
                              : "The host is spectating and still runs the match.",
                         true);
                break;
            }
    }
    if (psx) {
        static const char k_note[] = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
        static const char *const k_notes[] = {
            nullptr, "Host has selected OpenBIOS for this session.",
            "All users agree on proprietary BIOS SCPH1001.bin for this session.",
            "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."};
        // The note number is an index into k_notes. Entry 0 is null and stands for no note, so it
        // must be tested before it is used as text. Note 3, where somebody lacks the BIOS, is the
        // one drawn as a warning.
        const int note = np_bios_note(s);
        if (note) {
            char text[320];
            std::snprintf(text, sizeof text, "%s%s", T(k_notes[note]), T(k_note));
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(lng_col(note == 3 ? th.warn : th.ok), "%s", text);
            ImGui::PopTextWrapPos();
        }
    }
    // The result of the player's own swap request. State 1 is waiting; -1 is a refusal and stays
    // until OK is pressed, so it is not missed; 2 is cleared at once without a message, and 0
    // shows nothing.
    const int swap = np->swap_request_state ? np->swap_request_state(u) : 0;
    if (swap == 1) {
        lng_text(th.label, "Waiting for the other player to accept the seat swap…");
    } else if (swap == -1) {
        lng_text(th.warn, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton(T("OK##swapres")) && np->clear_swap_result)
            np->clear_swap_result(u);
    } else if (swap == 2 && np->clear_swap_result) {
        np->clear_swap_result(u);
    }
    int left = 0;
    if (np_swap_declining(ImGui::GetTime(), &left))
        ImGui::TextColored(lng_col(th.label), T("Declining seat requests for another %d s."), left);
    // The hint about dragging is for a host whose provider can move or kick members. Its wording
    // mentions moving between tables only when there is a spectator table.
    if (host && (np->host_move_seat || np->kick))
        lng_text(th.label,
                 s.spectator_seats > 0
                     ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                     : "Drag a row to move a player to another seat.",
                 true);
    if (wide) {
        ImGui::EndChild();
        ImGui::SameLine(0, 20.0f);
        ImGui::BeginChild("lobby_side", ImVec2(380.0f, 0), false);
    } else {
        lng::end_child_auto_height();
        ImGui::BeginChild("lobby_side", ImVec2(0, 320.0f), false);
    }
    if (np->lobby_chat_send && np->lobby_chat_count && np->lobby_chat_get) {
        const ChatPanelIo io{u, np->lobby_chat_send, np->lobby_chat_count, np->lobby_chat_get};
        bool refocus = m->lobby_chat_refocus != 0;
        uint8_t flag = refocus ? 1 : 0;
        draw_chat_panel(m, th, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                        "Message the lobby…", "Chat is not available in this room.", m->lobby_chat_input,
                        sizeof m->lobby_chat_input, &m->lobby_chat_seen, &flag);
        m->lobby_chat_refocus = flag;
    } else {
        lng_text(th.accent, "CHAT");
        lng_text(th.label, "This build does not have lobby chat.");
    }
    ImGui::EndChild();
    // The modals are opened here, after both child windows have been closed, so they do not belong
    // to the seat or chat pane. They still run on each frame, whatever the layout.
    draw_lobby_settings_modal(m, th);
    draw_lobby_mods_modal(m, th);
    draw_swap_request(np, th, s);
}

// Shows where the room can be reached, at the top of the lobby settings. A room on a lobby server
// shows the server and, if reported, the match relay. A direct room shows the address, port and
// public address to pass on to others.
void draw_lobby_room_panel(LauncherModel *m, const LauncherTheme &th, const MirselLauncherCNetplayCallbacks *np)
{
    lng_text(th.accent, "ROOM");
    if (!m->np_direct_lobby) {
        lng_text(th.label, "Lobby Server");
        const char *url = np && np->get_lobby_url ? np->get_lobby_url(np->user_data) : nullptr;
        char shown[256];
        // The address shown is the provider's, then the one in the model, then a plain word, so
        // the field is never blank.
        launcher_copy(shown, url && *url ? url : m->np_lobby_url[0] ? m->np_lobby_url : "lobby server");
        ImGui::SetNextItemWidth(-1.0f);
        np_copyable_readonly_input("##lobby_server", shown, sizeof shown, th);
        if (np && np->match_relay_info && np->match_relay_info(np->user_data, m->np_relay_info, sizeof m->np_relay_info)) {
            m->np_relay_info[sizeof m->np_relay_info - 1] = 0;
            if (m->np_relay_info[0]) {
                lng_text(th.label, "Match Relay");
                lng_text(th.text, m->np_relay_info, true);
            }
        }
        return;
    }
    // The port starts as 7777 and is replaced only when the address carries one. "host:7000" is
    // split into "host" and "7000"; "host" and "host:" both keep 7777. The split is at the last
    // colon.
    char address[96], port[16] = "7777";
    launcher_copy(address, m->np_direct_address);
    if (char *colon = std::strrchr(address, ':')) {
        *colon = 0;
        if (colon[1])
            launcher_copy(port, colon + 1);
    }
    if (!m->np_public_fetched) {
        // The flag is set before the request, so the provider is asked once and not on each frame,
        // also when it fails. A failure is then shown as "Unavailable" for as long as the flag
        // stays set.
        m->np_public_fetched = 1;
        char text[64] = {};
        const bool got = np && np->public_address && np->public_address(np->user_data, text, sizeof text);
        text[63] = 0;
        launcher_copy(m->np_public_address, got && text[0] ? text : "Unavailable");
    }
    const float w = ImGui::GetContentRegionAvail().x;
    lng_text(th.label, "LAN IP Address");
    ImGui::SameLine(w - 96.0f);
    lng_text(th.label, "Port");
    // The address field ends 104 pixels before the right edge and the port starts at 96, which
    // leaves 8 between them. The labels above use the same offsets so that they line up.
    ImGui::SetNextItemWidth(w - 104.0f);
    np_copyable_readonly_input("##lobby_ip", address, sizeof address, th);
    ImGui::SameLine(w - 96.0f);
    ImGui::SetNextItemWidth(96.0f);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
    lng_text(th.label, "Public IP Address");
    ImGui::SetNextItemWidth(w - ImGui::GetFrameHeight() - 8.0f);
    np_copyable_readonly_input("##lobby_public_ip", m->np_public_address, sizeof m->np_public_address, th);
    ImGui::SameLine();
    ImGui::Button("?", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360.0f);
        ImGui::TextUnformatted(T(
            "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the "
            "Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join "
            "Direct with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP "
            "Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while "
            "they connect."));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

namespace {

// Shows a wrapped help text for the item drawn just before the call. It also works on disabled
// items, which matters here because guests see the match settings disabled and can still read what
// they mean.
void wrapped_tooltip(const char *text)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360.0f);
    ImGui::TextUnformatted(T(text));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

// The room's address and match settings. Host and guests see the same controls; for guests they
// are disabled and follow the host's values.
void draw_lobby_settings_modal(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np || !lng_begin_modal(T("Lobby Settings"), m->np_lobby_settings_open != 0, 520.0f))
        return;
    void *u = np->user_data;
    const bool host = np->lobby_is_host && np->lobby_is_host(u);
    draw_lobby_room_panel(m, th, np);
    ImGui::Dummy(ImVec2(0, 8.0f));
    lng_text(th.accent, "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0, 0);
        lng_text(th.label, " (set by the host)");
    }
    // A guest takes over the room's settings on each frame to follow the host. The host loads them
    // only once after opening, because a reload on each frame would overwrite the field being
    // edited. The footer button clears the flag to ask for a fresh load.
    if (!host || !g_lobby_settings_synced) {
        np_sync_lobby_settings(m);
        g_lobby_settings_synced = true;
    }
    disabled_begin(!host);
    if (!m->np_direct_lobby && np->set_relay_mode) {
        bool relay = m->np_relay_host != 0;
        if (ImGui::Checkbox(T("Host carries the match (host relay)"), &relay)) {
            m->np_relay_host = relay ? 1 : 0;
            // The relay choice is written to the settings file only if the table accepted it,
            // which it reports with 0. It applies to server lobbies alone, as a direct room has no
            // server relay to choose.
            if (np->set_relay_mode(u, m->np_relay_host) == 0)
                np_save_network_settings(m);
        }
        wrapped_tooltip(
            "On (default): the match runs through the host's own UDP port; guests connect to the host directly. The "
            "room opens the port with UPnP / NAT-PMP where the router allows it and each guest checks it can reach the "
            "host before Play. A guest who cannot sends the match through the lobby server's relay instead.\n\nOff: "
            "the lobby server's relay carries the match.");
    }
    if (np->connection_type_count && np->connection_type_get && np->connection_type) {
        const int count = np->connection_type_count(u);
        const int current = np->connection_type(u);
        // Connection types are matched by id, not by their place in the list. If the room uses an
        // id that this build does not list, the preview says so instead of showing a wrong name.
        const char *preview = T("Unsupported connection type");
        for (int i = 0; i < count; ++i) {
            int id = -1;
            const char *name = np->connection_type_get(u, i, &id);
            if (name && id == current)
                preview = name;
        }
        if (ImGui::BeginCombo(T("Connection type"), preview)) {
            for (int i = 0; i < count; ++i) {
                int id = -1;
                const char *name = np->connection_type_get(u, i, &id);
                ImGui::PushID(i);
                if (name && ImGui::Selectable(name, id == current) && np->set_connection_type)
                    np->set_connection_type(u, id);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    // Both frame settings share this row: a checkbox for manual control, a number field and a help
    // button. `check_enabled` locks the whole row, and the number field also needs the box to be
    // ticked. These states add to the outer one, so a guest cannot edit even when both are true.
    auto frames_row = [&](const char *label, const char *check_id, uint8_t *manual, bool check_enabled,
                          const char *check_tip, const char *field_id, int *value, void (*store)(LauncherModel *, int),
                          const char *help_id, const char *help) {
        lng_text(th.text, label);
        ImGui::SameLine();
        lng_text(th.label, "(frames)");
        bool on = *manual != 0;
        disabled_begin(!check_enabled);
        if (ImGui::Checkbox(check_id, &on))
            *manual = on ? 1 : 0;
        disabled_end(!check_enabled);
        wrapped_tooltip(check_tip);
        ImGui::SameLine();
        // Read after the checkbox, so ticking it enables the number field on the same frame.
        const bool field_enabled = check_enabled && *manual;
        disabled_begin(!field_enabled);
        // The field edits a copy, and `store` decides what is kept. It clamps and sends the value,
        // so a number out of range does not stay in the model; the next frame shows the clamped
        // one.
        int v = *value;
        ImGui::SetNextItemWidth(120.0f);
        if (ImGui::InputInt(field_id, &v, 1) || ImGui::IsItemDeactivatedAfterEdit())
            store(m, v);
        disabled_end(!field_enabled);
        ImGui::SameLine();
        ImGui::Button(help_id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
        wrapped_tooltip(help);
    };
    frames_row("Manual Input Delay", "##manual_input_delay", &m->np_manual_delay, true,
               "Off (default): at match start the host sets input delay from the highest peer latency in the "
               "lobby.\n\nOn: use the frame value to the right for every player.",
               "##lobby_input_delay", &m->np_input_delay, np_set_input_delay, "?##input_delay_help",
               "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
               "peer RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, "
               "200+ → 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
               "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = "
               "ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds "
               "input lag for everyone.");
    // Prediction exists only with rollback, so the whole row is locked when np_rollback is 0,
    // checkbox included. Input delay applies in both modes and its checkbox is not locked.
    frames_row("Manual Input Prediction", "##manual_input_prediction", &m->np_manual_prediction, m->np_rollback != 0,
               "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
               "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
               "##lobby_input_prediction", &m->np_prediction, np_set_prediction, "?##input_prediction_help",
               "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
               "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
               "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer "
               "freezes until the buffer refills; sustained freezes raise delay.");
    if (launcher_model_multitap_analog_available(m)) {
        // The room's value wins if the provider reports one; otherwise the local setting is shown.
        // The two can differ, which is why the click below compares before it changes anything.
        bool on = np->multitap_analog ? np->multitap_analog(u) != 0 : launcher_model_multitap_analog_enabled(m);
        if (ImGui::Checkbox(T("Multitap analog (hack)"), &on)) {
            // The local setting can only be toggled, not set. Comparing first avoids turning it
            // the wrong way when it already has the wanted value. The room is told in either case.
            if (on != launcher_model_multitap_analog_enabled(m))
                launcher_model_toggle_multitap_analog(m);
            if (np->set_multitap_analog)
                np->set_multitap_analog(u, on ? 1 : 0);
        }
        wrapped_tooltip("Host-enforced DualShock sticks on multitap tap seats for this match "
                        "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
                        "launch.");
    }
    // The disabled block ends before the Close button, as guests must be able to leave the modal.
    disabled_end(!host);
    if (ImGui::Button(T("Close"), ImVec2(120.0f, 0)))
        m->np_lobby_settings_open = 0;
    ImGui::EndPopup();
}

namespace {

// The host's side of the mod modal: a checkbox for each listed feature and the options of those
// that are on. It uses m->mods without a test, which the modal guarantees by opening only when
// there is a provider.
void host_mod_list(LauncherModel *m, const LauncherTheme &th, const MirselLauncherCNetplayCallbacks *np)
{
    const MirselLauncherCModProvider *p = m->mods;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    lng_text(th.label, "Everyone in this lobby runs the mods you pick here.");
    ImGui::PopTextWrapPos();
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), true);
    const int count = p->feature_count && p->feature_get ? p->feature_count(p->user_data) : 0;
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        MirselLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user_data, i, &f) || !launcher_mod_feature_listed(p, &f))
            continue;
        ++listed;
        ImGui::PushID(i);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##en", &on) && p->feature_enable) {
            if (p->feature_enable(p->user_data, f.package_id, f.id, on ? 1 : 0)) {
                // The room is told only after the provider has accepted the change, so guests are
                // not sent a plan that was never applied. A refusal goes to mod_note_error
                // instead, and the box falls back to the provider's state on the next frame.
                if (np->lobby_mods_changed)
                    np->lobby_mods_changed(np->user_data);
            } else {
                mod_note_error(m);
            }
        }
        ImGui::SameLine();
        if (f.has_diagnostic) {
            lng_text(th.warn, "!");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", f.diagnostic);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(f.name);
        if (f.package_name[0] || f.package_id[0] || f.package_version[0]) {
            ImGui::SameLine();
            ImGui::TextColored(lng_col(th.label), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                               f.package_version);
        }
        // Options are drawn from the record fetched at the top of the row. A feature ticked just
        // now therefore shows its options on the next frame, when the record is read again.
        if (f.enabled && f.option_count > 0 && p->feature_option_get) {
            ImGui::Indent(24.0f);
            for (int o = 0; o < f.option_count; ++o) {
                MirselLauncherCModOption option;
                std::memset(&option, 0, sizeof option);
                if (p->feature_option_get(p->user_data, f.package_id, f.id, o, &option)) {
                    ImGui::PushID(o);
                    draw_mod_feature_option(m, f, option);
                    ImGui::PopID();
                }
            }
            ImGui::Unindent(24.0f);
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (!listed)
        lng_text(th.label, launcher_mod_listed_feature_count(p) ? "No mods enabled — vanilla match."
                                                                : "No mod features installed.");
    ImGui::EndChild();
}

// Archives already offered to the mod provider this run, so a refused one is not retried every frame.
char s_tried_archives[8][512];
// The next entry to overwrite. With 8 entries the index runs 0 to 7 and returns to 0, so the ninth
// archive replaces the first.
int s_tried_next = 0;

// Answers whether an archive was offered before and records it if not, so the first call for a
// name gives false and later ones true. Call it only when an attempt follows, or that attempt is
// lost. An empty name matches the unused entries and counts as tried. An archive pushed out by
// eight newer ones can be tried again.
bool tried_before(const char *archive)
{
    for (const auto &a : s_tried_archives)
        if (!std::strcmp(a, archive))
            return true;
    launcher_copy(s_tried_archives[s_tried_next], archive);
    s_tried_next = (s_tried_next + 1) % 8;
    return false;
}

// The guest's side of the mod modal: what the host runs, what is missing here, and the downloads.
// Drawing this list also performs installs, since a finished download is handed to the mod
// provider when its row comes up.
void guest_plan_list(LauncherModel *m, const LauncherTheme &th, const MirselLauncherCNetplayCallbacks *np)
{
    void *u = np->user_data;
    const MirselLauncherCModProvider *p = m->mods;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    lng_text(th.label, "The host picks this lobby's mods. You will run this set when the match starts.");
    ImGui::PopTextWrapPos();
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), true);
    const int count = np->plan_count ? np->plan_count(u) : 0;
    const bool can_download = !np->can_download || np->can_download(u);
    bool other_image = false;
    if (count <= 0)
        lng_text(th.label, "The host has not enabled any mods — vanilla match.");
    for (int i = 0; i < count && np->plan_get; ++i) {
        MirselLauncherCNetplayPlanEntry e;
        std::memset(&e, 0, sizeof e);
        if (!np->plan_get(u, i, &e))
            continue;
        e.package[sizeof e.package - 1] = e.title[sizeof e.title - 1] = e.problem[sizeof e.problem - 1] = 0;
        e.host_runs[sizeof e.host_runs - 1] = e.archive[sizeof e.archive - 1] = 0;
        // An installed package that the launcher does not normally list is left out, as there is
        // nothing to do about it. A missing one is shown in any case, because it keeps the match
        // from starting.
        if (e.installed && !launcher_mod_package_listed(p, e.package))
            continue;
        // The download state is a percentage from 0 to 99 while running and 100 when finished; -2
        // is a failure and -1 stands for no download.
        const int state = np->plan_download_state ? np->plan_download_state(u, i) : -1;
        // tried_before has to be the last test because it records the archive. If it came earlier,
        // an entry that fails one of the other conditions would be marked as tried and then not be
        // installed once it is ready.
        if (state == 100 && !e.installed && e.archive[0] && !tried_before(e.archive))
            np_install_plan_download(m, i);
        // A mismatch of disc images is recognised by the word "image" in the provider's problem
        // text. The advice below depends on it, because another download cannot solve that.
        if (!e.installed && std::strstr(e.problem, "image"))
            other_image = true;
        ImGui::PushID(i);
        lng_text(e.installed ? th.ok : th.warn, e.installed ? "OK" : "--");
        ImGui::SameLine();
        ImGui::TextUnformatted(e.title);
        ImGui::SameLine();
        // A failed download takes precedence over the plan's own problem text, and "not installed"
        // is used only if there is nothing more precise. An entry that is installed and has no
        // problem gets no reason at all.
        const char *reason = state == -2 ? T("download failed") : e.problem[0] ? e.problem : !e.installed ? T("not installed") : "";
        ImGui::TextColored(lng_col(th.label), "%s%s%s%s", e.package, reason[0] ? "  — " : "", reason,
                           e.built_in ? T("  [built-in]") : "");
        const float side = ImGui::GetTextLineHeight() + 4.0f;
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
        if (state >= 0 && state <= 99) {
            ImGui::ProgressBar(float(state) / 100.0f, ImVec2(side, side), "");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(T("Downloading… %d%%"), state);
        } else if (can_download) {
            if (ImGui::ArrowButton("##get", ImGuiDir_Down)) {
                // The result 0 means started and clears the old message, and -2 means another
                // download is still running. Anything else, including a provider without the
                // callback, is reported as a failure to start.
                const int r = np->plan_download ? np->plan_download(u, i) : -1;
                if (r == -2)
                    std::snprintf(m->mod_status, sizeof m->mod_status,
                                  T("Already downloading — let it finish, then get %s."), e.title);
                else if (r == 0)
                    m->mod_status[0] = 0;
                else
                    std::snprintf(m->mod_status, sizeof m->mod_status, T("Could not start the download for %s."),
                                  e.title);
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(e.installed ? T("Get %s %s from the host again (replaces your copy — use this if "
                                                  "the mod is not working)")
                                              : T("Download %s %s from the host"),
                                  e.title, e.package);
        } else {
            ImGui::BeginDisabled();
            ImGui::ArrowButton("##get", ImGuiDir_Down);
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip(T("%s %s cannot be downloaded from the host in this build"), e.title, e.package);
        }
        ImGui::Indent(24.0f);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
        // Splits the text at newlines without changing it. The step skips the newline only if
        // there was one, so the last line ends exactly on the terminator and the loop stops.
        // "a\n\nb" prints a and b, since a line of length 0 is passed over.
        for (const char *line = e.host_runs; *line;) {
            const char *end = std::strchr(line, '\n');
            const int n = int(end ? end - line : std::strlen(line));
            if (n)
                ImGui::TextColored(lng_col(th.label), T("host runs: %.*s"), n, line);
            line += n + (end ? 1 : 0);
        }
        ImGui::PopTextWrapPos();
        ImGui::Unindent(24.0f);
        ImGui::Separator();
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The count comes from the provider, not from the rows above, as rows can be skipped there. It
    // decides whether the download part or the line saying everything is present is shown.
    const int missing = np->plan_missing_count ? np->plan_missing_count(u) : 0;
    char line[400];
    if (missing > 0) {
        std::snprintf(line, sizeof line, T("%d mod(s) unavailable. The match cannot start until they are."), missing);
        ImGui::TextColored(lng_col(th.warn), "%s", line);
        if (other_image)
            lng_text(th.warn, "One or more mods target a different dump of this game than yours. Downloading will not "
                              "help — the host and you need the same disc image.", true);
        if (can_download) {
            std::snprintf(line, sizeof line,
                          T("Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                            "fetches just that one. Downloading runs the host's code on your machine — only accept "
                            "mods from a host you trust."),
                          missing);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
            ImGui::TextColored(lng_col(th.label), "%s", line);
            ImGui::PopTextWrapPos();
            const int progress = np->download_progress ? np->download_progress(u) : -1;
            // Only a progress of 0 to 99 means a running download, which then offers Cancel. With
            // no callback or any other value the download button is shown again.
            if (progress >= 0 && progress <= 99) {
                ImGui::ProgressBar(float(progress) / 100.0f, ImVec2(320.0f, 0));
                ImGui::SameLine();
                if (ImGui::Button(T("Cancel"), ImVec2(100.0f, 0)) && np->download_cancel)
                    np->download_cancel(u);
            } else if (ImGui::Button(T(missing == 1 ? "Download" : "Download All"), ImVec2(200.0f, 0))) {
                if (np->download_all && np->download_all(u) == 0)
                    m->mod_status[0] = 0;
                else
                    launcher_copy(m->mod_status, T("The download did not start. Leave and re-join to be offered "
                                                   "these mods, or install them yourself."));
            }
        } else {
            lng_text(th.label, "This build cannot download mods from the host yet. Install them yourself to play. You "
                               "can stay in the lobby — the match simply will not start until every player has them.",
                     true);
        }
        char error[256] = {};
        if (np->transfer_error && np->transfer_error(u, error, sizeof error)) {
            error[255] = 0;
            if (error[0])
                ImGui::TextColored(lng_col(th.warn), T("Transfer failed: %s"), error);
        }
    } else if (count > 0) {
        lng_text(th.ok, "You have every mod this lobby needs.");
    }
}

}  // namespace

// Chooses the list by role: the host picks the mods, a guest sees the plan. mod_status is drawn
// once under either list, so messages from installs, downloads and refused changes appear in the
// same place.
void draw_lobby_mods_modal(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np || !lng_begin_modal(T("Lobby Mods"), m->np_lobby_mods_open && m->mods))
        return;
    if (np->lobby_is_host && np->lobby_is_host(np->user_data))
        host_mod_list(m, th, np);
    else
        guest_plan_list(m, th, np);
    if (m->mod_status[0])
        lng_text(th.warn, m->mod_status, true);
    if (ImGui::Button(T("Close"), ImVec2(120.0f, 0)))
        m->np_lobby_mods_open = 0;
    ImGui::EndPopup();
}

// The buttons under the lobby room. It takes its own snapshot instead of sharing the one from
// draw_lobby, so PLAY is judged by the state at the moment the footer is drawn.
void draw_lobby_footer(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np)
        return;
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    if (ImGui::Button(T("Leave Lobby"), ImVec2(150.0f, 46.0f))) {
        np_leave_lobby(m);
        // After leaving, the snapshot describes a room the player is no longer in, so the rest of
        // the footer is not drawn from it.
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Lobby Settings"), ImVec2(150.0f, 46.0f))) {
        m->np_lobby_settings_open = 1;
        // Makes the settings modal load the room's values again when it opens. Without this the
        // host would see the fields as they were at the last visit.
        g_lobby_settings_synced = false;
    }
    lng::delayed_tooltip(T(s.is_host ? "Room address, match settings, and the mod plan"
                                     : "Room address and the settings the host chose"));
    if (m->mods) {
        ImGui::SameLine();
        if (ImGui::Button(T("Lobby Mods"), ImVec2(150.0f, 46.0f)))
            m->np_lobby_mods_open = 1;
        lng::delayed_tooltip(T(s.is_host ? "Pick the mods everyone in this lobby will run"
                                         : "See the mods the host has enabled for this lobby"));
    }
    ImGui::SameLine();
    if (!s.is_host) {
        lng_text(th.label, "Waiting for the host to start…");
        return;
    }
    // PLAY needs two seated members and no missing mods. The first reason that holds is shown, so
    // a host alone in the room reads about the missing player, not about mods. A null `wait` means
    // the match can start.
    const char *wait = s.seated < 2 ? "Waiting for another player to join"
                       : s.missing_mods > 0 ? "Waiting for every player to install this lobby's mods"
                                            : nullptr;
    disabled_begin(wait != nullptr);
    if (ImGui::Button(T("PLAY"), ImVec2(200.0f, 46.0f)))
        np_lobby_play(m, s);
    disabled_end(wait != nullptr);
    if (wait && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T(wait));
}
