// Whole runs of the demo game from the reset vector, headless, on the shipped BIOS and the demo disc: what
// the game reports reaching (its record in RAM and its console lines), what the runtime saw (precise
// vertices, movie decodes, voices), the screenshot, the sound, the save file across two runs, the pad
// script steering the car, and the title's text in English and in the original Japanese.
#include "demo/logic/formats.h"
#include "demo/logic/race.h"
#include "demo/logic/savegame.h"
#include "tests/host/process_run.h"
#include "tools/demo_assets/assets.h"
#include "tools/demo_assets/font5x7.h"

#include <gtest/gtest.h>

#include "tests/host/png_image.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The record's words (demo/README.md).
enum {
    R_MAGIC = 0, R_STAGES = 2, R_FRAMES = 4, R_VBLANKS = 5, R_BEST_LAP = 7, R_MOVIE_FRAMES = 8, R_POLYGONS = 9,
    R_CARD = 10, R_CAR_X = 13, R_CAR_Z = 14, R_MODE = 15, R_ERROR = 16, R_ERRORS = 17, R_SPU_KEYS = 18,
    R_STAGE_VBLANK = 19,
};
enum { S_BOOT, S_ASSETS, S_CARD_LOAD, S_CARD_SAVE, S_MOVIE, S_TITLE, S_RACE_START, S_LAP, S_ATTRACT };
enum { MODE_TITLE = 2, MODE_RACE = 3, MODE_ATTRACT = 4 };
enum { CARD_LOADED = 1, CARD_SAVED = 3 };

struct GameRun {
    ProcessResult process;
    std::string shot, wav;
    uint32_t frames = 0;
    bool has_record = false;
    uint32_t record[32] = {};
    std::vector<std::string> console;  // the game's console lines
    uint64_t pgxp_produced = 0, tri_precise = 0, tri_mixed = 0;
    uint32_t mdec_decodes = 0, spu_key_on = 0;
    uint64_t cd_frames = 0;
    uint64_t idle_skips = 0, idle_cycles = 0, cycles = 0;
    std::string xlate_stats, xlate_todo;
    std::vector<std::string> labels;  // "ADDRESS b0 b1 ..." for each glyph label

    int32_t word(int i) const { return int32_t(record[i]); }
    // The console lines that start with "vdrift: stage ", without it.
    std::vector<std::string> stages() const
    {
        std::vector<std::string> out;
        for (const std::string &line : console)
            if (line.rfind("vdrift: stage ", 0) == 0)
                out.push_back(line.substr(14));
        return out;
    }
    std::string log() const { return process.out + process.err; }
};

uint64_t field(const std::string &line, const char *name)
{
    const size_t at = line.find(name);
    return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + std::strlen(name), nullptr, 10);
}

void parse_probe(GameRun *r)
{
    std::istringstream in(r->process.err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("tty: ", 0) == 0) {
            r->console.push_back(line.substr(5));
        } else if (line.rfind("probe: record ", 0) == 0) {
            std::istringstream words(line.substr(14));
            for (uint32_t &w : r->record)
                words >> std::hex >> w;
            r->has_record = !words.fail();
        } else if (line.rfind("probe: pgxp ", 0) == 0) {
            r->pgxp_produced = field(line, "produced=");
            r->tri_precise = field(line, "tri_precise=");
            r->tri_mixed = field(line, "tri_mixed=");
        } else if (line.rfind("probe: mdec ", 0) == 0) {
            r->mdec_decodes = uint32_t(field(line, "decodes="));
        } else if (line.rfind("probe: spu ", 0) == 0) {
            r->spu_key_on = uint32_t(field(line, "key_on="));
            r->cd_frames = field(line, "cd_frames=");
        } else if (line.rfind("probe: xlate stats ", 0) == 0) {
            r->xlate_stats = line.substr(19);
        } else if (line.rfind("probe: xlate todo ", 0) == 0) {
            r->xlate_todo = line.substr(18);
        } else if (line.rfind("probe: label ", 0) == 0) {
            r->labels.push_back(line.substr(13));
        } else if (line.rfind("probe: idle ", 0) == 0) {
            r->idle_skips = field(line, "skips=");
            r->idle_cycles = field(line, "cycles=");
            r->cycles = field(line, " of=");
        }
    }
}

