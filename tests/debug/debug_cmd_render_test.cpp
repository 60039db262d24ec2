// Renderer, dynamic-resolution, render-pass and OpenXR commands through the server, over renderer doubles
// without a GL context, a Vulkan device or an OpenXR runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/core/fakes/render_neighbours.h"

namespace {

// Adds nothing to the base fixture but a suite name. The tests steer the renderer doubles through
// g_render_fake, mostly from a row's own step, and then read the values back as JSON; a value set
// in one row is still there for the next.
class RenderCommands : public DebugCommandTest {};

// k_ok is just the start of a successful reply, so a row can go on with the fields it cares about.
// error() builds the whole line up to the newline, so nothing may follow the message.
const std::string k_ok = "{\"id\":1,\"ok\":true,";
std::string error(const std::string &text) { return "{\"id\":1,\"ok\":false,\"error\":\"" + text + "\"}\n"; }

}  // namespace

TEST_F(RenderCommands, OpenGlSwitchesAndQueriesWithoutAContext) {
    // The gl_texwin_batch rows form a sequence: read 0, write 1, read 1 back. The GL queries that
    // need a live pipeline answer with an error, while the ring queries answer with empty lists.
    // For render_thread the double's text is placed in the reply as it stands, and without such
    // text the reply is "active":0.
    check({
        {"gl_texwin_batch", "", k_ok + "\"on\":0}\n"},
        {"gl_texwin_batch", R"(,"on":1)", k_ok + "\"on\":1}\n"},
        {"gl_texwin_batch", "", k_ok + "\"on\":1}\n"},  // without a value it only reports
        {"gl_ws_ablate", R"(,"mode":3)", k_ok + "\"mode\":3}\n"},
        {"gl_vram_diff", "", error("GL pipeline inactive")},
        {"gl_fbo_peek", R"(,"w":500)", error("GL pipeline inactive or rect out of range")},
        {"gl_coh_ring", "", k_ok + "\"total\":0,\"events\":[]}\n"},
        {"present_ring", R"(,"n":0)", k_ok + "\"total\":0,\"events\":[]}\n"},
        {"gl_present_ring", "", k_ok + "\"total\":0,\"now_ms\":0,\"events\":[]}\n"},
        {"render_thread", "", k_ok + "\"active\":0}\n"},
        {"render_thread", "", k_ok + "\"active\":1,\"frames_produced\":3}\n",
         [] { g_render_fake.render_thread_json = "\"active\":1,\"frames_produced\":3"; }},
        {"frame_perf", "", error("no frame_perf samples (GL timer queries unavailable, or no GL frames yet)")},
        {"vk_perf", "", k_ok + "\"vk_perf\":null}\n"},
        {"gl_interp", "", k_ok + "\"enabled\":0,"},
    });
}

TEST_F(RenderCommands, DynamicResolutionAndTexturePacks) {
    // The refusal of scale 2 has to come before the row that sets dynres[0], since that value is
    // what the reply shows as "enabled". From then on dynres[1] supplies level 3, and scale 0 is
    // accepted as a release. For hd_textures, a plain query works without a pack but a reload does
    // not, and a dump value of 2 fails the range check.
    check({
        {"dynres_check", "", error("need seq")},
        {"dynres_check", R"(,"seq":"2,2")", error("runtime scale steps are not available")},
        {"dynres_force", "", error("need scale (0 releases)")},
        {"dynres_force", R"(,"scale":2)", error("dynamic resolution is not on")},
        {"dynres_force", R"(,"scale":0)", k_ok + "\"level\":3,\"forced\":0}\n",
         [] { g_render_fake.dynres[0] = 1, g_render_fake.dynres[1] = 3; }},
        {"dynres", "", k_ok + "\"enabled\":1,\"level\":3}\n"},
        {"hd_textures", R"(,"dump":2)", error("replacements and dump must be 0 or 1")},
        {"hd_textures", R"(,"reload":1)", error("no texture pack is configured; enable the mod and click Play")},
        {"hd_textures", "", k_ok + "\"root\":\"\",\"active\":0,\"replacements\":0,\"dump\":false,\"format\":0,"
                                   "\"backend\":\"software\",\"replacement_backend_supported\":false,"},
    });
}

