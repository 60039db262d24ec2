#include "tests/interp/fakes/fake_game_image.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "guest/psx_game_image.h"

std::function<void(CPUState *)> g_fake_game_fn[k_fake_game_functions];
uint32_t g_fake_game_calls[k_fake_game_functions];

namespace {

template <uint32_t I>
void compiled(CPUState *ctx)
{
    ++g_fake_game_calls[I];
    if (g_fake_game_fn[I])
        g_fake_game_fn[I](ctx);
    else
        ctx->pc = ctx->gpr[31];
}

constexpr uint32_t k_index_count = 0x1000 / 4;

constexpr std::array<uint16_t, k_index_count> make_index()
{
    std::array<uint16_t, k_index_count> a{};
    for (uint32_t i = 0; i < k_fake_game_functions; ++i)
        a[(k_fake_game_stride * i) / 4] = uint16_t(i + 1);
    return a;
}
constexpr std::array<uint16_t, k_index_count> k_index = make_index();

std::vector<uint8_t> s_reference;

}  // namespace

extern const uint32_t k_psx_game_dispatch_count = k_fake_game_functions;
extern const PsxGameDispatchRow k_psx_game_dispatch[] = {
    {fake_game_function(0), 0, 0, 1, compiled<0>}, {fake_game_function(1), 0, 1, 1, compiled<1>},
    {fake_game_function(2), 0, 2, 1, compiled<2>}, {fake_game_function(3), 0, 3, 1, compiled<3>},
    {fake_game_function(4), 0, 4, 1, compiled<4>}, {fake_game_function(5), 0, 5, 1, compiled<5>},
    {fake_game_function(6), 0, 6, 1, compiled<6>}, {fake_game_function(7), 0, 7, 1, compiled<7>},
};
extern const uint32_t k_psx_game_code_range_count = k_fake_game_functions;
extern const PsxTextRange k_psx_game_code_ranges[] = {
    {fake_game_function(0), k_fake_game_stride}, {fake_game_function(1), k_fake_game_stride},
    {fake_game_function(2), k_fake_game_stride}, {fake_game_function(3), k_fake_game_stride},
    {fake_game_function(4), k_fake_game_stride}, {fake_game_function(5), k_fake_game_stride},
    {fake_game_function(6), k_fake_game_stride}, {fake_game_function(7), k_fake_game_stride},
};
extern const uint32_t k_psx_game_dispatch_index_base = 0x12000;
extern const uint32_t k_psx_game_dispatch_index_count = k_index_count;
// Entry 64·i is row i + 1 (one row every 0x100 bytes).
extern const uint16_t k_psx_game_dispatch_index[k_index_count] = {
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
static_assert(k_index[64] == 2);
extern const uint32_t k_psx_game_text_lo = 0x12000;
extern const uint32_t k_psx_game_text_hi = 0x13000;
extern const PsxGameImageInfo k_psx_game_image_info = {0x1000, 0, 0, "0", 0x80012000, 0x80012000};

void fake_game_register_text(void)
{
    s_reference.assign(&g_psx_ram[0x12000], &g_psx_ram[0x13000]);
    dirty_ram_register_text_image(0x12000, s_reference.data(), uint32_t(s_reference.size()));
}

void fake_game_install(uint32_t i, const uint32_t *words, uint32_t count)
{
    memcpy(&g_psx_ram[(fake_game_function(i) & 0x1FFFFFFFu)], words, count * 4);
    fake_game_register_text();
}

void fake_game_reset(void)
{
    for (uint32_t i = 0; i < k_fake_game_functions; ++i) {
        g_fake_game_fn[i] = nullptr;
        g_fake_game_calls[i] = 0;
    }
}
