/*
 * Runs a guest program as compiled game code and collects the result block it leaves. Loading
 * fills a GuestProgram, preparing resets the fakes and boots the core before placing the payload
 * and start registers, and running dispatches from ctx->pc to the exit address. Results come from
 * guest RAM or from the host build, in the same word layout.
 */
#include "tests/guest/compiled/guest_harness.h"

#include "core/memory.h"
#include "guest/ps1_exe_parser.h"
#include "gte/pgxp.h"
#include "guest/psx_game_entry.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/guest/host/ktest.h"

#include <fmt/format.h>

#include <cstring>

namespace {
// The reference text stays alive for the whole run, as the host shell keeps it.
std::vector<uint8_t> s_reference;
} // namespace

// On failure only error is written; program keeps its previous contents.
bool guest_load_program(const char *exe_path, GuestProgram *program, std::string *error)
{
    std::string message;
    auto exe = Korvalith::PS1ExeParser::parse_file(exe_path, message);
    if (!exe) {
        *error = message;
        return false;
    }
    program->load_address = exe->header.load_address();
    program->entry = exe->header.entry_point();
    program->gp = exe->header.gp();
    program->payload = exe->payload;
    return true;
}

void guest_prepare(CPUState *ctx, const GuestProgram &program, bool register_text)
{
    fake_reset();
    test_boot(ctx);
    g_pgxp_active = 0;
    guest_place(ctx, program, register_text);
}

void guest_place(CPUState *ctx, const GuestProgram &program, bool register_text)
{
    const uint32_t phys = program.load_address & 0x1FFFFFFFu;
    std::memcpy(&g_psx_ram[phys], program.payload.data(), program.payload.size());
    // A separate copy from RAM, so guest stores to the text leave the reference bytes as loaded.
    s_reference = program.payload;
    if (register_text)
        dirty_ram_register_text_image(phys, s_reference.data(), uint32_t(s_reference.size()));
    // Clears results of an earlier run. Masked, 0x801FFF80 becomes 0x1FFF80, and the 128 bytes end
    // exactly at 2 MB.
    std::memset(&g_psx_ram[k_ktest_block_address & 0x1FFFFF], 0, sizeof(KTestWords));
    ctx->cop0[PSX_COP0_SR] = 0;
    // The stack grows down from 0x80 bytes below the result block, so pushes stay clear of it.
    ctx->gpr[29] = 0x801FFF00;
    ctx->gpr[28] = program.gp;
    ctx->gpr[31] = k_guest_exit_address;
    ctx->pc = program.entry;
}

bool guest_run(CPUState *ctx, uint64_t max_dispatches, uint64_t *dispatches, std::string *error)
{
    uint64_t n = 0;
    const uint32_t ended = psx_dispatch_game_run(ctx, k_guest_exit_address, max_dispatches, &n);
    if (ended == k_psx_game_run_over) {
        *error = fmt::format("still running after {} dispatches (pc 0x{:08X})", max_dispatches, ctx->pc);
        return false;
    }
    if (ended == k_psx_game_run_declined) {
        *error = fmt::format("no usable compiled entry at 0x{:08X} (ra 0x{:08X})", ctx->pc, ctx->gpr[31]);
        return false;
    }
    // The count is written only when the exit address was reached; both failures leave it
    // untouched.
    if (dispatches)
        *dispatches = n;
    return true;
}

KTestWords guest_result_block(void)
{
    KTestWords w;
    std::memcpy(w.words, &g_psx_ram[k_ktest_block_address & 0x1FFFFF], sizeof w.words);
    return w;
}

KTestWords guest_host_result_block(void)
{
    std::memset(const_cast<KTestBlock *>(&g_ktest_host_block), 0, sizeof(KTestBlock));
    ktest_host_main();
    KTestWords w;
    std::memcpy(w.words, const_cast<KTestBlock *>(&g_ktest_host_block), sizeof w.words);
    return w;
}

std::string guest_describe_block(const KTestWords &b)
{
    std::string s = fmt::format("status {} passed {} failed {} first failed {} results {}:", b.words[1], b.words[2],
                                b.words[3], b.words[4], b.words[5]);
    // Six header words leave 26 of the 32 for results, so a larger reported count cannot index
    // past words[31].
    for (uint32_t i = 0; i < 26 && i < b.words[5]; ++i)
        s += fmt::format(" {:08X}", b.words[6 + i]);
    return s;
}
