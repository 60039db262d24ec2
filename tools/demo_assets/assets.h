// tools/demo_assets/assets.h — the demo's asset generators. Every asset is made from code and fixed
// seeds, so the same build always writes the same bytes.
#pragma once
#include "tools/demo_assets/mdec_encoder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace assets {

// Little-endian byte buffer.
struct Bytes {
    std::vector<uint8_t> data;
    void u8(uint32_t v) { data.push_back(uint8_t(v)); }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }
    void i16(int32_t v) { u16(uint32_t(v) & 0xFFFF); }
    void pad_to(size_t multiple, uint8_t fill = 0)
    {
        while (data.size() % multiple)
            data.push_back(fill);
    }
    size_t size() const { return data.size(); }
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data[at + i] = uint8_t(v >> (8 * i));
    }
};

// 15-bit VRAM colour from 8-bit components (bit 15 clear).
inline uint16_t rgb15(int r, int g, int b) { return uint16_t((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10)); }

// One rectangle of VRAM pixels, the unit of the texture file.
struct VramRect {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> pixels;
};

// An indexed image and its colour table, packed into VRAM pixels at `vram_x, vram_y`.
struct IndexedImage {
    int width = 0, height = 0, bits = 4; // 4 or 8
    std::vector<uint8_t> index;
    std::vector<uint16_t> clut; // 16 or 256 colours
};
VramRect pack_image(const IndexedImage &image, int vram_x, int vram_y);
VramRect pack_clut(const IndexedImage &image, int vram_x, int vram_y);

// Writes a file, replacing it only when everything was written. Throws std::runtime_error.
void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);

// Generators. Each returns the file's bytes (or, for audio, PCM).
std::vector<uint8_t> make_textures();             // TEX.VRM: font, logo, road, grass, kerb, car
std::vector<uint8_t> make_track_model();          // TRACK.MDL
std::vector<uint8_t> make_car_model();            // CAR.MDL
std::vector<uint8_t> make_sound_bank();           // SOUND.BNK
std::vector<uint8_t> make_music_xa();             // MUSIC.XA: interleaved 2336-byte sectors
std::vector<uint8_t> make_title_wav();            // the CD-DA track, 44.1 kHz stereo WAV
std::vector<uint8_t> make_intro_movie();          // INTRO.MOV
std::string make_system_cnf(const std::string &exe_name);
// translations/velko.toml of the package; label_address is where the game keeps its title menu label.
std::string make_translations(uint32_t label_address);

// Pieces the tests use too.
IndexedImage make_font_image();                   // 128x56, 4-bit
IndexedImage make_logo_image(bool english = false); // 256x64, 4-bit; the subtitle in Japanese or English
RgbImage make_intro_frame(int frame, int frame_count);
constexpr int k_intro_frames = 36;
constexpr int k_intro_vblanks_per_frame = 6;
constexpr size_t k_intro_frame_budget = 16 * 1024;

// Music: interleaved stereo PCM at `rate` for one of the XA channels or the CD-DA track.
std::vector<int16_t> synth_race_music(int rate);
std::vector<int16_t> synth_attract_music(int rate);
std::vector<int16_t> synth_title_music(int rate);

} // namespace assets
