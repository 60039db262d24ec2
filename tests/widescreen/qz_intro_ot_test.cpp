// The intro's ordering-table hints: the accepted window, and the tagged entries' order of preference.
#include <gtest/gtest.h>

#include "widescreen/qz_intro_ot.h"

namespace {

// The hints live for the whole process; this test comes first, before anything is noted.
TEST(QzIntroOt, NothingNotedIsZero) {
    EXPECT_EQ(psx_qz_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_qz_sibling_ot_hint(), 0u);
}

TEST(QzIntroOt, OnlyWordAlignedEntriesOfTheWindowAreTaken) {
    struct Case {
        uint32_t entry;
        bool     taken;
    };
    const Case k_cases[] = {
        {0x800F0000u, true},  {0x800F7FFCu, true},  {0x800F8000u, false}, {0x800EFFFCu, false},
        {0x800F1002u, false}, {0x000F1000u, false}, {0xA00F1000u, false},
    };
    uint32_t last = 0;
    for (const Case &c : k_cases) {
        psx_qz_note_sibling_ot_hint(c.entry);
        psx_qz_note_wood_batch_ot(c.entry);
        if (c.taken) last = c.entry;
        EXPECT_EQ(psx_qz_sibling_ot_hint(), last) << std::hex << c.entry;
        EXPECT_EQ(psx_qz_wood_batch_ot(), last) << std::hex << c.entry;
    }
}

TEST(QzIntroOt, TaggedEntriesAnswerCodeThenGlowThenBox) {
    const uint32_t A = 0x800F0100u, B = 0x800F0200u, C = 0x800F0300u, D = 0x800F0400u;
    psx_qz_note_wood_batch_ot_tagged(A, 0x12345678u);  // another tag: only the batch entry
    EXPECT_EQ(psx_qz_wood_batch_ot(), A);
    psx_qz_note_wood_batch_ot_tagged(B, k_qz_tag_box);
    EXPECT_EQ(psx_qz_wood_batch_ot(), B);
    psx_qz_note_wood_batch_ot_tagged(C, k_qz_tag_glow);
    EXPECT_EQ(psx_qz_wood_batch_ot(), C);
    psx_qz_note_wood_batch_ot_tagged(D, k_qz_tag_code);
    EXPECT_EQ(psx_qz_wood_batch_ot(), D);
    psx_qz_note_wood_batch_ot_tagged(C, k_qz_tag_glow);
    psx_qz_note_wood_batch_ot(A);
    psx_qz_note_wood_batch_ot_tagged(0x800F8000u, k_qz_tag_code);  // outside the window
    EXPECT_EQ(psx_qz_wood_batch_ot(), D) << "CODE stays first";
}

}  // namespace
