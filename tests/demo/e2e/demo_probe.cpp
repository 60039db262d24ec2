// tests/demo/e2e/demo_probe.cpp — linked into a test copy of the executable: when the process ends it
// prints, on standard error, what the game left in RAM (its result record and the kernel's console
// ring) and what the runtime counted (precise vertices, movie decodes, voices keyed on, CD audio mixed, the
// clock moved by the idle skip), and what the text translation did (its statistics, its labels with the
// bytes now at their addresses, the captured strings still without a translation). It only reads, but for
// one test plug-in: "test.hud-probe", a function-entry hook at the address DEMO_PROBE_HUD_HOOK names, which
// counts its calls and, with DEMO_PROBE_HUD_FINISH=1, returns the hooked function at once. Two frame steps
// serve the texture-pack runs: DEMO_PROBE_HD_RELOAD=N reloads the open pack at frame N, and
// DEMO_PROBE_VRAM=N:PATH writes the 1x VRAM (1024 x 512 halfwords, little-endian) to PATH at frame N.
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_regs.h"
#include "host/host_frame.h"
#include "gte/pgxp.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "mods/mod_runtime.h"
#include "xlate/text_xlate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t s_hook_calls = 0;
uint32_t s_hook_finished = 0;

void hud_hook(CPUState *cpu, uint32_t)
{
    ++s_hook_calls;
    const char *finish = std::getenv("DEMO_PROBE_HUD_FINISH");
    if (finish && std::strcmp(finish, "1") == 0)
        s_hook_finished += uint32_t(psx_mod_finish_function(cpu));
}

void unused_hook(CPUState *, uint32_t) {}

// DEMO_PROBE_EXTRA_HOOKS=N adds N hooks of the same plug-in at addresses no code occupies (benchmarks).
int register_hud_hook()
{
    const char *address = std::getenv("DEMO_PROBE_HUD_HOOK");
    if (!address)
        return 0;
    const char *extra = std::getenv("DEMO_PROBE_EXTRA_HOOKS");
    for (unsigned long i = 0, n = extra ? std::strtoul(extra, nullptr, 10) : 0; i < n; ++i)
        psx_mod_register_function_entry_plugin("test.hud-probe", uint32_t(0x80700000u + 4 * i), unused_hook);
    return psx_mod_register_function_entry_plugin("test.hud-probe", uint32_t(std::strtoul(address, nullptr, 16)),
                                                  hud_hook);
}
[[maybe_unused]] const int s_hud_hook = register_hud_hook();

uint64_t s_reload_frame = 0;
uint64_t s_vram_frame = 0;
std::string s_vram_path;

void frame_step(void)
{
    if (s_reload_frame && s_frame_count == s_reload_frame)
        std::fprintf(stderr, "probe: hd reload frame=%llu ok=%d\n", (unsigned long long)s_frame_count,
                     psx_mod_reload_hd_texture_pack());
    if (s_vram_frame && s_frame_count == s_vram_frame) {
        FILE *f = std::fopen(s_vram_path.c_str(), "wb");
        const bool ok = f && std::fwrite(vram, sizeof vram, 1, f) == 1;
        if (f)
            std::fclose(f);
        std::fprintf(stderr, "probe: vram frame=%llu written=%d\n", (unsigned long long)s_frame_count, ok ? 1 : 0);
    }
}

int register_frame_step()
{
    if (const char *v = std::getenv("DEMO_PROBE_HD_RELOAD"))
        s_reload_frame = std::strtoull(v, nullptr, 10);
    if (const char *v = std::getenv("DEMO_PROBE_VRAM")) {
        char *end = nullptr;
        s_vram_frame = std::strtoull(v, &end, 10);
        if (end && *end == ':')
            s_vram_path = end + 1;
        else
            s_vram_frame = 0;
    }
    if (s_reload_frame || s_vram_frame)
        mod_register_frame_hook(frame_step);
    return 0;
}
[[maybe_unused]] const int s_frame_step = register_frame_step();