TEST_F(RenderCommands, PassesStereoAndOpenXrAnswerSwitchedOff) {
    // render_pass_refuse without "on" switches refusal on, so the row after it switches it off
    // again. A count of 0 is valid for render_pass_dump but not for stereo_dump, whose limits are
    // tried at 0, 100 and 101. openxr_stats reports "off" until the refused enable has run, and
    // "not_compiled" after it. The age_ms of 4294967295 is the largest 32-bit value.
    check({
        {"render_pass_stats", "", k_ok + "\"plans\":0,"},
        {"render_pass_stats", "", "\"last_failure\":null,"},
        {"render_pass_refuse", "", k_ok + "\"on\":1,"},
        {"render_pass_refuse", R"(,"on":0)", k_ok + "\"on\":0,\"status\":0}\n"},
        {"render_pass_dump", R"(,"count":0,"path":"d")", k_ok + "\"count\":0}\n"},
        {"render_pass_dump", "", error("missing path")},
        {"stereo_dump", R"(,"count":0,"path":"d")", error("count must be 1..100")},
        {"stereo_dump", R"(,"count":101,"path":"d")", error("count must be 1..100")},
        {"stereo_dump", R"(,"count":100,"path":"d")", k_ok + "\"count\":100}\n"},
        {"stereo_stats", "", "\"captures\":[]}\n"},
        {"stereo_stats", "", "\"shed\":0,\"status\":1,"},
        {"stereo_stats", "", "\"last_eye\":-1,\"last_failure\":\"\",\"last_failed_attempt\":0,"},
        {"frame_gen", "", k_ok + "\"enabled\":0}\n"},
        {"openxr_stats", "", "\"stage\":\"off\","},
        {"openxr_control", R"(,"enable":1)", error("OpenXR enable refused (not compiled or rendering)")},
        {"openxr_stats", "", "\"stage\":\"not_compiled\","},
        {"openxr_control", "", k_ok + "\"compiled\":0,"},
        {"openxr_hands", "", "\"age_ms\":4294967295,"},
        {"openxr_input", "", "\"p1_source\":0}\n"},
        {"openxr_views", "", "\"eyes\":[{\"eye\":0,"},
    });
}

TEST_F(RenderCommands, PassStatisticsAreTheTransactions) {
    // A reference, so the assignments below land in the double that the command reads. Several
    // fields have another name in the reply: committed becomes "passes", rollbacks "aborted" and
    // device_read_faults "device_reads".
    RenderPassStats &s = g_render_fake.pass_stats;
    s.committed = 3;
    s.rollbacks = 2;
    s.watchdog_overruns = 1;
    s.device_read_faults = 1;
    s.last_read_address = 0x1F801800u;
    s.last_read_width = 1;
    // The first and last slots get different values, so a shifted or reversed mapping to "spu"
    // through "other" would show.
    s.dropped_writes[0] = 4;
    s.dropped_writes[5] = 6;
    s.disabled = 1;
    s.last_failure.failure = "device_read";
    // The quotes in the text check that the reply escapes them; unescaped they would end the JSON
    // string early.
    std::snprintf(s.last_abort_detail, sizeof s.last_abort_detail, "guest span, say \"x\"");
    check({
        {"render_pass_stats", "", "\"passes\":3,\"aborted\":2,\"discarded\":0,\"watchdog\":1,"},
        {"render_pass_stats", "", "\"device_reads\":1,\"last_device_read\":\"0x1F801800\",\"last_device_read_width\":1,"},
        {"render_pass_stats", "", "\"dropped\":{\"spu\":4,\"cd\":0,\"timer\":0,\"dma\":0,\"gpu\":0,\"other\":6},"},
        {"render_pass_stats", "", "\"disabled\":1,"},
        {"render_pass_stats", "", "\"last_failure\":\"device_read\",\"last_abort_detail\":\"guest span, say \\\"x\\\"\","},
    });
}
