// The save panel's memory-card slots: their names and block counts over real card files, New's card as the
// runtime's memory-card module mounts it, and the slots' one- or two-column layout drawn without a window.
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_pages.h"

#include "input/memcard.h"

#include "../input/temp_dir.h"
#include "headless_imgui.h"
#include "psx_host.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The host's card inspection, over the runtime's card summary.
int inspect(const char *path, MirselLauncherCMemcard *out)
{
    MemcardSummary s;
    if (!path || !*path || memcard_summary_path(path, &s) != 0)
        return 0;
    std::memset(out, 0, sizeof *out);
    out->formatted = s.formatted;
    out->blocks_used = s.used_blocks;
    std::memcpy(out->block_used, s.used_flags, sizeof out->block_used);
    return 1;
}

class SavePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        MirselLauncherCHostDescriptor d = psx_host();
        d.memcard_inspect = inspect;
        launcher_model_init(m.get(), &settings, &d, nullptr);
    }
    // A formatted card whose directory marks these blocks (1..15) as the first block of a save.
    std::string card_with(const char *name, std::initializer_list<int> blocks)
    {
        std::string image(k_memcard_bytes, '\0');
        memcard_format(reinterpret_cast<uint8_t *>(image.data()));
        for (int b : blocks)
            image[size_t(b) * 128] = char(0x51);
        write_file(dir.file(name), image);
        return dir.file(name);
    }
    TempDir dir;
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
};

std::string name_of(const LauncherModel *m, int slot)
{
    char out[48];
    launcher_memcard_name(m, slot, out, sizeof out);
    return out;
}

TEST_F(SavePanel, CardNamesAndBlocksInUse)
{
    const struct {
        int slot;
        const char *path, *name;
    } names[] = {
        {0, "/home/u/games/ps1/cards/card1.mcd", "card1.mcd"},
        {1, "D:\\cards\\old\\save.mcr", "save.mcr"},
        {0, "", "Memory Card 1"},
        {1, "", "Memory Card 2"},
        {1, "/cards/", "Memory Card 2"},
        {0, "/c/abcdefghijklmnopqrstuvwxyz0123456789ABCDEF.mcd", "abcdefghijklmnopqrstuvwxyz0123456789ABC"},
    };
    for (const auto &c : names) {
        std::snprintf(m->settings.memcard_path[c.slot], sizeof m->settings.memcard_path[c.slot], "%s", c.path);
        EXPECT_EQ(c.name, name_of(m.get(), c.slot)) << c.path;
    }

    launcher_model_set_memcard_path(m.get(), 0, card_with("two.mcd", {1, 15}).c_str());
    EXPECT_EQ(2, launcher_memcard_used(m.get(), 0));
    EXPECT_EQ(0x4001, launcher_model_memcard_blocks_used(m.get(), 0)) << "the first and the last cell";
    EXPECT_EQ("two.mcd", name_of(m.get(), 0));
    launcher_model_set_memcard_path(m.get(), 1, dir.file("missing.mcd").c_str());
    EXPECT_EQ(0, launcher_memcard_used(m.get(), 1)) << "a missing card reads 0 / 15";
}

