// Fills the paint shop package's manifest template from the built demo: the disc digest, the car model's
// body colours and the title logo's pixels where the disc holds them (ISO 9660 lookup), the HUD colour
// table's bytes in the executable, and the retouched logo band as the overlay's payload.
//   paintshop_fill TEMPLATE DISC.cue VDRIFT.EXE HUD_ADDRESS_FILE OUT_DIR
#include "disc/digest.h"
#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"
#include "demo/logic/formats.h"
#include "demo/logic/vd_game.h"
#include "mods/mod_packages.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &why) { throw std::runtime_error(why); }

std::string read_all(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex(const uint8_t *bytes, size_t n)
{
    return KorvalithV4::hex_bytes(std::vector<uint8_t>(bytes, bytes + n));
}

std::string sha256(const uint8_t *bytes, size_t n)
{
    return KorvalithV4::fingerprint_text(std::string(reinterpret_cast<const char *>(bytes), n));
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A file of the disc and the byte offset of its first byte in the 2048-byte user-data view.
struct DiscFile {
    std::vector<uint8_t> bytes;
    uint64_t offset = 0;
};

DiscFile disc_file(PS1::ISOReader &reader, const char *path)
{
    PS1::ISOFileEntry entry;
    if (!reader.FindFile(path, entry))
        fail(std::string("the disc has no ") + path);
    DiscFile f;
    f.bytes.resize(entry.size);
    if (reader.ReadFile(path, f.bytes.data(), entry.size) != entry.size)
        fail(std::string("cannot read ") + path);
    f.offset = uint64_t(entry.lba) * 2048;
    return f;
}

// Guarded disc writes of `replace` over bytes at `offset`, split where a sector ends.
std::string disc_patches(const std::string &feature, uint64_t offset, const uint8_t *expected, const uint8_t *replace,
                         size_t n, const std::string &when_value)
{
    std::string text;
    while (n > 0) {
        const size_t part = std::min<size_t>(n, 2048 - offset % 2048);
        text += "[[patch]]\nfeature = \"" + feature + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
                "\nexpected = \"" + hex(expected, part) + "\"\nreplace = \"" + hex(replace, part) +
                "\"\nwhen_option = \"colour\"\nwhen_value = \"" + when_value + "\"\n\n";
        offset += part, expected += part, replace += part, n -= part;
    }
    return text;
}

// The car's body faces carry the stock red; each colour choice repaints their four vertex colours.
std::string car_patches(const DiscFile &car)
{
    const uint8_t *data = car.bytes.data();
    if (car.bytes.size() < 16 || le32(data) != FMT_MODEL_MAGIC)
        fail("DATA/CAR.MDL is not a model");
    const FmtModelHeader *h = reinterpret_cast<const FmtModelHeader *>(data);
    const size_t faces = 16 + size_t(h->vertex_count) * 8 + size_t(h->normal_count) * 8 + size_t(h->group_count) * 12;
    if (faces + size_t(h->face_count) * sizeof(FmtFace) > car.bytes.size())
        fail("DATA/CAR.MDL is truncated");
    const std::map<std::string, std::array<uint8_t, 3>> k_paints = {{"blue", {30, 70, 210}}, {"gold", {215, 165, 40}}};
    std::string text;
    int body = 0;
    for (size_t i = 0; i < h->face_count; ++i) {
        const size_t at = faces + i * sizeof(FmtFace) + offsetof(FmtFace, rgb);
        const uint8_t *rgb = data + at;
        if (!(rgb[0] == 200 && rgb[1] == 30 && rgb[2] == 30))
            continue;
        ++body;
        for (const auto &[name, paint] : k_paints) {
            uint8_t replace[12];
            for (int k = 0; k < 4; ++k)
                std::memcpy(replace + 3 * k, paint.data(), 3);
            text += disc_patches("car-paint", car.offset + at, rgb, replace, 12, name);
        }
    }
    if (body == 0)
        fail("DATA/CAR.MDL has no faces in the body's red");
    return text;
}

// The title logo's rectangle in TEX.VRM; the overlay repaints a band of its rows with inverted indices.
void title_band(const DiscFile &tex, uint64_t &offset, std::vector<uint8_t> &stock, std::vector<uint8_t> &payload)
{
    const uint8_t *data = tex.bytes.data();
    if (tex.bytes.size() < 12 || le32(data) != FMT_VRAM_MAGIC)
        fail("DATA/TEX.VRM is not a VRAM image");
    const uint32_t count = le32(data + 4);
    for (uint32_t i = 0; i < count && 12 + (i + 1) * sizeof(FmtVramRect) <= tex.bytes.size(); ++i) {
        FmtVramRect r;
        std::memcpy(&r, data + 12 + i * sizeof(FmtVramRect), sizeof r);
        if (r.y != VD_LOGO_V || r.h != VD_LOGO_H)
            continue;
        const size_t row = size_t(r.w) * 2, first = 24, rows = 8;
        const size_t start = r.offset + first * row, length = rows * row;
        if (start + length > tex.bytes.size())
            fail("DATA/TEX.VRM: the logo's pixels are truncated");
        offset = tex.offset + start;
        stock.assign(data + start, data + start + length);
        payload = stock;
        for (uint8_t &b : payload)
            b = uint8_t(~b);  // two 4-bit indices per byte, each turned into 15 - index
        return;
    }
    fail("DATA/TEX.VRM has no title logo");
}

void replace_all(std::string &text, const std::string &key, const std::string &value)
{
    const std::string marker = "@" + key + "@";
    size_t at = text.find(marker);
    if (at == std::string::npos)
        fail("the template has no " + marker);
    for (; at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: paintshop_fill TEMPLATE DISC.cue VDRIFT.EXE HUD_ADDRESS_FILE OUT_DIR\n");
        return 2;
    }
    try {
        std::string manifest = read_all(argv[1]);
        const std::filesystem::path out_dir = argv[5];
        std::filesystem::create_directories(out_dir);

        // The digest the runtime computes: the data track's file.
        uint8_t digest[32];
        const std::filesystem::path data_file = KorvalithV4::resolve_disc_path(argv[2]).data_path;
        if (psx_sha256_file(data_file.c_str(), digest) != PSX_FILE_HASH_OK)
            fail("cannot hash " + data_file.string());
        replace_all(manifest, "DISC_SHA256", hex(digest, sizeof digest));

        PS1::ISOReader reader;
        if (!reader.Open(argv[2]))
            fail(std::string("cannot open ") + argv[2] + ": " + reader.GetOpenError());
        replace_all(manifest, "CAR_PATCHES", car_patches(disc_file(reader, "DATA/CAR.MDL")));
        uint64_t title_offset = 0;
        std::vector<uint8_t> stock, payload;
        title_band(disc_file(reader, "DATA/TEX.VRM"), title_offset, stock, payload);
        replace_all(manifest, "TITLE_OFFSET", std::to_string(title_offset));
        replace_all(manifest, "TITLE_SHA256", sha256(payload.data(), payload.size()));
        replace_all(manifest, "TITLE_EXPECTED_SHA256", sha256(stock.data(), stock.size()));
        std::ofstream(out_dir / "title.bin", std::ios::binary)
            .write(reinterpret_cast<const char *>(payload.data()), std::streamsize(payload.size()));

        // The table's first two colours (white, yellow) as the executable holds them: file offset = 0x800 +
        // address - load address. The tint makes white a pale cyan and yellow an amber.
        const std::string seeds = read_all(argv[4]);  // "0x8001A000  # hud_colours", as make_seeds.cmake writes
        const size_t hex_at = seeds.find("0x");
        if (hex_at == std::string::npos)
            fail(std::string("no address in ") + argv[4]);
        const uint32_t address = uint32_t(std::stoul(seeds.substr(hex_at), nullptr, 16));
        const std::string exe = read_all(argv[3]);
        const uint8_t *e = reinterpret_cast<const uint8_t *>(exe.data());
        const uint32_t load = exe.size() >= 0x800 ? le32(e + 0x18) : 0;
        const size_t at = 0x800 + size_t(address - load);
        if (exe.size() < 0x800 || address < load || at + 8 > exe.size())
            fail("the HUD colour table is not inside the executable");
        const uint8_t k_tint[8] = {0xC0, 0xC0, 0x90, 0x00, 0xE0, 0x80, 0x20, 0x00};
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", address);
        replace_all(manifest, "HUD_ADDRESS", text);
        replace_all(manifest, "HUD_EXPECTED", hex(e + at, 8));
        replace_all(manifest, "HUD_REPLACE", hex(k_tint, 8));

        std::ofstream out(out_dir / "manifest.toml", std::ios::binary);
        out << manifest;
        if (!out)
            fail("cannot write " + (out_dir / "manifest.toml").string());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "paintshop_fill: %s\n", e.what());
        return 1;
    }
    return 0;
}
