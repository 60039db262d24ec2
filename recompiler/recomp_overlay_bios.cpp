// recompiler/recomp_overlay_bios.cpp — the BIOS mode of the overlay back end (see recomp_overlay_bios.h).
//
// Every function is printed in the overlay form, with the BIOS's own instructions: MFC0 and MTC0 on the
// context's coprocessor 0 words, RFE through the runtime's escape mark, SYSCALL raising the kernel call
// with v0. A write to the status or cause register leaves through pc at the next instruction, so that the
// dispatcher resyncs what the runtime keeps of both (the isolated cache, the software interrupt) before
// the code goes on; that point gets a row. Calls never nest: each one leaves through pc and reaches its
// target through the dispatcher, as the compiled image's do, and every exit passes a check point. The
// instruction fetches, the traps (ADD and ADDI overflow, misaligned word and halfword accesses, BREAK),
// the second link write of a call and the debug probes are the compiled image's; the traps and the probe
// go through the runtime's BIOS table, and the block's cycles up to a trap are charged before its test.
#include "recompiler/recomp_overlay_bios.h"

#include "guest/psx_bios_module.h"
#include "recompiler/recomp_error.h"
#include "recompiler/recomp_form.h"
#include "recompiler/recomp_overlay.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace {

std::string hex(uint32_t v) { return fmt::format("0x{:08X}u", v); }

std::string value_of(uint32_t n) { return n == 0 ? std::string("0u") : fmt::format("ctx->gpr[{}]", n); }

bool writes_sr_or_cause(const RecompFormInsn &x)
{
    return x.insn.op == MipsOp::Mtc0 && (x.insn.rd() == 12 || x.insn.rd() == 13);
}

// The text of a BIOS instruction; empty for one the overlay form prints.
std::string bios_insn(const RecompFormInsn &x)
{
    const MipsInsn &in = x.insn;
    switch (in.op) {
    case MipsOp::Mfc0:
        if (in.rt() == 0)
            return "/* to r0 */";
        return fmt::format("ctx->gpr[{0}] = ctx->cop0[{1}]; ctx->pending_load_reg = {0}; ctx->pending_load_latency = 0;",
                           in.rt(), in.rd());
    case MipsOp::Mtc0:
        if (in.rd() == 13)
            return fmt::format("ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | ({} & 0x300u); ctx->pc = {}; return;",
                               value_of(in.rt()), hex(x.address + 4));
        if (in.rd() == 12)
            return fmt::format("ctx->cop0[12] = {}; ctx->pc = {}; return;", value_of(in.rt()), hex(x.address + 4));
        return fmt::format("ctx->cop0[{}] = {};", in.rd(), value_of(in.rt()));
    case MipsOp::Rfe:
        return "ctx->cop0[12] = (ctx->cop0[12] & ~0xFu) | ((ctx->cop0[12] >> 2) & 0xFu); "
               "((ovl_mark_fn)S[OVERLAY_SLOT_RFE_MARK_ESCAPE])();";
    case MipsOp::Syscall:
        return fmt::format("ctx->pc = {}; if (((ovl_syscall_fn)S[OVERLAY_SLOT_SYSCALL])(ctx, ctx->gpr[2]) != 0) return;",
                           hex(x.address));
    default: return {};
    }
}

// The compiled image's trap test of an instruction; empty for one it does not test. The traps leave the
// destination unwritten; a misaligned access leaves pc as the runtime set it.
std::string bios_trap(const RecompFormInsn &x)
{
    const MipsInsn &in = x.insn;
    switch (in.op) {
    case MipsOp::Add:
        if (in.rd() == 0)
            return {};
        return fmt::format("if (ovl_add_overflows({}, {})) TRAP_OVERFLOW({});", value_of(in.rs()), value_of(in.rt()),
                           hex(x.address));
    case MipsOp::Addi:
        if (in.rt() == 0)
            return {};
        return fmt::format("if (ovl_add_overflows({}, {})) TRAP_OVERFLOW({});", value_of(in.rs()), hex(in.simm()),
                           hex(x.address));
    case MipsOp::Lw: case MipsOp::Sw:
        return fmt::format("if (a & 3u) TRAP_UNALIGNED({});", hex(x.address));
    case MipsOp::Lh: case MipsOp::Lhu: case MipsOp::Sh:
        return fmt::format("if (a & 1u) TRAP_UNALIGNED({});", hex(x.address));
    case MipsOp::Break:
        return fmt::format("TRAP_BREAK(0x{:X}u, {});", in.code20(), hex(x.address));
    default: return {};
    }
}