// New writes a whole fresh card, which the runtime mounts as present, formatted and empty; a path where no
// card can be written leaves the slot as it was and says why.
TEST_F(SavePanel, NewMakesACardTheRuntimeMounts)
{
    const std::string old = card_with("old.mcd", {3});
    launcher_model_set_memcard_path(m.get(), 1, old.c_str());
    ASSERT_EQ(1, launcher_memcard_used(m.get(), 1));

    const std::string made = dir.file("fresh.mcd");
    ASSERT_TRUE(launcher_save_new_card(m.get(), 1, made.c_str()));
    EXPECT_STREQ(launcher_save_error(1), "");
    EXPECT_STREQ(m->settings.memcard_path[1], made.c_str());
    struct stat st {};
    ASSERT_EQ(0, ::stat(made.c_str(), &st));
    EXPECT_EQ(off_t(131072), st.st_size);
    EXPECT_EQ(0, launcher_memcard_used(m.get(), 1));

    const MemcardSlotConfig cfg{nullptr, 0, made.c_str(), 1};
    memcard_init_slots(dir.path().c_str(), &cfg);
    ASSERT_TRUE(memcard_is_present(1));
    uint8_t frame[128];
    ASSERT_EQ(0, memcard_read_sector(1, 0, frame));
    EXPECT_EQ('M', frame[0]);
    EXPECT_EQ('C', frame[1]);
    for (uint32_t block = 1; block <= 15; ++block) {
        ASSERT_EQ(0, memcard_read_sector(1, block, frame));
        EXPECT_EQ(0xA0, frame[0]) << "block " << block << " is free";
    }

    EXPECT_FALSE(launcher_save_new_card(m.get(), 1, dir.file("no/such/folder/card.mcd").c_str()));
    EXPECT_STREQ(m->settings.memcard_path[1], made.c_str());
    EXPECT_NE(nullptr, std::strstr(launcher_save_error(1), "no/such/folder/card.mcd"));
    ASSERT_TRUE(launcher_save_new_card(m.get(), 1, made.c_str()));
    EXPECT_STREQ(launcher_save_error(1), "") << "a pick that works clears the reason";
}

// Where the slots' outer children stand once the panel has settled (a child sized by its content takes the
// height its content had on the frame before; two of them nested, two frames more).
struct SlotPlaces {
    ImVec2 pos[2], size[2];
};

SlotPlaces draw_panel(LauncherModel *m, float width, float height, bool fill)
{
    HeadlessImGui ui(width, height);
    for (int frame = 0; frame < 4; ++frame)
        ui.frame(
            [&] {
                g_save_fill_h = fill;
                panel_save_draw(m, ui.theme);
                EXPECT_FALSE(g_save_fill_h) << "the panel clears the fill request";
            },
            ImGuiWindowFlags_NoDecoration);
    SlotPlaces out{};
    for (ImGuiWindow *win : ImGui::GetCurrentContext()->Windows)
        for (int slot = 0; slot < 2; ++slot) {
            const std::string part = "/mcc" + std::to_string(slot) + "_";
            if (std::string(win->Name).find(part) != std::string::npos && !std::strstr(win->Name, "/mcp")) {
                out.pos[slot] = win->Pos;
                out.size[slot] = win->Size;
            }
        }
    return out;
}

// Two 300-wide slots side by side at 700, one above the other at 550; a window narrower than a slot gives
// its whole width. The fill request makes the slots as tall as the room left, but not with 150 pixels left.
TEST_F(SavePanel, SlotsInOneOrTwoColumns)
{
    launcher_model_toggle_memcard(m.get(), 1);  // one slot drawn dimmed
    const SlotPlaces two = draw_panel(m.get(), 700, 600, false);
    EXPECT_EQ(300.0f, two.size[0].x);
    EXPECT_EQ(two.pos[0].y, two.pos[1].y);
    EXPECT_GT(two.pos[1].x, two.pos[0].x + 299.0f);

    const SlotPlaces one = draw_panel(m.get(), 550, 600, false);
    EXPECT_EQ(300.0f, one.size[1].x);
    EXPECT_EQ(one.pos[0].x, one.pos[1].x);
    EXPECT_GT(one.pos[1].y, one.pos[0].y + 100.0f);

    const SlotPlaces narrow = draw_panel(m.get(), 260, 600, false);
    EXPECT_LT(narrow.size[0].x, 300.0f);
    EXPECT_GT(narrow.size[0].x, 200.0f);

    const SlotPlaces tall = draw_panel(m.get(), 700, 600, true);
    EXPECT_GT(tall.size[0].y, 500.0f);
    const SlotPlaces low = draw_panel(m.get(), 700, 150, true);
    EXPECT_EQ(two.size[0].y, low.size[0].y) << "sized by its content";
}

}  // namespace
