// The in-game settings overlay's model over a recording fake host: sections, the input state machine, value
// adjustment by kind, text entry, status and toast texts, and the standard item list.
#include "launcher/launcher_runtime_settings.h"
#include "launcher/launcher_runtime_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
// Stands in for the game behind the overlay and records what the overlay asks of it. The callbacks
// from desc_for find it through the `user` pointer, read and write its maps, and log each notice
// in order. Tests drive the overlay through Ui and then compare both sides: the overlay's fields
// and these records.
struct FakeHost {
    std::map<std::string, int32_t> values;
    std::map<std::string, std::string> texts;
    std::vector<int> open_events;
    std::vector<std::string> activated;
    // An empty string matches no item, so all of them are enabled.
    std::string disabled;  // id of the one greyed-out item
    int saved = 0, set_calls = 0;
    // Turned off to make activate or get_value report failure.
    bool action_result = true, get_ok = true;
};

FakeHost *host(void *user) { return static_cast<FakeHost *>(user); }

// Wires every callback to the fake host. The lambdas capture nothing, so they convert to plain
// function pointers, and the host must outlive the overlay.
MirselRuntimeUiDesc desc_for(FakeHost *h, const MirselRuntimeUiItem *items, size_t count) {
    MirselRuntimeUiDesc d{};
    d.items = items;
    d.item_count = count;
    d.user = h;
    d.get_value = [](void *u, const MirselRuntimeUiItem *item, int32_t *out) {
        // Leaves `out` untouched on failure. Otherwise an id without a value reads as 0, because
        // the map adds it on first use.
        if (!host(u)->get_ok) return 0;
        *out = host(u)->values[item->id];
        return 1;
    };
    d.set_value = [](void *u, const MirselRuntimeUiItem *item, int32_t value) {
        // Counting calls separately shows a write that stores the value already there, which the
        // map alone would hide.
        host(u)->set_calls++;
        host(u)->values[item->id] = value;
        return 1;
    };
    d.activate = [](void *u, const MirselRuntimeUiItem *item) {
        // Recorded before the result is chosen, so a refused action still counts as asked for.
        host(u)->activated.push_back(item->id);
        return host(u)->action_result ? 1 : 0;
    };
    d.is_enabled = [](void *u, const MirselRuntimeUiItem *item) { return host(u)->disabled != item->id ? 1 : 0; };
    d.on_saved = [](void *u) { host(u)->saved++; };
    d.on_open_changed = [](void *u, int open) { host(u)->open_events.push_back(open); };
    d.get_text = [](void *u, const MirselRuntimeUiItem *item, char *buffer, size_t capacity) {
        // Uses find, so that asking for a missing text does not create an empty one. Returning 0
        // tells the overlay that the item has no text.
        auto it = host(u)->texts.find(item->id);
        if (it == host(u)->texts.end()) return 0;
        std::snprintf(buffer, capacity, "%s", it->second.c_str());
        return 1;
    };
    d.set_text = [](void *u, const MirselRuntimeUiItem *item, const char *text) {
        host(u)->texts[item->id] = text;
        return 1;
    };
    return d;
}

// Owns the overlay and destroys it at the end of the test. A test that destroys it earlier must
// set `ui` to null.
struct Ui {
    MirselRuntimeUi *ui;
    explicit Ui(MirselRuntimeUi *u) : ui(u) {}
    ~Ui() { mirsel_runtime_ui_destroy(ui); }
    int press(uint32_t action, int repeat = 0) { return mirsel_runtime_ui_handle_input(ui, action, 1, repeat); }
    // Enters the section of the item with this id and puts the cursor on it.
    void select(const char *id) {
        // Searches section by section, since an item's index counts only within its own section.
        // An unknown id changes nothing, so callers check current_id afterwards.
        for (size_t sec = 0; sec < ui->section_count; sec++)
            for (size_t i = 0; i < mirsel_runtime_ui_section_item_count(ui, sec); i++)
                if (std::strcmp(mirsel_runtime_ui_section_item(ui, sec, i)->id, id) == 0) {
                    mirsel_runtime_ui_enter_section(ui, sec);
                    ui->item = i;
                    return;
                }
    }
    const char *current_id() const {
        const MirselRuntimeUiItem *item = mirsel_runtime_ui_section_item(ui, ui->section, ui->item);
        // An empty string instead of null gives a readable mismatch when the cursor is on no item.
        return item ? item->id : "";
    }
};