// Why the unit cannot serve the function; empty when it can.
std::string refusal(const RecompForm &form)
{
    for (const RecompFormBlock &b : form.blocks)
        for (size_t i = 0; i < b.insns.size(); ++i) {
            const RecompFormInsn &x = b.insns[i];
            const bool slot = b.end == RecompBlockEnd::Transfer && i + 1 == b.insns.size() && b.insns.size() >= 2;
            const char *why = nullptr;
            if (x.kind == MipsClass::Invalid)
                why = "an undefined instruction";
            else if (x.kind == MipsClass::Cop2)
                why = "a coprocessor 2 instruction";
            else if (slot && writes_sr_or_cause(x))
                why = "a status or cause register write in a delay slot";
            if (why)
                return fmt::format("function 0x{:08X}: {} at 0x{:08X} ({:08X})", form.entry, why, x.address, x.insn.word);
        }
    return {};
}

const char *const k_bios_preamble = R"(typedef void (*ovl_unknown_fn)(CPUState *, uint32_t, uint32_t);
typedef uint32_t (*ovl_mark_fn)(void);
typedef void (*ovl_fetch_fn)(CPUState *, uint32_t);
#define FETCH(a) ((ovl_fetch_fn)S[OVERLAY_SLOT_ICACHE_FETCH])(ctx, (a))
/* The runtime's BIOS table: the traps and the debug probe. */
static const struct OverlayBiosCallbacks *BT;
#define PROBE(a) BT->debug_server_log_probe((a), ctx)
/* The traps: overflow and BREAK do not return; after a misaligned access the function ends with pc as
   the runtime left it. */
#define TRAP_OVERFLOW(at) do { ctx->pc = (at); BT->arith_overflow(ctx); return; } while (0)
#define TRAP_BREAK(code, at) do { BT->break_trap(ctx, (code), (at)); return; } while (0)
#define TRAP_UNALIGNED(at) do { BT->unaligned_access(ctx, a, (at)); return; } while (0)
/* Whether the signed sum leaves the 32-bit range. */
static int __attribute__((unused)) ovl_add_overflows(uint32_t a, uint32_t b)
{
    const uint32_t sum = a + b;
    return ((~(a ^ b) & (a ^ sum)) >> 31) != 0;
}
)";

} // namespace

