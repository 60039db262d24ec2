// demo_assets: writes the demo's disc files into a folder.
//
//   demo_assets OUT_DIR EXE_NAME     -> OUT_DIR/SYSTEM.CNF, OUT_DIR/DATA/{TEX.VRM,TRACK.MDL,CAR.MDL,
//                                       SOUND.BNK}, OUT_DIR/MUSIC.XA, OUT_DIR/INTRO.MOV, and
//                                       OUT_DIR/../title.wav (the CD-DA track, beside the folder)
//   demo_assets --translations OUT ADDR -> OUT: the package's translation table, ADDR (hex) the address
//                                       of the game's title menu label
#include "tools/demo_assets/assets.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <exception>
#include <filesystem>

// Runs one of two jobs picked from the command line, and reports failure through the exit status.
// Each make_ function of assets returns its content in memory and write_file puts it on disk, so
// the order of the writes doesn't matter once the folders exist. An exception from either job ends
// up in the one handler, which prints it and returns 1; files written before that stay in place.
int main(int argc, char **argv)
{
    const bool translations = argc == 4 && std::string(argv[1]) == "--translations";
    if (argc != 3 && !translations) {
        std::fprintf(stderr, "usage: demo_assets OUT_DIR EXE_NAME | demo_assets --translations OUT ADDR\n");
        return 2;
    }
    try {
        namespace fs = std::filesystem;
        if (translations) {
            char *end = nullptr;
            const unsigned long address = std::strtoul(argv[3], &end, 16);
            // strtoul stops at the first character that isn't hexadecimal, so a leftover at end
            // rejects "8001zz". An empty argument needs its own test, because end then already
            // points at the terminator. The upper bound keeps the uint32_t cast below from
            // dropping bits where unsigned long has 64.
            if (!*argv[3] || *end || address > 0xFFFFFFFFul)
                throw std::runtime_error(std::string("not an address: ") + argv[3]);
            const std::string text = assets::make_translations(uint32_t(address));
            fs::create_directories(fs::path(argv[2]).parent_path());
            assets::write_file(argv[2], std::vector<uint8_t>(text.begin(), text.end()));
            return 0;
        }
        const fs::path out = argv[1];
        // Creating DATA also creates the output folder above it, which the files outside DATA
        // need.
        fs::create_directories(out / "DATA");
        const std::string cnf = assets::make_system_cnf(argv[2]);
        assets::write_file(out / "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end()));
        assets::write_file(out / "DATA" / "TEX.VRM", assets::make_textures());
        assets::write_file(out / "DATA" / "TRACK.MDL", assets::make_track_model());
        assets::write_file(out / "DATA" / "CAR.MDL", assets::make_car_model());
        assets::write_file(out / "DATA" / "SOUND.BNK", assets::make_sound_bank());
        assets::write_file(out / "MUSIC.XA", assets::make_music_xa());
        assets::write_file(out / "INTRO.MOV", assets::make_intro_movie());
        assets::write_file(out.parent_path() / "title.wav", assets::make_title_wav());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "demo_assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