const char *const k_speeds[] = {"Slow", "Normal", "Fast"};
// Runs parallel to k_speeds: index 1 is "Normal" and stores 20. The host sees these values, not
// the indexes.
const int32_t k_speed_values[] = {10, 20, 40};

// Sections are mixed on purpose of the grouping test: A, Settings, B, then A again. "s.step0" has
// a step of 0, and "a.plain" is a choice without labels or values. Tests address some items by
// index, so the order matters.
const MirselRuntimeUiItem k_items[] = {
    {"a.toggle", "A", "Toggle", nullptr, MIRSEL_RUNTIME_UI_ITEM_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"s.range", nullptr, "Range", nullptr, MIRSEL_RUNTIME_UI_ITEM_RANGE, 0, 10, 4, nullptr, 0, nullptr},
    {"b.choice", "B", "Speed", nullptr, MIRSEL_RUNTIME_UI_ITEM_CHOICE, 0, 2, 1, k_speeds, 3, k_speed_values},
    {"a.plain", "A", "Plain", nullptr, MIRSEL_RUNTIME_UI_ITEM_CHOICE, 5, 7, 1, nullptr, 0, nullptr},
    {"s.step0", "", "Step", nullptr, MIRSEL_RUNTIME_UI_ITEM_RANGE, -3, 3, 0, nullptr, 0, nullptr},
    {"s.action", "Settings", "Go", nullptr, MIRSEL_RUNTIME_UI_ITEM_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"s.text", "Settings", "Name", nullptr, MIRSEL_RUNTIME_UI_ITEM_TEXT, 0, 0, 0, nullptr, 0, nullptr},
};
constexpr size_t k_count = sizeof k_items / sizeof k_items[0];

TEST(RuntimeUi, SectionsInOrderOfFirstAppearance) {
    FakeHost h;
    const MirselRuntimeUiDesc d = desc_for(&h, k_items, k_count);
    Ui u(mirsel_runtime_ui_create(&d));
    ASSERT_NE(u.ui, nullptr);
    // Three sections come from seven items. A is first because its toggle leads the array, and the
    // later "a.plain" joins it instead of opening another.
    ASSERT_EQ(u.ui->section_count, 3u);
    EXPECT_STREQ(u.ui->sections[0], "A");
    EXPECT_STREQ(u.ui->sections[1], "Settings");  // null, "" and "Settings" are one section
    EXPECT_STREQ(u.ui->sections[2], "B");
    EXPECT_EQ(mirsel_runtime_ui_section_item_count(u.ui, 0), 2u);
    EXPECT_EQ(mirsel_runtime_ui_section_item_count(u.ui, 1), 4u);
    // There is no section 3, and asking for it gives a count of 0. An item index past the end
    // gives null in the same way.
    EXPECT_EQ(mirsel_runtime_ui_section_item_count(u.ui, 3), 0u);
    EXPECT_STREQ(mirsel_runtime_ui_section_item(u.ui, 0, 1)->id, "a.plain");  // array order kept
    EXPECT_STREQ(mirsel_runtime_ui_section_item(u.ui, 1, 3)->id, "s.text");
    EXPECT_EQ(mirsel_runtime_ui_section_item(u.ui, 1, 4), nullptr);
    EXPECT_FLOAT_EQ(u.ui->backdrop_opacity, 150.0f / 255.0f);

    MirselRuntimeUiDesc empty = d;
    // An overlay without items is refused with null, just like a missing description.
    empty.item_count = 0;
    EXPECT_EQ(mirsel_runtime_ui_create(&empty), nullptr);
    EXPECT_EQ(mirsel_runtime_ui_create(nullptr), nullptr);
}