RecompOverlayBiosUnit recomp_overlay_bios_print(const RecompBiosInput &input, const RecompBiosProgram &program)
{
    if (program.rows.empty())
        recomp_fail("{}: no code was found to compile", input.rom_name);
    RecompOverlayBiosUnit unit;
    std::string name = input.rom_name;
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    std::string &s = unit.source;
    s = fmt::format("/* Generated by korvalith-recomp from {} (CRC-32 0x{:08X}): a BIOS module. Do not edit. */\n",
                    name, program.crc32);
    s += recomp_overlay_preamble();
    s += k_bios_preamble;

    std::map<uint32_t, std::string> rows;        // key -> function
    std::map<uint32_t, std::string> specials;    // exact address -> function
    std::map<uint32_t, std::array<uint32_t, 3>> bodies;
    for (const RecompBiosRow &r : program.rows)
        rows[r.key] = r.function;
    for (const auto &[address, function] : program.specials)
        specials[address] = function;
    for (const auto &b : program.kernel_bodies)
        bodies[b[0]] = b;
    auto in_bless = [&](uint32_t key) { return program.kbless_ram_hi && key >= program.kbless_ram_lo && key < program.kbless_ram_hi; };

    std::vector<std::string> refused;
    std::string continuations;
    for (const RecompBiosRegion &region : program.regions) {
        const RecompBiosNaming &n = region.naming;
        for (const RecompFunction &f : region.program.functions) {
            if (f.kind != RecompFunctionKind::Own || f.blocks.empty())
                continue;
            const RecompForm form = recomp_form_build(region.image, region.program, region.options, f, &n);
            if (std::string why = refusal(form); !why.empty()) {
                refused.push_back(fmt::format("{}: {}", region.name, why));
                continue;
            }
            uint32_t lo = form.entry, hi = form.entry + 4;
            for (const RecompFormBlock &b : form.blocks) {
                lo = std::min(lo, b.start);
                hi = std::max(hi, b.last + 4);
            }
            RecompOverlayMode mode;
            mode.name = n.function_name(f.entry);
            mode.check_exits = true;
            mode.insn = bios_insn;
            // The instruction fetches the compiled image makes: the cache model charges them (and an
            // uncached ROM fetch costs far more than a cached one).
            // A probe stands before the fetch of its block's first instruction, at a call after the delay slot.
            const bool probes = !n.probes.empty();
            mode.before = [&form, &n, probes](const RecompFormInsn &x) {
                const bool start = form.block_at(x.address) != nullptr;
                std::string text;
                if (probes && start && n.probes.count(x.address) && x.insn.op != MipsOp::Jal)
                    text = fmt::format("PROBE({}); ", hex(n.rom_form(x.address)));
                if (recomp_fetch_rule(x.address, start))
                    text += fmt::format("FETCH({});", hex(x.address));
                return text;
            };
            mode.trap = bios_trap;
            // The link is written once more after the delay slot, as the compiled image does.
            mode.after_call_slot = [&n, probes](const RecompFormInsn &x) {
                const uint32_t link = x.insn.op == MipsOp::Jalr ? x.insn.rd() : 31;
                std::string text;
                if (probes && x.insn.op == MipsOp::Jal && n.probes.count(x.address))
                    text = fmt::format("PROBE({}); ", hex(n.rom_form(x.address)));
                if (link != 0)
                    text += fmt::format("ctx->gpr[{}] = {};", link, hex(x.address + 8));
                return text;
            };
            // The points entered by row: the return points, then those after a register write.
            std::set<uint32_t> points, after_writes;
            if (n.in_table)
                points.insert(f.resume_keys.begin(), f.resume_keys.end());
            for (const RecompFormBlock &b : form.blocks)
                for (const RecompFormInsn &x : b.insns) {
                    const uint32_t after = x.address + 4;
                    if (!writes_sr_or_cause(x) || after >= hi || after == form.entry)
                        continue;
                    if (!form.block_at(after))
                        mode.resumes.insert(after);
                    after_writes.insert(after);
                    if (points.insert(after).second) {
                        const std::string row = n.continuation_name(f.entry, after);
                        if (!n.in_table) {
                            specials[after] = row;
                        } else if (!rows.emplace(n.key(after), row).second) {
                            refused.push_back(fmt::format("{}: function 0x{:08X}: the point after 0x{:08X} has the "
                                                          "dispatch key 0x{:08X} of {}",
                                                          region.name, f.entry, x.address, n.key(after),
                                                          rows[n.key(after)]));
                        } else if (in_bless(n.key(after))) {
                            bodies[n.key(after)] = {n.key(after), f.entry & 0x1FFFFFFFu, f.range_end & 0x1FFFFFFFu};
                        }
                    }
                }
            s += '\n';
            recomp_overlay_print_function(form, lo, hi, mode, s);
            ++unit.functions;
            for (uint32_t k : points)
                continuations += fmt::format("static void {}(CPUState *ctx)\n{{\n    ctx->pc = {};\n    {}(ctx);\n}}\n",
                                             n.continuation_name(f.entry, k), hex(k), mode.name);
        }
    }
    if (!refused.empty()) {
        std::string text;
        for (const std::string &r : refused)
            text += "\n  " + r;
        recomp_fail("{}: {} function(s) the module cannot serve:{}", input.rom_name, refused.size(), text);
    }
    s += '\n';
    s += continuations;
    for (const RecompBiosStub &stub : program.stubs)
        s += fmt::format("/* {} */\nstatic void {}(CPUState *ctx)\n{{\n    ((ovl_unknown_fn)S[OVERLAY_SLOT_UNKNOWN_DISPATCH])"
                         "(ctx, {}, {});\n}}\n",
                         stub.note, stub.function, hex(stub.address), hex(stub.key));

    s += fmt::format("\nstatic const struct OverlayBiosRow rows[{}] = {{\n", rows.size());
    for (const auto &[key, function] : rows)
        s += fmt::format("    {{{}, 0u, {}}},\n", hex(key), function);
    s += "};\n";
    if (!specials.empty()) {
        s += fmt::format("\nstatic const struct OverlayBiosSpecial specials[{}] = {{\n", specials.size());
        for (const auto &[address, function] : specials)
            s += fmt::format("    {{{}, 0u, {}}},\n", hex(address), function);
        s += "};\n";
    }
    if (!bodies.empty()) {
        s += fmt::format("\nstatic const uint32_t kernel_bodies[{}][3] = {{\n", bodies.size());
        for (const auto &[key, b] : bodies)
            s += fmt::format("    {{{}, {}, {}}},\n", hex(b[0]), hex(b[1]), hex(b[2]));
        s += "};\n";
    }
    s += fmt::format("\nstatic const struct OverlayBiosModule module = {{\n"
                     "    OVERLAY_BIOS_MODULE_MAGIC, sizeof(struct OverlayBiosModule),\n"
                     "    rows, {}u, {}u, {},\n    {}, {}u,\n"
                     "    {}, {}, {},\n    {}, {}, {}, {},\n"
                     "    {}, {}, {},\n    {}, {},\n    {}, 0x{:08X}u, 0x{:08X}u,\n    {}u,\n    {},\n    {},\n}};\n",
                     rows.size(), specials.size(), specials.empty() ? "0" : "specials",
                     bodies.empty() ? "0" : "kernel_bodies", bodies.size(), hex(program.kernel_rom_lo),
                     hex(program.kernel_rom_hi), hex(program.kernel_ram_lo), hex(program.shell_ram_lo),
                     hex(program.shell_ram_hi), hex(program.shell_rom_lo), hex(program.shell_home),
                     hex(program.kbless_ram_lo), hex(program.kbless_ram_hi), hex(program.kbless_rom_off),
                     hex(program.shell_entry_phys), hex(program.deliver_event_ret), hex(program.size), program.crc32,
                     program.word_sum, program.bundled, recomp_c_string(program.sha256),
                     recomp_c_string(program.image_id));
    const uint32_t hash = input.codegen_hash ? input.codegen_hash : k_psx_bios_module_codegen_hash;
    s += fmt::format(R"(
/* The interface of a BIOS module. The unit reaches the runtime through the overlay table, and through
   the BIOS table for the traps and the probe. */
uint32_t psx_bios_module_abi(void) {{ return 0x{:X}u; }}
uint32_t psx_bios_module_codegen_hash(void) {{ return 0x{:08X}u; }}
int psx_bios_module_init(const void *overlay_callbacks, const void *bios_callbacks)
{{
    const struct OverlayBiosCallbacks *bios = (const struct OverlayBiosCallbacks *)bios_callbacks;
    if (!overlay_callbacks || !bios || bios->size != {}u || bios->reserved != 0u)
        return 0;
    S = (void *const *)overlay_callbacks;
    BT = bios;
    return 1;
}}
const struct OverlayBiosModule *psx_bios_module_backend(void) {{ return &module; }}
)",
                     k_psx_bios_module_abi, hash, sizeof(PsxBiosModuleCallbacks));
    unit.rows = uint32_t(rows.size());
    return unit;
}
