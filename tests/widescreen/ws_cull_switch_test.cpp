// PSX_WS_CULL_SITES=0: the same image runs with compiled code's cull sites at the 4:3 edges, while the
// margin and the interpreter's value hooks stay widened. A binary of its own: the switch is read once.
#include <cstdlib>

#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_cull.h"

TEST(WsCullSwitch, SitesOffKeepThePlainEdges) {
    setenv("PSX_WS_CULL_SITES", "0", 1);
    gpu_ws_set_margin_override(53);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_cull_slti(350, 321), 0) << "right of the 4:3 edge";
    EXPECT_EQ(psx_ws_cull_slti(320, 321), 1);
    EXPECT_EQ(psx_ws_cull_bltz(-40), 1) << "left of the 4:3 edge";
    EXPECT_EQ(psx_ws_cull_bgez(-40), 0);
    EXPECT_EQ(psx_ws_cull_slti_lower(-20, 0), 0) << "value hooks stay widened";
    setenv("PSX_WS_CULL_SITES", "1", 1);
    EXPECT_EQ(psx_ws_cull_slti(350, 321), 0) << "read once";
    gpu_ws_set_margin_override(-1);
}