TEST(RuntimeUi, InputOpensNavigatesAndCloses) {
    FakeHost h;
    const MirselRuntimeUiDesc d = desc_for(&h, k_items, k_count);
    Ui u(mirsel_runtime_ui_create(&d));
    // Closed: only a fresh press of the toggle is taken.
    EXPECT_EQ(mirsel_runtime_ui_handle_input(u.ui, MIRSEL_RUNTIME_UI_INPUT_TOGGLE, 0, 0), 0);
    // A held toggle key must not open the menu, and other actions are left to the game: 0 means
    // not taken.
    EXPECT_EQ(u.press(MIRSEL_RUNTIME_UI_INPUT_TOGGLE, 1), 0);
    EXPECT_EQ(u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT), 0);
    EXPECT_EQ(u.press(MIRSEL_RUNTIME_UI_INPUT_TOGGLE), 1);
    EXPECT_EQ(h.open_events, std::vector<int>{1});
    // Open: everything is consumed, releases and unknown actions too.
    EXPECT_EQ(mirsel_runtime_ui_handle_input(u.ui, MIRSEL_RUNTIME_UI_INPUT_DOWN, 0, 0), 1);
    // 9 is not a known action. It is consumed but moves nothing, as the section still being 0
    // shows.
    EXPECT_EQ(u.press(9), 1);
    EXPECT_EQ(u.ui->section, 0u);
    // Section list: up from the first wraps to the last, down from the last to the first.
    u.press(MIRSEL_RUNTIME_UI_INPUT_UP);
    EXPECT_EQ(u.ui->section, 2u);
    u.press(MIRSEL_RUNTIME_UI_INPUT_DOWN, 1);  // repeats move too
    EXPECT_EQ(u.ui->section, 0u);
    // Moves to section 1, Settings, whose four items serve the steps below.
    u.press(MIRSEL_RUNTIME_UI_INPUT_DOWN);
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT, 1);  // a repeat does not enter
    EXPECT_EQ(u.ui->in_section, 0u);
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(u.ui->in_section, 1u);
    u.press(MIRSEL_RUNTIME_UI_INPUT_UP);
    // Up from the first item wraps to the last of the four, and the next press down wraps back.
    EXPECT_STREQ(u.current_id(), "s.text");
    u.press(MIRSEL_RUNTIME_UI_INPUT_DOWN);
    EXPECT_STREQ(u.current_id(), "s.range");
    // Moves the cursor off the first item, so that the reset to 0 after going back can be seen.
    u.press(MIRSEL_RUNTIME_UI_INPUT_DOWN);
    u.press(MIRSEL_RUNTIME_UI_INPUT_BACK);  // back to the section list, which keeps its place
    EXPECT_EQ(u.ui->in_section, 0u);
    EXPECT_EQ(u.ui->item, 0u);
    EXPECT_EQ(u.ui->section, 1u);
    mirsel_runtime_ui_open(u.ui);  // already open: no second notice
    // A held back key leaves the section but must not go on to close the menu; that takes a fresh
    // press.
    u.press(MIRSEL_RUNTIME_UI_INPUT_BACK, 1);
    EXPECT_EQ(mirsel_runtime_ui_is_open(u.ui), 1);
    u.press(MIRSEL_RUNTIME_UI_INPUT_BACK);
    EXPECT_EQ(mirsel_runtime_ui_is_open(u.ui), 0);
    EXPECT_EQ(h.open_events, (std::vector<int>{1, 0}));
    u.press(MIRSEL_RUNTIME_UI_INPUT_TOGGLE);
    mirsel_runtime_ui_destroy(u.ui);  // destroying an open menu closes it
    // Ui's destructor will call destroy once more, and with null it has nothing left to destroy.
    u.ui = nullptr;
    EXPECT_EQ(h.open_events, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(mirsel_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
}

TEST(RuntimeUi, AdjustingFollowsTheItemKind) {
    struct Case {
        const char *id;
        int32_t before;
        uint32_t action;
        int repeat;
        int32_t after;
        bool saved;
    };
    // A range moves by its step and stops at its ends: 8 + 4 = 12 becomes 10, and 3 - 4 = -1
    // becomes 0. A choice moves by index and wraps: 40 is index 2, so the next is index 0 with 10.
    // The unknown 99 counts as index 0, so right gives 20 and left wraps to 40.
    const Case cases[] = {
        {"a.toggle", 0, MIRSEL_RUNTIME_UI_INPUT_LEFT, 0, 1, true},
        {"a.toggle", 1, MIRSEL_RUNTIME_UI_INPUT_ACCEPT, 0, 0, true},
        {"a.toggle", 0, MIRSEL_RUNTIME_UI_INPUT_ACCEPT, 1, 0, false},  // a held accept flips once
        {"s.range", 8, MIRSEL_RUNTIME_UI_INPUT_RIGHT, 1, 10, true},    // clamped to max, repeats count
        {"s.range", 10, MIRSEL_RUNTIME_UI_INPUT_RIGHT, 0, 10, false},  // at max: no set_value, no "Saved"
        {"s.range", 3, MIRSEL_RUNTIME_UI_INPUT_LEFT, 0, 0, true},
        {"s.step0", 0, MIRSEL_RUNTIME_UI_INPUT_LEFT, 0, -1, true},     // a step of 0 counts as 1
        {"b.choice", 20, MIRSEL_RUNTIME_UI_INPUT_RIGHT, 0, 40, true},
        {"b.choice", 40, MIRSEL_RUNTIME_UI_INPUT_ACCEPT, 0, 10, true}, // wraps
        {"b.choice", 99, MIRSEL_RUNTIME_UI_INPUT_RIGHT, 0, 20, true},  // unknown value: from the first choice
        {"b.choice", 99, MIRSEL_RUNTIME_UI_INPUT_LEFT, 0, 40, true},
        {"a.plain", 5, MIRSEL_RUNTIME_UI_INPUT_LEFT, 0, 7, true},      // without values: min..max, wrapping
        {"a.plain", 7, MIRSEL_RUNTIME_UI_INPUT_RIGHT, 1, 5, true},
    };
    // Each case gets a new host and overlay, so counts and status texts start from nothing.
    for (const Case &c : cases) {
        FakeHost h;
        h.values[c.id] = c.before;
        const MirselRuntimeUiDesc d = desc_for(&h, k_items, k_count);
        Ui u(mirsel_runtime_ui_create(&d));
        u.press(MIRSEL_RUNTIME_UI_INPUT_TOGGLE);
        u.select(c.id);
        // Confirms that select found the item; otherwise the press would change a different one.
        ASSERT_STREQ(u.current_id(), c.id);
        u.press(c.action, c.repeat);
        EXPECT_EQ(h.values[c.id], c.after) << c.id << " from " << c.before;
        EXPECT_EQ(h.saved, c.saved ? 1 : 0) << c.id << " from " << c.before;
        EXPECT_STREQ(u.ui->status_text, c.saved ? "Saved" : "") << c.id;
        if (c.saved) {
            // "Saved" stays for 90 frames, half as long as a text given to set_status.
            EXPECT_EQ(u.ui->status_frames, 90u);
        }
    }
}

TEST(RuntimeUi, DisabledItemsActionsAndFailingCallbacksChangeNothing) {
    FakeHost h;
    const MirselRuntimeUiDesc d = desc_for(&h, k_items, k_count);
    Ui u(mirsel_runtime_ui_create(&d));
    mirsel_runtime_ui_open(u.ui);
    mirsel_runtime_ui_enter_section(u.ui, 0);
    // Entering section 0 put the cursor on its first item, which is this one.
    h.disabled = "a.toggle";
    EXPECT_EQ(mirsel_runtime_ui_item_enabled(u.ui, &k_items[0]), 0);
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.set_calls, 0);
    h.disabled.clear();
    h.get_ok = false;  // the value cannot be read: nothing is written
    // A new value depends on the old one, so without a readable value there must be no write.
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.set_calls, 0);

    mirsel_runtime_ui_enter_section(u.ui, 1);
    // Index within Settings: range, step, action, text.
    u.ui->item = 2;  // "s.action"
    u.press(MIRSEL_RUNTIME_UI_INPUT_RIGHT);   // actions answer accept only
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT, 1);
    EXPECT_TRUE(h.activated.empty());
    h.action_result = false;
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT);
    // An action that reports failure shows no status, and one that succeeds shows "Done". Both
    // calls reached the host, which makes the two entries checked below.
    EXPECT_STREQ(u.ui->status_text, "");
    h.action_result = true;
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_STREQ(u.ui->status_text, "Done");
    EXPECT_EQ(h.activated.size(), 2u);
    // Running an action changes no setting, so the host gets no notice to save.
    EXPECT_EQ(h.saved, 0);
}