// One headless run in its own folder with the given memory-card folder (of the probe, or of `exe`).
GameRun run_game(const TempDir &dir, const std::string &name, uint32_t frames, const std::string &cards,
                 const std::string &input = "", const std::vector<std::pair<std::string, std::string>> &env = {},
                 const std::string &game = DEMO_GAME_TOML, const std::string &exe = DEMO_PROBE_EXE)
{
    GameRun r;
    r.frames = frames;
    r.shot = dir.file(name + ".png");
    r.wav = dir.file(name + ".wav");
    std::vector<std::string> argv{exe,    "--headless",   "--bios", DEMO_BIOS, "--game",
                                  game,   "--memcard-dir", cards,    "--frames", std::to_string(frames),
                                  "--screenshot", r.shot,  "--wav", r.wav};
    if (!input.empty()) {
        argv.push_back("--input");
        argv.push_back(input);
    }
    const std::string cwd = dir.file(name);
    run_process({"/bin/mkdir", "-p", cwd}, {}, dir.path);
    r.process = run_process(argv, env, cwd, 240);
    parse_probe(&r);
    return r;
}

// The WAV's samples as mono (left + right) / 2, 44,100 a second.
std::vector<float> load_wav_mono(const std::string &path)
{
    const std::string bytes = read_file(path);
    std::vector<float> out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t end = std::min(bytes.size(), at + 8 + size_t(size));
            for (size_t i = at + 8; i + 4 <= end; i += 4) {
                int16_t l, r;
                std::memcpy(&l, bytes.data() + i, 2);
                std::memcpy(&r, bytes.data() + i + 2, 2);
                out.push_back((float(l) + float(r)) / 65536.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// Loudness (RMS, full scale 1) of the samples from second a to second b.
double rms(const std::vector<float> &s, double a, double b)
{
    const size_t from = std::min(s.size(), size_t(a * 44100)), to = std::min(s.size(), size_t(b * 44100));
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// How strongly the loudness of [a, b) repeats at the given period: the correlation of the 5 ms energy
// envelope with itself shifted by one period, less the one shifted by a period and a half.
double beat_strength(const std::vector<float> &s, double a, double b, double period)
{
    const size_t win = 220, from = size_t(a * 44100), to = std::min(s.size(), size_t(b * 44100));
    std::vector<double> env;
    for (size_t i = from; i + win <= to; i += win) {
        double e = 0;
        for (size_t k = 0; k < win; ++k)
            e += double(s[i + k]) * s[i + k];
        env.push_back(e);
    }
    double mean = 0;
    for (double e : env)
        mean += e;
    mean /= env.empty() ? 1 : double(env.size());
    auto corr = [&](size_t lag) {
        double num = 0, den = 0;
        for (size_t i = 0; i + lag < env.size(); ++i) {
            num += (env[i] - mean) * (env[i + lag] - mean);
            den += (env[i] - mean) * (env[i] - mean);
        }
        return den > 0 ? num / den : 0.0;
    };
    const double windows = period * 44100 / double(win);
    return corr(size_t(std::lround(windows))) - corr(size_t(std::lround(windows * 1.5)));
}

// The host second at which a stage was reached: the game's vblank stamp, less the vblanks before its
// handler ran (the run's host frames are vblanks).
double stage_second(const GameRun &r, int stage)
{
    const double offset = double(r.frames) - double(r.record[R_VBLANKS]);
    return (offset + double(r.record[R_STAGE_VBLANK + stage])) / 59.94;
}

// Finds the save file's three frames in a card image: the frame that starts the game's save data.
size_t find_save(const std::string &card, SaveRecord *record)
{
    for (size_t at = 0x2000; at + SAVE_FILE_BYTES <= card.size(); at += 0x2000)
        if (save_decode(reinterpret_cast<const uint8_t *>(card.data() + at), record) == SAVE_OK)
            return at;
    return std::string::npos;
}

uint32_t movie_frame_count()
{
    const std::string movie = read_file(std::string(DEMO_DISC_ROOT) + "/INTRO.MOV");
    const FmtMovieHeader *h = nullptr;
    if (fmt_movie_open(movie.data(), uint32_t(movie.size()), &h) != 0 || !h)
        return 0;
    return h->frame_count;
}

void expect_stages_in_order(const GameRun &r, const std::vector<std::string> &want)
{
    const std::vector<std::string> got = r.stages();
    size_t at = 0;
    for (const std::string &w : want) {
        while (at < got.size() && got[at] != w)
            ++at;
        ASSERT_LT(at, got.size()) << "stage \"" << w << "\" missing or out of order\n" << r.log();
    }
}

// The value of a key of the one-line JSON the probe prints, as written ("12", "true").
std::string json_value(const std::string &json, const std::string &key)
{
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size() + 3;
    return json.substr(from, json.find_first_of(",}]", from) - from);
}

// ---- the title's text in one language: the screen pixels its glyphs light ----

using Pixels = std::vector<std::pair<int, int>>;
using GlyphRows = const char *const *;

GlyphRows ascii_rows(char c)
{
    for (const Glyph5x7 &g : k_font5x7)
        if (g.ch == c)
            return g.rows;
    return k_font5x7[0].rows;
}

GlyphRows kana_rows(uint16_t code)
{
    for (const Kana5x7 &k : k_kana5x7)
        if (k.code == code)
            return k.rows;
    return k_font5x7[0].rows;
}

// A line of 8x8 cells centred on the 320-pixel screen at y, each glyph drawn one pixel in.
Pixels line_ink(const std::vector<GlyphRows> &cells, int y)
{
    Pixels out;
    const int x0 = (320 - int(cells.size()) * 8) / 2;
    for (size_t i = 0; i < cells.size(); ++i)
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (cells[i][gy][gx] == '#')
                    out.push_back({x0 + int(i) * 8 + 1 + gx, y + gy});
    return out;
}

std::vector<GlyphRows> ascii_cells(const std::string &text)
{
    std::vector<GlyphRows> out;
    for (char c : text)
        out.push_back(ascii_rows(c));
    return out;
}

struct TitleInk {
    Pixels prompt, label, subtitle;
};

TitleInk title_ink(bool english)
{
    TitleInk t;
    t.prompt = line_ink(english ? ascii_cells("PRESS START")
                                : std::vector<GlyphRows>{kana_rows(0x8358), kana_rows(0x835E), kana_rows(0x815B),
                                                         kana_rows(0x8367)},
                        196);
    t.label = line_ink(english ? ascii_cells("RACE")
                               : std::vector<GlyphRows>{kana_rows(0x838C), kana_rows(0x815B), kana_rows(0x8358),
                                                        ascii_rows(' ')},
                       126);
    // The logo sprite stands at (32, 36); its subtitle is ink 11.
    const assets::IndexedImage logo = assets::make_logo_image(english);
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x)
            if (logo.index[size_t(y) * logo.width + x] == 11)
                t.subtitle.push_back({32 + x, 36 + y});
    return t;
}

Pixels minus(const Pixels &a, const Pixels &b)
{
    const std::set<std::pair<int, int>> drop(b.begin(), b.end());
    Pixels out;
    for (const auto &p : a)
        if (!drop.count(p))
            out.push_back(p);
    return out;
}

// The share of the pixels that show the glyph ink: the font's white, or the subtitle's light blue.
double text_share(const PngImage &shot, const Pixels &pixels)
{
    size_t lit = 0;
    for (const auto &[x, y] : pixels) {
        const uint32_t c = shot.px[size_t(y) * size_t(shot.w) + size_t(x)];
        lit += ((c >> 16) & 0xFF) >= 0xE0 && ((c >> 8) & 0xFF) >= 0xE0 && (c & 0xFF) >= 0xE0;
    }
    return pixels.empty() ? 0.0 : double(lit) / double(pixels.size());
}

double subtitle_share(const PngImage &shot, const Pixels &pixels)
{
    size_t lit = 0;
    for (const auto &[x, y] : pixels) {
        const uint32_t c = shot.px[size_t(y) * size_t(shot.w) + size_t(x)];
        const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        lit += std::abs(r - 120) <= 16 && g >= 200 && b >= 232;
    }
    return pixels.empty() ? 0.0 : double(lit) / double(pixels.size());
}

// The screenshot shows the title in one language and not in the other.
void expect_title_in(const GameRun &r, bool english)
{
    const PngImage shot = load_png(r.shot);
    ASSERT_EQ(320, shot.w) << r.log();
    ASSERT_EQ(240, shot.h);
    const TitleInk want = title_ink(english), other = title_ink(!english);
    const char *lang = english ? "English" : "Japanese";
    EXPECT_GE(text_share(shot, want.prompt), 0.95) << "the prompt is not in " << lang;
    EXPECT_LE(text_share(shot, minus(other.prompt, want.prompt)), 0.1) << "the prompt is not only in " << lang;
    EXPECT_GE(text_share(shot, want.label), 0.95) << "the menu label is not in " << lang;
    EXPECT_LE(text_share(shot, minus(other.label, want.label)), 0.1) << "the menu label is not only in " << lang;
    EXPECT_GE(subtitle_share(shot, want.subtitle), 0.95) << "the logo's subtitle is not in " << lang;
    EXPECT_LE(subtitle_share(shot, minus(other.subtitle, want.subtitle)), 0.1) << "the subtitle is not only in " << lang;
}

}  // namespace

TEST(DemoE2E, BootsThroughTitleIntoAttractModeAndReadsItsSaveBackOnTheNextRun)
{
    TempDir dir;
    const std::string cards = dir.file("cards");
    const uint32_t movie_frames = movie_frame_count();
    ASSERT_GT(movie_frames, 0u);

    // First run: a blank card, no input.
    const GameRun a = run_game(dir, "first", 1080, cards);
    ASSERT_EQ(0, a.process.status) << a.log();
    ASSERT_TRUE(a.has_record) << a.log();
    EXPECT_EQ(0x46524456u, a.record[R_MAGIC]);
    expect_stages_in_order(a, {"boot", "assets", "card-load missing", "card-save new",
                               "movie frames " + std::to_string(movie_frames), "cdda", "title", "xa", "attract"});
    EXPECT_EQ(0u, a.record[R_ERRORS]) << "first error " << a.record[R_ERROR];
    EXPECT_EQ(MODE_ATTRACT, a.word(R_MODE));
    EXPECT_EQ(CARD_SAVED, a.word(R_CARD));

    // The game's configuration turns the idle skip on, and its waits are loops the skip recognises: most
    // of the run's clock is moved by it rather than run pass by pass.
    EXPECT_GT(a.idle_skips, a.frames) << a.log();
    EXPECT_GT(a.idle_cycles * 2, a.cycles) << "skipped " << a.idle_cycles << " of " << a.cycles << " cycles";

    // The movie went through the decoder frame by frame; the scene through the GTE, seen by PGXP.
    EXPECT_EQ(movie_frames, a.record[R_MOVIE_FRAMES]);
    EXPECT_GE(a.mdec_decodes, movie_frames);
    EXPECT_GT(a.record[R_POLYGONS], 50u);
    EXPECT_GT(a.pgxp_produced, 1000u);
    EXPECT_GT(a.tri_precise + a.tri_mixed, 1000u);

    const PngImage shot_a = load_png(a.shot);
    ASSERT_EQ(320, shot_a.w) << a.log();
    ASSERT_EQ(240, shot_a.h);
    EXPECT_GE(png_colours(shot_a), 64u);

    // Sound: voices were keyed on and CD audio was mixed; the title's CD-DA and the attract mode's XA
    // music (with the engine) are both in the WAV, and the music's beat (160 a minute) shows in the
    // attract part.
    EXPECT_GT(a.record[R_SPU_KEYS], 0u);
    EXPECT_GT(a.spu_key_on, 0u);
    EXPECT_GT(a.cd_frames, 44100u);
    const std::vector<float> pcm = load_wav_mono(a.wav);
    const double end = a.frames / 59.94;
    ASSERT_GT(double(pcm.size()), (end - 0.5) * 44100) << a.log();
    const double title_at = stage_second(a, S_TITLE), attract_at = stage_second(a, S_ATTRACT);
    ASSERT_LT(title_at + 2, attract_at);
    ASSERT_LT(attract_at + 3, end);
    EXPECT_GT(rms(pcm, title_at + 0.5, attract_at), 0.03) << "the title's CD-DA track is silent";
    EXPECT_GT(rms(pcm, attract_at + 0.5, end), 0.05) << "the attract mode is silent";
    EXPECT_GT(beat_strength(pcm, attract_at + 0.5, end, 0.375), 0.2) << "no music beat in the attract mode";

    // The save file is on the card image. Change its best lap on the host side; the next run reads it.
    std::string card = read_file(cards + "/card1.mcd");
    SaveRecord saved{};
    const size_t at = find_save(card, &saved);
    ASSERT_NE(std::string::npos, at) << "no save file on the card";
    EXPECT_EQ(0u, saved.best_lap);
    saved.best_lap = 1275;
    uint8_t frames[SAVE_FILE_BYTES];
    save_encode(&saved, frames);
    card.replace(at, SAVE_FILE_BYTES, reinterpret_cast<const char *>(frames), SAVE_FILE_BYTES);
    write_file(cards + "/card1.mcd", card);
    char best[16];
    race_format_time(1275, best);

    const GameRun b = run_game(dir, "second", 450, cards);
    ASSERT_EQ(0, b.process.status) << b.log();
    expect_stages_in_order(b, {"boot", "assets", std::string("card-load best ") + best, "title"});
    for (const std::string &s : b.stages())
        EXPECT_NE("card-save new", s);
    EXPECT_EQ(CARD_LOADED, b.word(R_CARD));
    EXPECT_EQ(1275u, b.record[R_BEST_LAP]);

    // At the title the car waits on the line; the attract driver had taken it far from there.
    EXPECT_GT(std::hypot(double(a.word(R_CAR_X)) - b.word(R_CAR_X), double(a.word(R_CAR_Z)) - b.word(R_CAR_Z)), 300.0);

    // The title screen is drawn too, and is not the attract mode's frame.
    const PngImage shot_b = load_png(b.shot);
    ASSERT_EQ(shot_a.px.size(), shot_b.px.size());
    EXPECT_GE(png_colours(shot_b), 16u);
    EXPECT_NE(shot_a.px, shot_b.px);
}

TEST(DemoE2E, ThePadScriptStartsARaceAndSteersTheCar)
{
    TempDir dir;
    // Cross at the title starts a race (a press during the movie only skips it, so it comes twice), then
    // the accelerator is held. The first run pauses for a moment (start, then triangle resumes); the
    // second steers left once the car is moving.
    const std::string start = "360 cross; 365 none; 400 cross";
    const std::string straight = start + "; 700 cross+start; 705 cross; 740 cross+triangle; 745 cross";
    const std::string steered = start + "; 600 cross+left";
    auto fa = std::async(std::launch::async, [&] { return run_game(dir, "straight", 800, dir.file("a"), straight); });
    auto fb = std::async(std::launch::async, [&] { return run_game(dir, "steered", 800, dir.file("b"), steered); });
    const GameRun a = fa.get(), b = fb.get();
    for (const GameRun *r : {&a, &b}) {
        ASSERT_EQ(0, r->process.status) << r->log();
        ASSERT_TRUE(r->has_record) << r->log();
        expect_stages_in_order(*r, {"title", "race-start laps 3"});
        EXPECT_EQ(MODE_RACE, r->word(R_MODE)) << r->log();
        EXPECT_EQ(0u, r->record[R_STAGES] & (1u << S_ATTRACT)) << "the attract mode took over";
    }
    expect_stages_in_order(a, {"race-start laps 3", "pause"});
    // Both drove off; steering took the second car somewhere else.
    const double dx = double(a.word(R_CAR_X)) - b.word(R_CAR_X), dz = double(a.word(R_CAR_Z)) - b.word(R_CAR_Z);
    EXPECT_GT(std::hypot(dx, dz), 1000.0) << "car at " << a.word(R_CAR_X) << "," << a.word(R_CAR_Z) << " and "
                                         << b.word(R_CAR_X) << "," << b.word(R_CAR_Z);
    EXPECT_NE(load_png(a.shot).px, load_png(b.shot).px);
}

TEST(DemoE2E, TheTitleShowsInEnglishFromThePackagesTableAndInJapaneseWithPsxLangJp)
{
    TempDir dir;
    // A package without the translations folder, for capture with no table.
    const std::string bare = dir.file("bare");
    const std::string package = std::string(DEMO_GAME_TOML).substr(0, std::string(DEMO_GAME_TOML).rfind('/'));
    run_process({"/bin/mkdir", "-p", bare}, {}, dir.path);
    for (const char *name : {"VDRIFT.EXE", "disc", ".gitignore", "seeds.txt"})
        run_process({"/bin/ln", "-s", package + "/" + name, bare + "/" + name}, {}, dir.path);
    run_process({"/bin/cp", DEMO_GAME_TOML, bare + "/game.toml"}, {}, dir.path);

    // At frame 450 the title is up (the first whole run above shows when it is reached).
    const uint32_t frames = 450;
    auto english = std::async(std::launch::async, [&] {
        return run_game(dir, "en", frames, dir.file("c1"), "", {{"PSX_LANG", "en"}});
    });
    auto english_exe = std::async(std::launch::async, [&] {
        return run_game(dir, "en_exe", frames, dir.file("c2"), "", {{"PSX_LANG", "en"}}, DEMO_GAME_TOML, KORVALITH_EXE);
    });
    auto japanese = std::async(std::launch::async, [&] {
        return run_game(dir, "jp", frames, dir.file("c3"), "", {{"PSX_LANG", "jp"}});
    });
    auto captured = std::async(std::launch::async, [&] {
        return run_game(dir, "capture", frames, dir.file("c4"), "",
                        {{"PSX_LANG", "en"}, {"PSX_XLATE_CAPTURE", "1"}}, bare + "/game.toml");
    });
    const GameRun en = english.get(), en_exe = english_exe.get(), jp = japanese.get(), cap = captured.get();
    for (const GameRun *r : {&en, &en_exe, &jp, &cap}) {
        ASSERT_EQ(0, r->process.status) << r->log();
        ASSERT_TRUE(r->has_record || r == &en_exe) << r->log();
    }
    EXPECT_EQ(MODE_TITLE, en.word(R_MODE)) << en.log();

    // English: the prompt went through the dispatch path, the label was patched in place, the logo's word
    // in VRAM; the executable itself shows the same.
    {
        SCOPED_TRACE("PSX_LANG=en");
        expect_title_in(en_exe, true);
        expect_title_in(en, true);
        EXPECT_NE(std::string::npos, en.log().find("[xlate] loaded 1 entries + 1 glyph-labels + 1 vram-patches + "
                                                   "0 msg-inplace from 1 file(s)"))
            << en.log();
        EXPECT_EQ("true", json_value(en.xlate_stats, "apply")) << en.xlate_stats;
        EXPECT_GE(std::stoull("0" + json_value(en.xlate_stats, "hits")), 1u) << en.xlate_stats;
        EXPECT_EQ("1", json_value(en.xlate_stats, "glyph_patched")) << en.xlate_stats;
        EXPECT_GE(std::stoull("0" + json_value(en.xlate_stats, "vram_applied")), 1u) << en.xlate_stats;
        ASSERT_EQ(1u, en.labels.size()) << en.log();
        EXPECT_EQ(" 71 82 60 82 62 82 64 82", en.labels[0].substr(8)) << "RACE, in place, low byte first";
    }
    // The original: nothing replaced or written.
    {
        SCOPED_TRACE("PSX_LANG=jp");
        expect_title_in(jp, false);
        EXPECT_EQ("false", json_value(jp.xlate_stats, "apply")) << jp.xlate_stats;
        EXPECT_EQ("0", json_value(jp.xlate_stats, "hits"));
        EXPECT_EQ("0", json_value(jp.xlate_stats, "vram_applied"));
        EXPECT_TRUE(jp.labels.empty());
    }
    // Capture without a table: the prompt is one of the strings still to translate.
    {
        SCOPED_TRACE("PSX_XLATE_CAPTURE=1, no table");
        expect_title_in(cap, false);
        EXPECT_EQ("true", json_value(cap.xlate_stats, "capture")) << cap.xlate_stats;
        EXPECT_NE(std::string::npos, cap.xlate_todo.find("\"hex\":\"8358835e815b8367\"")) << cap.xlate_todo;
    }
}