constexpr uint32_t k_record = 0x1FFF80u;
constexpr uint32_t k_console = 0xB000u;
constexpr uint32_t k_console_magic = 0x30595454u;
constexpr uint32_t k_console_ring = 2040u;

uint32_t ram_word(uint32_t physical)
{
    uint32_t v;
    std::memcpy(&v, g_psx_ram + physical, 4);
    return v;
}

void print_console(void)
{
    if (ram_word(k_console) != k_console_magic)
        return;
    const uint32_t count = ram_word(k_console + 4);
    const uint32_t n = count < k_console_ring ? count : k_console_ring;
    char line[256];
    size_t len = 0;
    for (uint32_t i = count - n; i != count; ++i) {
        const char c = char(g_psx_ram[k_console + 8 + i % k_console_ring]);
        if (c == '\n' || len + 1 == sizeof line) {
            line[len] = 0;
            std::fprintf(stderr, "tty: %s\n", line);
            len = 0;
            if (c == '\n')
                continue;
        }
        line[len++] = c;
    }
    if (len) {
        line[len] = 0;
        std::fprintf(stderr, "tty: %s\n", line);
    }
}

void print_xlate(void)
{
    std::vector<char> buf(1 << 20);
    for (const char *op : {"stats", "glyph", "todo"}) {
        text_xlate_debug_json(op, buf.data(), buf.size());
        std::fprintf(stderr, "probe: xlate %s %s\n", op, buf.data());
    }
    // Each label's bytes as RAM holds them now.
    text_xlate_debug_json("glyph", buf.data(), buf.size());
    const std::string glyphs = buf.data();
    for (size_t at = glyphs.find("\"addr\":\""); at != std::string::npos; at = glyphs.find("\"addr\":\"", at + 1)) {
        const uint32_t address = uint32_t(std::strtoul(glyphs.c_str() + at + 8, nullptr, 16));
        const uint32_t width = uint32_t(std::strtoul(glyphs.c_str() + glyphs.find("\"width\":", at) + 8, nullptr, 10));
        std::fprintf(stderr, "probe: label %08x", address);
        for (uint32_t i = 0; i < width && i < 64; ++i)
            std::fprintf(stderr, " %02x", g_psx_ram[(address + i) & 0x1FFFFFu]);
        std::fprintf(stderr, "\n");
    }
}

void report(void)
{
    std::fprintf(stderr, "probe: record");
    for (uint32_t i = 0; i < 32; ++i)
        std::fprintf(stderr, " %08x", ram_word(k_record + 4 * i));
    std::fprintf(stderr, "\n");
    PGXPStats p{};
    pgxp_get_stats(&p);
    std::fprintf(stderr, "probe: pgxp produced=%llu tri_precise=%llu tri_mixed=%llu tri_native=%llu\n",
                 (unsigned long long)p.produced, (unsigned long long)p.tri_precise,
                 (unsigned long long)p.tri_mixed, (unsigned long long)p.tri_native);
    std::fprintf(stderr, "probe: mdec decodes=%u\n", mdec_get_decode_count());
    SpuDebugInfo spu{};
    spu_debug_info(&spu);
    std::fprintf(stderr, "probe: spu key_on=%u cd_frames=%llu nonzero_frames=%llu\n", spu.key_on_count,
                 (unsigned long long)spu.cd_push_frames, (unsigned long long)spu.nonzero_frames);
    std::fprintf(stderr, "probe: idle skips=%llu cycles=%llu of=%llu\n", (unsigned long long)g_idle_skip_count,
                 (unsigned long long)g_idle_skip_cycles, (unsigned long long)psx_cycle_count);
    std::fprintf(stderr, "probe: hud hook calls=%u finished=%u\n", s_hook_calls, s_hook_finished);
    print_xlate();
    print_console();
    std::fflush(stderr);
}

// Registered before main runs, so it runs after everything main and its callees register.
[[maybe_unused]] const int s_registered = std::atexit(report);

}  // namespace