TEST(RuntimeUi, TextEntryStatusAndToast) {
    FakeHost h;
    // Longer than the overlay's edit buffer, to show that the text is cut to 127 characters plus
    // the terminator.
    h.texts["s.text"] = std::string(200, 'n');
    const MirselRuntimeUiDesc d = desc_for(&h, k_items, k_count);
    Ui u(mirsel_runtime_ui_create(&d));
    mirsel_runtime_ui_open(u.ui);
    mirsel_runtime_ui_enter_section(u.ui, 1);
    u.ui->item = 3;
    // Left and right adjust values, and a text has none to step through, so only accept starts the
    // editing.
    u.press(MIRSEL_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(mirsel_runtime_ui_wants_text_input(u.ui), 0);
    u.press(MIRSEL_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(mirsel_runtime_ui_wants_text_input(u.ui), 1);
    EXPECT_EQ(std::strlen(u.ui->text_buffer), 127u);
    EXPECT_EQ(mirsel_runtime_ui_commit_text(u.ui, &k_items[6], "Ada"), 1);
    EXPECT_EQ(h.texts["s.text"], "Ada");
    EXPECT_EQ(h.saved, 1);
    // A null text is refused and leaves the stored name alone, as the next read shows.
    EXPECT_EQ(mirsel_runtime_ui_commit_text(u.ui, &k_items[6], nullptr), 0);
    char shown[8];
    mirsel_runtime_ui_current_text(u.ui, &k_items[6], shown, sizeof shown);
    EXPECT_STREQ(shown, "Ada");
    // The buffer still holds "Ada" from the call before. It must be emptied when the item has no
    // text, or the old name would show for the wrong item.
    mirsel_runtime_ui_current_text(u.ui, &k_items[0], shown, sizeof shown);  // no text: emptied
    EXPECT_STREQ(shown, "");
    // Closing the menu ends the editing too, so the overlay does not keep asking for text input.
    mirsel_runtime_ui_close(u.ui);
    EXPECT_EQ(u.ui->text_editing, 0u);

    mirsel_runtime_ui_set_status(u.ui, std::string(60, 's').c_str());
    // Long texts are cut to fit fixed buffers, leaving room for the terminator: 47 characters for
    // the status, 95 for the toast's title and 319 for its message.
    EXPECT_EQ(std::strlen(u.ui->status_text), 47u);
    EXPECT_EQ(u.ui->status_frames, 180u);
    // An empty status clears the count at once instead of showing a blank line for 180 frames.
    mirsel_runtime_ui_set_status(u.ui, "");
    EXPECT_EQ(u.ui->status_frames, 0u);
    EXPECT_EQ(mirsel_runtime_ui_toast_visible(u.ui), 0);
    mirsel_runtime_ui_set_toast(u.ui, std::string(100, 't').c_str(), std::string(400, 'm').c_str());
    EXPECT_EQ(std::strlen(u.ui->toast_title), 95u);
    EXPECT_EQ(std::strlen(u.ui->toast_message), 319u);
    EXPECT_EQ(mirsel_runtime_ui_toast_visible(u.ui), 1);  // shown with the menu closed too
    mirsel_runtime_ui_set_toast(u.ui, nullptr, "");
    EXPECT_EQ(mirsel_runtime_ui_toast_visible(u.ui), 0);
    // Both opacities are limited to 0 to 1: -1 becomes 0 and 3 becomes 1.
    mirsel_runtime_ui_set_backdrop(u.ui, -1.0f, 3.0f);
    EXPECT_EQ(u.ui->backdrop_opacity, 0.0f);
    EXPECT_EQ(u.ui->panel_opacity, 1.0f);
}

// The ids of a standard overlay's items, section by section.
std::vector<std::string> listed(const MirselRuntimeUi *ui) {
    // Section names go in brackets ahead of their items, so one comparison covers grouping and
    // order together.
    std::vector<std::string> out;
    for (size_t s = 0; s < ui->section_count; s++) {
        out.push_back(std::string("[") + ui->sections[s] + "]");
        for (size_t i = 0; i < mirsel_runtime_ui_section_item_count(ui, s); i++)
            out.push_back(mirsel_runtime_ui_section_item(ui, s, i)->id);
    }
    return out;
}

TEST(RuntimeUiStandard, ItemsSectionsAndLimits) {
    FakeHost h;
    MirselRuntimeUiStandardDesc sd{};
    // Passes no items of its own: the standard overlay builds the list and uses the base only for
    // the host and its callbacks.
    sd.base = desc_for(&h, nullptr, 0);
    // The first extra names a section that exists and is added after its standard items. The
    // second names a new section, which comes last.
    const MirselRuntimeUiItem extras[] = {
        {"host.turbo", "System", "Turbo", nullptr, MIRSEL_RUNTIME_UI_ITEM_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"host.net", "Network", "Ping", nullptr, MIRSEL_RUNTIME_UI_ITEM_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    };
    sd.items_mask = 0x1FFFF;
    sd.extra_items = extras;
    sd.extra_item_count = 2;
    Ui full(mirsel_runtime_ui_create_standard(&sd));
    ASSERT_NE(full.ui, nullptr);
    const std::vector<std::string> expect = {
        "[Display]", "display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
        "[Graphics]", "graphics.integer_scale", "graphics.linear_filter", "graphics.texture_filter",
        "graphics.fmv_filter", "graphics.resolution_scale", "graphics.color_correction", "graphics.lcd_ghosting",
        "[Audio]", "audio.enabled", "audio.volume",
        "[System]", "system.resume", "system.save_state", "system.load_state", "system.reset", "host.turbo",
        "[Network]", "host.net"};
    EXPECT_EQ(listed(full.ui), expect);
    // desc.items holds the built list in order, so 1 is the window scale and 3 the widescreen HUD.
    EXPECT_EQ(full.ui->desc.items[1].max, 8);  // window scale 0 -> 8
    EXPECT_EQ(full.ui->desc.items[3].kind, MIRSEL_RUNTIME_UI_ITEM_TOGGLE);

    struct Limit { int32_t asked, max; };
    // A limit of 0 or below means the default of 8, and a positive one is used as given.
    for (const Limit l : {Limit{0, 8}, Limit{-2, 8}, Limit{3, 3}}) {
        MirselRuntimeUiStandardDesc one = sd;
        // Bit 40 belongs to no item. The constant needs the ull suffix, because shifting a plain
        // int that far is undefined.
        one.items_mask = MIRSEL_RUNTIME_UI_STD_WINDOW_SCALE | MIRSEL_RUNTIME_UI_STD_RESOLUTION_SCALE | (1ull << 40);
        one.extra_item_count = 0;
        one.max_window_scale = one.max_resolution_scale = l.asked;
        Ui u(mirsel_runtime_ui_create_standard(&one));
        ASSERT_NE(u.ui, nullptr);
        EXPECT_EQ(u.ui->desc.item_count, 2u) << "a bit with no item makes no item";
        EXPECT_EQ(u.ui->desc.items[0].min, 1);
        EXPECT_EQ(u.ui->desc.items[0].max, l.max);
        EXPECT_EQ(u.ui->desc.items[1].max, l.max);
    }
    MirselRuntimeUiStandardDesc none = sd;
    none.items_mask = 0;
    // The count still says 2, but without an array there is nothing to add. The result is null, as
    // with a count of 0.
    none.extra_items = nullptr;  // slots, but nothing filled
    EXPECT_EQ(mirsel_runtime_ui_create_standard(&none), nullptr);
    none.extra_item_count = 0;
    EXPECT_EQ(mirsel_runtime_ui_create_standard(&none), nullptr);
    EXPECT_EQ(mirsel_runtime_ui_create_standard(nullptr), nullptr);
}

TEST(RuntimeUiStandard, ViewModeChoices) {
    struct Case { uint32_t modes; std::vector<std::string> labels; std::vector<int32_t> right_from_0; };
    // Bit 1 allows "16:9 fixed" and bit 2 "Adaptive", whose stored values are 1 and 2; "Native"
    // with value 0 is there even for a mask of 0. With 0x4, right goes from 0 to 2, skipping 1,
    // and then wraps to 0.
    const Case cases[] = {
        {0, {"Native"}, {0, 0}},
        {0x4, {"Native", "Adaptive"}, {2, 0}},
        {0x6, {"Native", "16:9 fixed", "Adaptive"}, {1, 2}},
    };
    for (const Case &c : cases) {
        FakeHost h;
        MirselRuntimeUiStandardDesc sd{};
        sd.base = desc_for(&h, nullptr, 0);
        sd.items_mask = MIRSEL_RUNTIME_UI_STD_VIEW_MODE;
        sd.view_modes = c.modes;
        Ui u(mirsel_runtime_ui_create_standard(&sd));
        ASSERT_NE(u.ui, nullptr);
        const MirselRuntimeUiItem &item = u.ui->desc.items[0];
        // An ASSERT, because the loop after it would read past the labels if the count were too
        // small.
        ASSERT_EQ(item.choice_count, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); i++) EXPECT_EQ(item.choice_labels[i], c.labels[i]);
        // max stays 2 even when fewer choices are offered, so it is not the number of choices
        // minus one.
        EXPECT_EQ(item.max, 2);
        mirsel_runtime_ui_open(u.ui);
        mirsel_runtime_ui_enter_section(u.ui, 0);
        // Each press starts from the value the previous one stored, so the expected numbers form a
        // path.
        for (int32_t want : c.right_from_0) {
            u.press(MIRSEL_RUNTIME_UI_INPUT_RIGHT);
            EXPECT_EQ(h.values["display.view_mode"], want) << c.modes;
        }
        u.press(MIRSEL_RUNTIME_UI_INPUT_LEFT);
        // With a single choice, left wraps onto the same entry, and the value stays 0.
        if (c.modes == 0) {
            EXPECT_EQ(h.values["display.view_mode"], 0);
        }
    }
}
}  // namespace
