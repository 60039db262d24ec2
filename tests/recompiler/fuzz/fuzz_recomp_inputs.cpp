// Fuzz target: the files a user hands the generator: a seed file (input 'S...'), a BIOS seed file
// ('B...') and a game.toml ('G...', beside a real executable), which names the executable it then loads.
// A fault is an exception with a message.
#include "recompiler/recomp.h"
#include "recompiler/recomp_bios.h"
#include "recompiler/recomp_image.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (fuzz_files::put_game_folder(), true);
    (void)ready;
    if (size == 0)
        return 0;
    try {
        if (data[0] == 'S') {
            (void)recomp_read_seed_file(fuzz_files::put("seeds.txt", data + 1, size - 1).string());
        } else if (data[0] == 'B') {
            (void)recomp_read_bios_seed_file(fuzz_files::put("bios_seeds.txt", data + 1, size - 1).string());
        } else if (data[0] == 'G') {
            const std::filesystem::path path = fuzz_files::put("game.toml", data + 1, size - 1);
            RecompOptions options;
            char error[512];
            if (recomp_options_from_game_config(path.string(), &options, error, sizeof error) == 0)
                (void)recomp_load_image(options);
        }
    } catch (const std::exception &) {
    }
    return 0;
}
