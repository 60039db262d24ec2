// guest/psx_bios_module_dispatch.cpp — the backends of loaded BIOS modules: each module's rows and
// windows under the runtime's BIOS dispatcher, which tells the runtime again after every step what a
// module's status and cause register writes change (a module leaves through pc after each one).
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "guest/psx_bios_dispatch.h"
#include "guest/psx_bios_module.h"
#include "interp/overlay_module.h"

namespace {

// One slot per adopted module. The unit and the backend point into the slot's own vectors and
// image, so a slot must stay where it is and its vectors must not grow once those pointers are
// taken.
struct ModuleBackend {
    bool used = false;
    PsxBiosDispatchUnit unit{};
    std::vector<PsxBiosDispatchRow> rows;
    std::vector<PsxBiosSpecialEntry> specials;
    struct psx_bios_image image{};
    psx_bios_backend backend{};
};
ModuleBackend s_modules[k_psx_bios_registry_capacity];

// The isolated cache beside the store hooks and the software interrupt in the check point's gate.
void resync(CPUState *ctx)
{
    psx_store_hooked_sr_update();
    psx_irq_soft_update(ctx);
}

// A backend's dispatch entries are plain function pointers with no argument for the module, so the
// slot number is baked in as N and each slot gets its own pair of functions.
template <uint32_t N>
void module_dispatch_call(CPUState *ctx, uint32_t address, uint32_t return_address)
{
    psx_bios_dispatch_run<resync>(s_modules[N].unit, ctx, address, return_address);
}

template <uint32_t N>
void module_dispatch(CPUState *ctx, uint32_t address)
{
    psx_bios_dispatch_run<resync>(s_modules[N].unit, ctx, address, 0);
}

struct Entries {
    void (*dispatch)(CPUState *, uint32_t);
    void (*dispatch_call)(CPUState *, uint32_t, uint32_t);
};
// Expands to one pair per slot number in order, so k_entries[2] dispatches through s_modules[2].
template <uint32_t... N>
constexpr auto entries_of(std::integer_sequence<uint32_t, N...>)
{
    return std::array<Entries, sizeof...(N)>{Entries{module_dispatch<N>, module_dispatch_call<N>}...};
}
constexpr auto k_entries = entries_of(std::make_integer_sequence<uint32_t, k_psx_bios_registry_capacity>{});

// The magic and the size are compared before any other field is read, as a record of another
// layout would put the later fields elsewhere. A null table passes only where its count is 0, and
// rows must not be empty.
bool complete(const OverlayBiosModule *m)
{
    if (!m || m->magic != OVERLAY_BIOS_MODULE_MAGIC || m->size != sizeof(OverlayBiosModule) || !m->rows ||
        m->row_count == 0 || (m->special_count && !m->specials) || (m->kernel_body_count && !m->kernel_bodies) ||
        !m->sha256 || !m->image_id || m->image_size == 0)
        return false;
    // Keys must rise strictly: 0x10, 0x20, 0x20 fails at i = 2, so duplicates are refused as well
    // as disorder.
    for (uint32_t i = 0; i < m->row_count; ++i)
        if (!m->rows[i].function || m->rows[i].reserved != 0 || (i && m->rows[i].key <= m->rows[i - 1].key))
            return false;
    for (uint32_t i = 0; i < m->special_count; ++i)
        if (!m->specials[i].function)
            return false;
    return true;
}

template <typename Function>
PsxBiosFunction runnable(Function f)
{
    return reinterpret_cast<PsxBiosFunction>(f);
}

} // namespace

const psx_bios_backend *psx_bios_module_adopt(const OverlayBiosModule *m, char *error, size_t error_size)
{
    auto fail = [&](const char *why) -> const psx_bios_backend * {
        if (error && error_size)
            std::snprintf(error, error_size, "%s", why);
        return nullptr;
    };
    if (!complete(m))
        return fail("module descriptor incomplete");
    // The first free slot is taken; n must then pick both the storage and the entries of
    // k_entries.
    uint32_t n = 0;
    while (n < k_psx_bios_registry_capacity && s_modules[n].used)
        ++n;
    if (n == k_psx_bios_registry_capacity)
        return fail("backend registry full");
    ModuleBackend &b = s_modules[n];
    // A slot whose registration failed is still unused but keeps its old rows, so they are dropped
    // before refilling.
    b.rows.clear();
    for (uint32_t i = 0; i < m->row_count; ++i)
        b.rows.push_back({m->rows[i].key, 0, runnable(m->rows[i].function)});
    b.specials.clear();
    for (uint32_t i = 0; i < m->special_count; ++i)
        b.specials.push_back({m->specials[i].address, runnable(m->specials[i].function)});
    // data() is taken only after the last push_back, which could have moved the elements.
    b.unit = PsxBiosDispatchUnit{b.rows.data(),    uint32_t(b.rows.size()), m->kernel_rom_lo, m->kernel_rom_hi,
                                 m->kernel_ram_lo, m->kbless_ram_lo,        m->kbless_ram_hi, m->shell_ram_lo,
                                 m->shell_ram_hi,  m->shell_rom_lo,         m->shell_home,
                                 b.specials.empty() ? nullptr : b.specials.data(), uint32_t(b.specials.size())};
    // The hash, the id and the kernel bodies below are kept as pointers, not copied, so the
    // module's memory must outlive the backend.
    b.image = {m->kbless_ram_lo, m->kbless_ram_hi, m->kbless_rom_off, m->shell_entry_phys, m->deliver_event_ret,
               m->image_size,    m->crc32,         m->image_wordsum,  m->sha256,           m->image_id,
               m->bundled};
    b.backend = {&b.image,
                 k_entries[n].dispatch,
                 k_entries[n].dispatch_call,
                 m->kernel_body_count ? m->kernel_bodies : nullptr,
                 m->kernel_body_count,
                 nullptr,
                 0};
    if (!psx_bios_register(&b.backend))
        return fail("backend registry full");
    // Set only after registration succeeds, so a refused module leaves its slot free for the next
    // call.
    b.used = true;
    return &b.backend;
}
