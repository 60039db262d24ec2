// The demo's asset generators: what they write decodes back to what was meant, deterministically.
#include "mdec_reference.h"
#include "tools/adpcm_encode/adpcm_codec.h"
#include "tools/demo_assets/assets.h"

extern "C" {
#include "demo/logic/fixmath.h"
#include "demo/logic/formats.h"
#include "demo/logic/track.h"
#include "demo/logic/vd_game.h"
}
#include "media/mdec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Gives the reference decoder the same quantiser tables and IDCT matrix that mdec_encode_frame was
// handed, so that decoding undoes the encoding. With other tables the pictures would differ for
// reasons that have nothing to do with the encoder. Each quantiser table is 64 bytes, one for each
// coefficient of an 8x8 block.
mdec_reference::Decoder reference_decoder(const MdecTables &t)
{
    mdec_reference::Decoder d;
    std::memcpy(d.quant_luma, t.quant_luma, 64);
    std::memcpy(d.quant_chroma, t.quant_chroma, 64);
    d.set_idct(t.idct);
    return d;
}

// The decoded macroblock columns laid out as the game uploads them: 16-pixel strips, left to right.
std::vector<uint16_t> to_frame(const std::vector<uint16_t> &macroblocks, int w, int h)
{
    // Starts as zeros, so a pixel that no macroblock covers stays black and lowers the PSNR
    // instead of holding garbage.
    std::vector<uint16_t> frame(size_t(w) * h);
    const int rows = h / 16;
    for (size_t i = 0; i < macroblocks.size(); ++i) {
        // Macroblocks run down a column before moving right. In a 64x48 picture there are 3 rows,
        // so macroblock 4 gives mx = 1 and my = 1, and its first pixel lands at (16, 16). The
        // height must be at least 16, or the division by rows fails.
        const size_t mb = i / 256, in = i % 256;
        const int mx = int(mb) / rows, my = int(mb) % rows, x = mx * 16 + int(in % 16), y = my * 16 + int(in / 16);
        // Pixels beyond the picture, as in extra macroblocks or a last strip wider than what is
        // left, are dropped instead of written outside the frame.
        if (x < w && y < h)
            frame[size_t(y) * w + x] = macroblocks[i];
    }
    return frame;
}

// Peak signal to noise ratio in decibels between an 8-bit RGB picture and a 15-bit frame of the
// same size, over the three colour channels together. The loss from cutting 8 bits to 5 counts as
// error too, so even a perfect encoder scores a finite value on most colours.
double psnr(const RgbImage &img, const std::vector<uint16_t> &frame)
{
    double se = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const uint16_t p = frame[size_t(i)];
        // Red is in the low five bits, then green, then blue, which matches the R, G, B byte order
        // of the picture's pixels.
        const int level[3] = {p & 31, (p >> 5) & 31, (p >> 10) & 31};
        for (int c = 0; c < 3; ++c) {
            // Widens five bits to eight by repeating the top bits at the bottom, so that the ends
            // of the range meet: 31 becomes 248 | 7 = 255, 0 stays 0, and 16 becomes 128 | 4 =
            // 132.
            const double d = (level[c] << 3 | level[c] >> 2) - img.pixels[size_t(i) * 3 + c];
            se += d * d;
        }
    }
    const double mse = se / (img.width * img.height * 3.0);
    // An exact match has no error to divide by, so it gets a fixed 99, above any threshold used
    // here.
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Pixels are packed three bytes each, row by row, so pixel (x, y) starts at byte (y * w + x) * 3.
// The tests that paint over the result rely on this.
RgbImage solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    RgbImage img;
    img.width = w;
    img.height = h;
    for (int i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), {r, g, b});
    return img;
}

TEST(DemoMdecReference, FollowsTheDecodingRules)
{
    // The reference decoder itself, on the rules' own examples: DC dequantisation and its rounding.
    mdec_reference::Decoder d{};
    std::memset(d.quant_luma, 1, 64);
    std::memset(d.quant_chroma, 1, 64);
    int16_t identity[64] = {};
    // An all-zero matrix makes the inverse transform give 0 whatever the coefficients are, which
    // lets the pixel check below depend only on the colour conversion.
    d.set_idct(identity);
    struct Case {
        uint16_t dc;
        uint8_t q0;
        int32_t value;
    };
    // The low ten bits are a signed number, so 0x3FF is -1. With a quantiser of 1, a value of 1
    // becomes 16 and is pulled 8 towards zero, giving 8. A quantiser of 0 gives 32 without that
    // pull, and a value of 0 stays 0.
    const Case k_cases[] = {{0x0001, 1, 8}, {0x03FF, 1, -8}, {0x0001, 0, 32}, {0x03FF, 0, -32}, {0x0000, 1, 0}};
    for (const Case &c : k_cases) {
        EXPECT_EQ(mdec_dequantise(c.dc, 0, c.q0, 0), c.value) << std::hex << c.dc;
    }
    // With a zero matrix every block is 0, so an unsigned 15-bit pixel is 0x4210.
    const std::vector<uint16_t> in = {0x0401, 0xFE00, 0x0401, 0xFE00, 0x0401, 0xFE00,
                                      0x0401, 0xFE00, 0x0401, 0xFE00, 0x0401, 0xFE00};
    // Six blocks, each a DC word and an end code, make one macroblock: Cr, Cb and four of Y. That
    // is 16 x 16 = 256 pixels. A level of 16 in each channel is 16 | 16 << 5 | 16 << 10 = 0x4210.
    const std::vector<uint16_t> out = d.decode15(in);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out[0], 0x4210);
    // Input that ends inside a macroblock (after Cr and Cb) gives nothing for it.
    EXPECT_TRUE(d.decode15(std::vector<uint16_t>(in.begin(), in.begin() + 4)).empty());
    // An AC run past coefficient 63 ends the block without storing.
    EXPECT_EQ(mdec_dequantise(0x01FF, 5, 2, 3), ((511 * 6) >> 3) * 16 - 8);
    EXPECT_EQ(mdec_dequantise(0x0200, 5, 2, 3), ((-512 * 6) >> 3) * 16 + 8);
}

// Takes each picture through the encoder, the reference decoder, to_frame and psnr. The minimum
// quality is set per case, since a larger scale quantises more coarsely and hard edges suffer
// most: the same chequered picture must reach 26 dB at scale 4 but only 14 dB at scale 20.
TEST(DemoMdecEncoder, FramesDecodeBackToThePicture)
{
    const MdecTables &t = mdec_demo_tables();
    const mdec_reference::Decoder d = reference_decoder(t);
    struct Case {
        const char *what;
        RgbImage image;
        int scale;
        double min_psnr;
    };
    // Filling with black first gives both pictures their full pixel array, which the loop below
    // then overwrites in place.
    RgbImage gradient = solid(64, 48, 0, 0, 0), edges = solid(64, 48, 0, 0, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t *g = &gradient.pixels[size_t(y * 64 + x) * 3];
            // The factors keep the values within a byte for 64x48: red reaches 63 * 4 = 252, green
            // 47 * 5 = 235, and blue falls no lower than 255 - 126 = 129.
            g[0] = uint8_t(x * 4), g[1] = uint8_t(y * 5), g[2] = uint8_t(255 - x * 2);
            uint8_t *e = &edges.pixels[size_t(y * 64 + x) * 3];
            // Squares of 4 pixels put edges in the middle of each 8x8 block, which spreads its
            // energy into the high frequencies that quantising damages first.
            e[0] = e[1] = e[2] = ((x / 4 + y / 4) & 1) ? 240 : 16;
        }
    const Case k_cases[] = {
        {"black", solid(32, 32, 0, 0, 0), 1, 40},
        {"white", solid(32, 32, 255, 255, 255), 1, 40},
        {"orange", solid(16, 16, 250, 140, 30), 4, 34},
        {"gradient", gradient, 2, 32},
        {"hard edges", edges, 4, 26},
        {"hard edges, coarse", edges, 20, 14},
        {"first intro frame", assets::make_intro_frame(0, assets::k_intro_frames), 6, 30},
        {"intro frame with the title", assets::make_intro_frame(30, assets::k_intro_frames), 20, 27},
    };
    for (const Case &c : k_cases) {
        const std::vector<uint16_t> coded = mdec_encode_frame(c.image, t, c.scale);
        // The stream is in 16-bit halves, so 64 of them are 32 words of 32 bits. Reading the
        // stream back as 32-bit words also relies on this even count.
        EXPECT_EQ(coded.size() % 64, 0u) << c.what << ": whole 32-word DMA blocks";
        const std::vector<uint16_t> mbs = d.decode15(coded);
        // The count is checked before the picture: one macroblock too many would mean that the
        // padding was taken for data, and one too few would leave a black patch in the frame.
        ASSERT_EQ(mbs.size(), size_t(c.image.width) * c.image.height) << c.what << ": padding decodes to nothing";
        EXPECT_GE(psnr(c.image, to_frame(mbs, c.image.width, c.image.height)), c.min_psnr) << c.what;
    }
}

// Shows that the chosen scale is the tightest one in both directions: its output fits the budget,
// and the next finer scale's output does not.
TEST(DemoMdecEncoder, FitsTheFrameBudgetWithTheSmallestScale)
{
    const MdecTables &t = mdec_demo_tables();
    const RgbImage img = assets::make_intro_frame(12, assets::k_intro_frames);
    std::vector<uint16_t> coded;
    const int scale = mdec_encode_fit(img, t, 16000, &coded);
    EXPECT_LE(coded.size() * 2, 16000u);
    // A scale of 1 would leave no finer one to try, so the next check would prove nothing. The
    // budget must be tight enough for this picture to need a coarser scale.
    ASSERT_GT(scale, 1);
    EXPECT_GT(mdec_encode_frame(img, t, scale - 1).size() * 2, 16000u) << "one step finer would not fit";
    // The stream handed back must belong to the scale returned, not to another one tried during
    // the search.
    EXPECT_EQ(coded, mdec_encode_frame(img, t, scale));
    // A budget nothing meets gets the coarsest scale.
    EXPECT_EQ(mdec_encode_fit(img, t, 100, &coded), 40);
}

TEST(DemoMdecEncoder, TheConsolesDecoderAgreesWithTheReference)
{
    // The runtime's MDEC, fed the way the game feeds it (tables, matrix, then a 15-bit decode by DMA),
    // gives exactly the reference decoder's pixels.
    const MdecTables &t = mdec_demo_tables();
    const RgbImage img = assets::make_intro_frame(20, assets::k_intro_frames);
    const std::vector<uint16_t> coded = mdec_encode_frame(img, t, 8);
    mdec_init();
    // The reset comes first, since it clears the control state. The next write turns on DMA in
    // both directions, without which the block transfers below would not be served.
    mdec_write(0x1F801824, 0x80000000u);
    mdec_write(0x1F801824, 0x60000000u);
    std::vector<uint32_t> words;
    // The command that loads the quantiser tables. Its low bit asks for the chroma table as well
    // as the luma one, so exactly 32 words of data must follow: 64 bytes of luma, then 64 of
    // chroma.
    words.push_back(0x40000001u);
    for (int i = 0; i < 128; i += 4) {
        const uint8_t *q = i < 64 ? t.quant_luma + i : t.quant_chroma + (i - 64);
        // The lowest byte of the word is the first table entry, as it would be if the console read
        // the bytes from its own little-endian memory.
        words.push_back(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24);
    }
    // The command that loads the IDCT matrix: 64 signed 16-bit entries, two to a word, so again 32
    // words follow.
    words.push_back(0x60000000u);
    // Each entry goes through uint16_t before it is widened. A negative one would otherwise spread
    // its sign bits over the upper half and spoil its neighbour.
    for (int i = 0; i < 64; i += 2)
        words.push_back(uint32_t(uint16_t(t.idct[i])) | uint32_t(uint16_t(t.idct[i + 1])) << 16);
    // The words go out strictly in order, because the decoder takes as many data words as the
    // command before them calls for. One word missing or extra would make data pass for a command.
    for (uint32_t w : words)
        mdec_write(0x1F801820, w);
    std::vector<uint32_t> params(coded.size() / 2);
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = uint32_t(coded[i * 2]) | uint32_t(coded[i * 2 + 1]) << 16;
    // The decode command for unsigned 15-bit output with bit 15 clear. The low 16 bits hold the
    // number of parameter words, so the stream must stay below 65536 words.
    mdec_write(0x1F801820, 0x38000000u | uint32_t(params.size()));
    EXPECT_EQ(mdec_dma_write_words(params.data(), uint32_t(params.size())), params.size());
    // Two 15-bit pixels fit in one word, hence half as many words as pixels.
    std::vector<uint32_t> out(size_t(img.width) * img.height / 2);
    ASSERT_EQ(mdec_dma_read_words(out.data(), uint32_t(out.size())), out.size());
    const std::vector<uint16_t> expected = reference_decoder(t).decode15(coded);
    ASSERT_EQ(expected.size(), out.size() * 2);
    size_t differ = 0;
    // The low half of a word is the earlier pixel. Counting the words that differ gives one
    // failure with a total, instead of one message for each pixel.
    for (size_t i = 0; i < out.size(); ++i)
        differ += uint16_t(out[i]) != expected[i * 2] || uint16_t(out[i] >> 16) != expected[i * 2 + 1];
    EXPECT_EQ(differ, 0u);
}

// Reads the movie as the game does: the header from the first sector, then the chunks by sector
// number and the frames by their offset within a chunk.
TEST(DemoMovie, StreamsInChunksTheGameCanBuffer)
{
    const std::vector<uint8_t> movie = assets::make_intro_movie();
    ASSERT_GE(movie.size(), size_t(FMT_MOVIE_SECTOR));
    // The header is used in place as a struct, so it is copied into 32-bit words to be sure of its
    // alignment. One sector is enough to open the movie.
    std::vector<uint32_t> header(FMT_MOVIE_SECTOR / 4);
    std::memcpy(header.data(), movie.data(), FMT_MOVIE_SECTOR);
    const FmtMovieHeader *h = nullptr;
    ASSERT_EQ(fmt_movie_open(header.data(), FMT_MOVIE_SECTOR, &h), 0);
    EXPECT_EQ(h->frame_count, assets::k_intro_frames);
    EXPECT_EQ(movie.size() % FMT_MOVIE_SECTOR, 0u);
    const FmtMovieChunk &last = h->chunks[h->chunk_count - 1];
    // The last chunk must end where the file ends, so no sectors are missing and none trail
    // behind.
    EXPECT_EQ(movie.size() / FMT_MOVIE_SECTOR, size_t(last.first_sector + last.sector_count));
    // Every frame decodes to a whole picture close to the one drawn.
    const mdec_reference::Decoder d = reference_decoder(mdec_demo_tables());
    for (uint16_t c = 0; c < h->chunk_count; ++c) {
        const FmtMovieChunk &k = h->chunks[c];
        for (uint16_t f = k.first_frame; f < k.first_frame + k.frame_count; ++f) {
            // A frame's offset counts from the start of its chunk, while first_sector counts from
            // the start of the file, where the header takes sector 0.
            const size_t at = size_t(k.first_sector) * FMT_MOVIE_SECTOR + h->frames[f].offset;
            // The frame table counts 32-bit words. The decoder takes 16-bit halves, twice as many,
            // and the copy below doubles again to get bytes.
            std::vector<uint16_t> coded(h->frames[f].words * 2);
            std::memcpy(coded.data(), movie.data() + at, coded.size() * 2);
            const std::vector<uint16_t> mbs = d.decode15(coded);
            ASSERT_EQ(mbs.size(), size_t(h->width) * h->height) << "frame " << f;
            // The size of every frame is checked, but the picture is compared only for frames 0,
            // 7, 14 and so on.
            if (f % 7 == 0) {
                EXPECT_GE(psnr(assets::make_intro_frame(f, h->frame_count), to_frame(mbs, h->width, h->height)), 26.0)
                    << "frame " << f;
            }
        }
    }
    // At double speed the drive reads about 150 sectors a second; the movie needs far fewer.
    const double seconds = double(h->frame_count) * h->vblanks_per_frame / 60.0;
    EXPECT_LT((movie.size() / FMT_MOVIE_SECTOR) / seconds, 100.0);
}

TEST(DemoSounds, BankSamplesDecodeAndLoopAsMarked)
{
    std::vector<uint8_t> bank = assets::make_sound_bank();
    // Rounded up to whole words so that a size that is not a multiple of 4 still fits. The size
    // passed to fmt_bank_open stays the true byte count.
    std::vector<uint32_t> aligned((bank.size() + 3) / 4);
    std::memcpy(aligned.data(), bank.data(), bank.size());
    const FmtBankHeader *h = nullptr;
    const FmtSample *s = nullptr;
    ASSERT_EQ(fmt_bank_open(aligned.data(), uint32_t(bank.size()), &h, &s), 0);
    ASSERT_EQ(h->count, uint32_t(VD_SFX_COUNT));
    // The bank must end before the reverb work area in sound memory, which would otherwise
    // overwrite the last samples.
    EXPECT_LE(VD_SPU_BANK_BASE + h->data_size, VD_SPU_REVERB_BASE);
    const bool loops[VD_SFX_COUNT] = {true, false, true, false};
    for (int i = 0; i < VD_SFX_COUNT; ++i) {
        const uint8_t *blocks = bank.data() + h->data_offset + s[i].offset;
        EXPECT_EQ((s[i].flags & FMT_SAMPLE_LOOP) != 0, loops[i]) << i;
        // A pitch of 0x1000 plays at the SPU's 44100 Hz, so 0x0800 is half of that.
        EXPECT_EQ(s[i].pitch, 0x0800) << "22050 Hz samples";
        // The last block ends the sample, and repeats it when it loops; the first marks the loop start.
        const uint8_t end_flags = blocks[s[i].size - 16 + 1];
        // Bit 0 marks the end, bit 1 sends the voice back to the loop point, and bit 2 marks that
        // point. The hardware follows these bits and not the bank's table, so the two have to
        // agree.
        EXPECT_TRUE(end_flags & 1) << i;
        EXPECT_EQ((end_flags & 2) != 0, loops[i]) << i;
        if (loops[i]) {
            EXPECT_TRUE(blocks[1] & 4) << i;
        }
        const std::vector<int16_t> pcm = adpcm_decode_spu(blocks, s[i].size);
        double energy = 0;
        for (int16_t v : pcm)
            energy += double(v) * v;
        // The root mean square level, against a full scale of 32767. A silent or nearly silent
        // sample would pass the checks on flags but fail here.
        EXPECT_GT(std::sqrt(energy / double(pcm.size())), 1000.0) << "sample " << i << " is audible";
    }
}

// Walks the stream sector by sector, checks the subheaders the drive filters on, and decodes the
// race channel alone to compare it with the music it was made from.
TEST(DemoMusic, XaChannelsInterleaveAndDecodeToTheMusic)
{
    const std::vector<uint8_t> xa = assets::make_music_xa();
    ASSERT_EQ(xa.size() % ADPCM_XA_FORM2_SECTOR, 0u);
    const size_t sectors = xa.size() / ADPCM_XA_FORM2_SECTOR;
    ASSERT_EQ(sectors % VD_XA_CHANNELS, 0u);
    // ADPCM predicts each sample from the ones before it, so the history has to carry over from
    // one sector of the channel to the next. Resetting it in the loop, or decoding another channel
    // with it, would distort the result.
    AdpcmHistory left, right;
    std::vector<int16_t> decoded;
    size_t eof_on_race = 0;
    for (size_t i = 0; i < sectors; ++i) {
        const uint8_t *sub = &xa[i * ADPCM_XA_FORM2_SECTOR];
        ASSERT_EQ(sub[0], VD_XA_FILE);
        // Channels take turns by sector: sector i belongs to channel i % VD_XA_CHANNELS. The drive
        // drops the channels not asked for, so this spacing sets the pace at which a channel's
        // data arrives.
        ASSERT_EQ(sub[1], i % VD_XA_CHANNELS) << "sector " << i;
        ASSERT_EQ(sub[2] & 0x64, 0x64) << "real-time audio in form 2";
        ASSERT_EQ(sub[3], 0x01) << "stereo at 37.8 kHz";
        ASSERT_EQ(std::memcmp(sub, sub + 4, 4), 0) << "the subheader's copy";
        if (sub[1] == VD_XA_RACE_CHANNEL) {
            eof_on_race += (sub[2] & 0x80) != 0;
            adpcm_decode_xa_sector(sub, ADPCM_XA_SECTOR_FORM2, true, &left, &right, &decoded);
        }
    }
    EXPECT_EQ(eof_on_race, 1u) << "only the channel's last sector ends it";
    // The last round of sectors begins VD_XA_CHANNELS before the end. This is its first sector,
    // channel 0, and byte 2 holds the flag for the end of the file.
    EXPECT_TRUE(xa[(sectors - VD_XA_CHANNELS) * ADPCM_XA_FORM2_SECTOR + 2] & 0x80);
    const std::vector<int16_t> music = assets::synth_race_music(37800);
    // The last sector is filled up to its full length, so the decoded sound may run longer than
    // the music. It must not be shorter, as the loop below indexes both by the music's length.
    ASSERT_GE(decoded.size(), music.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < music.size(); ++i) {
        signal += double(music[i]) * music[i];
        noise += double(music[i] - decoded[i]) * (music[i] - decoded[i]);
    }
    // 20 dB means that the signal carries over 100 times the energy of the error.
    EXPECT_GT(10 * std::log10(signal / noise), 20.0);
}

TEST(DemoTitleTrack, IsCdQualityStereo)
{
    const std::vector<uint8_t> wav = assets::make_title_wav();
    // Makes sure there is sound after the 44-byte header, and that the fixed offsets read below
    // lie inside the file.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(wav[22], 2);                                  // channels
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 44100); // rate
    EXPECT_EQ(wav[34], 16);                                 // bits
    // A second is 44100 frames of two 16-bit channels, 4 bytes each. The division drops the
    // remainder, so a track of 20.9 seconds still counts as 20.
    const size_t seconds = (wav.size() - 44) / (44100 * 4);
    EXPECT_GE(seconds, 8u);
    EXPECT_LE(seconds, 20u);
}

TEST(DemoTextures, SitBesideTheFrameBuffersWithTheirTables)
{
    const std::vector<uint8_t> file = assets::make_textures();
    std::vector<uint32_t> aligned((file.size() + 3) / 4);
    std::memcpy(aligned.data(), file.data(), file.size());
    const FmtVramRect *r = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(fmt_vram_open(aligned.data(), uint32_t(file.size()), &r, &n), 0);
    // The checks below pick rectangles by index, so the number is asserted first. Adding an image
    // or a table to the file shifts those indices.
    ASSERT_EQ(n, 12u);
    // Rectangles reach up to but not including x + w and y + h, so neighbours that only touch do
    // not overlap: one that ends at x = 320 and one that starts there pass.
    auto overlaps = [](int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
        return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
    };
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_FALSE(overlaps(r[i].x, r[i].y, r[i].w, r[i].h, 0, VD_BUFFER0_Y, VD_SCREEN_W, VD_SCREEN_H)) << i;
        EXPECT_FALSE(overlaps(r[i].x, r[i].y, r[i].w, r[i].h, 0, VD_BUFFER1_Y, VD_SCREEN_W, VD_SCREEN_H)) << i;
        // Comparing only with earlier rectangles tests each pair once and never a rectangle with
        // itself.
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_FALSE(overlaps(r[i].x, r[i].y, r[i].w, r[i].h, r[j].x, r[j].y, r[j].w, r[j].h)) << i << " " << j;
    }
    // Colour tables where the primitives say they are.
    EXPECT_EQ(r[1].x, VD_CLUT_FONT_X);
    EXPECT_EQ(r[1].y, VD_CLUT_FONT_Y);
    EXPECT_EQ(r[5].y, VD_CLUT_TEX_Y);
    EXPECT_EQ(r[5].w, 256);
    // Texture images never use the transparent colour 0x0000 in their tables (they are opaque).
    for (uint32_t i = 5; i < n; i += 2) {
        const uint16_t *clut = reinterpret_cast<const uint16_t *>(file.data() + r[i].offset);
        for (int c = 0; c < 256; ++c)
            ASSERT_NE(clut[c], 0) << "table " << i << " colour " << c;
    }
    // The font's 'A' lights its cell; a space does not.
    const assets::IndexedImage font = assets::make_font_image();
    auto lit = [&](char ch) {
        int count = 0;
        // Cells are 8x8 pixels, 16 to a row, starting with the space (code 32). 'A' is 65, so 33
        // cells on: column 1 of row 2, with its corner at (8, 16).
        const int cx = ((ch - 32) % 16) * 8, cy = ((ch - 32) / 16) * 8;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                count += font.index[size_t(cy + y) * font.width + cx + x] == 1;
        return count;
    };
    EXPECT_GT(lit('A'), 10);
    EXPECT_EQ(lit(' '), 0);
    EXPECT_EQ(lit('a'), lit('A')) << "small letters are drawn as capitals";
}

TEST(DemoModels, TheTrackModelIsTheCircuitThePhysicsUses)
{
    fx_init();
    auto track = std::make_unique<Track>();
    track_build(track.get());
    std::vector<uint8_t> file = assets::make_track_model();
    std::vector<uint32_t> aligned((file.size() + 3) / 4);
    std::memcpy(aligned.data(), file.data(), file.size());
    FmtModel m{};
    ASSERT_EQ(fmt_model_open(aligned.data(), uint32_t(file.size()), &m), 0);
    for (int32_t i = 0; i < track->count; ++i) {
        // The road's edges are the segment's own points at the road's half width.
        int32_t lx, lz, rx, rz;
        track_point(track.get(), i, -TRACK_ROAD_HALF, &lx, &lz);
        track_point(track.get(), i, TRACK_ROAD_HALF, &rx, &rz);
        // A segment has six vertices across the road, of which numbers 2 and 3 are the left and
        // right edges of the road. For segment 10 those are vertices 62 and 63.
        const FmtVertex &a = m.vertices[i * 6 + 2], &b = m.vertices[i * 6 + 3];
        ASSERT_EQ(a.x, lx);
        ASSERT_EQ(a.z, lz);
        ASSERT_EQ(b.x, rx);
        ASSERT_EQ(b.z, rz);
    }
    // The groups cover the faces in order, each face once, and every corner lies within its group's
    // sphere. The road with its kerbs is one group a segment; each verge is a group of its own, small
    // enough to lie wholly beside the picture.
    uint32_t next = 0, roads = 0, verges = 0;
    for (uint16_t g = 0; g < m.header->group_count; ++g) {
        const FmtGroup &grp = m.groups[g];
        // Each group has to start where the one before it ended. Together with the final
        // comparison against face_count, this rules out gaps, overlaps and faces left over.
        ASSERT_EQ(grp.first_face, next) << "group " << g;
        ASSERT_GT(grp.face_count, 0) << "group " << g;
        next += grp.face_count;
        bool grass = false, road = false;
        // next has already moved past this group, so it is the end of the group's faces here.
        for (uint16_t f = grp.first_face; f < next; ++f) {
            // The colour table tells the ground apart: the first texture row belongs to the road
            // and the row after it to the grass.
            grass |= m.faces[f].clut == VD_CLUT_ID(VD_CLUT_TEX_X, VD_CLUT_TEX_Y + 1);
            road |= m.faces[f].clut == VD_CLUT_ID(VD_CLUT_TEX_X, VD_CLUT_TEX_Y);
            for (int c = 0; c < 4; ++c) {
                const FmtVertex &v = m.vertices[m.faces[f].v[c]];
                EXPECT_LE(std::hypot(v.x - grp.cx, v.y - grp.cy, v.z - grp.cz), grp.radius) << "group " << g;
            }
        }
        if (grass) {
            ++verges;
            EXPECT_EQ(grp.face_count, 1) << "group " << g;
            EXPECT_LT(grp.radius, 800) << "group " << g;  // a whole cross-section needs over 2,000
        }
        // Adds one for a group that holds at least one road face, however many it has.
        roads += road;
    }
    EXPECT_EQ(next, m.header->face_count);
    EXPECT_EQ(roads, uint32_t(track->count));
    EXPECT_EQ(verges, 2u * uint32_t(track->count));
    // Every one-sided face is ground facing up: in these axes (x right, y down, z away) the corners'
    // cross product (v1 - v0) x (v2 - v0) points down, against the upward normal.
    for (uint16_t i = 0; i < m.header->face_count; ++i) {
        const FmtFace &f = m.faces[i];
        if (f.kind & FMT_FACE_DOUBLE)
            continue;
        const FmtVertex &p0 = m.vertices[f.v[0]], &p1 = m.vertices[f.v[1]], &p2 = m.vertices[f.v[2]];
        // The y part of the cross product, where y points down. With v0 at the origin, v1 100
        // ahead (z) and v2 100 to the right (x), it is 100 * 100 - 0 = 10000, which is positive.
        // The factors are widened first because a product of two coordinate differences can exceed
        // 32 bits.
        const int64_t down = int64_t(p1.z - p0.z) * (p2.x - p0.x) - int64_t(p1.x - p0.x) * (p2.z - p0.z);
        ASSERT_GT(down, 0) << "face " << i;
    }
    // Trees stand clear of the road wherever the circuit runs.
    int trees = 0;
    for (uint16_t i = 0; i < m.header->face_count; ++i) {
        const FmtFace &f = m.faces[i];
        if (!(f.kind & FMT_FACE_DOUBLE))
            continue;
        ++trees;
        // Only corners 2 and 3 of the double-sided face are tested against the road.
        for (int c = 2; c < 4; ++c) {
            const FmtVertex &v = m.vertices[f.v[c]];
            TrackPos p;
            // Model units become the 24.8 fixed point of the game by the factor 256. The -1 asks
            // for a search of the whole circuit, so a tree beside one stretch is also caught
            // standing on another.
            track_locate(track.get(), v.x * 256, v.z * 256, -1, &p);
            EXPECT_GE(std::abs(p.lateral >> 8), TRACK_KERB_HALF) << "tree face " << i;
        }
    }
    // Without a minimum, a model with no trees would pass the loop above untested.
    EXPECT_GT(trees, 40);
    const FmtFace &road = m.faces[m.groups[0].first_face + 1];
    EXPECT_EQ(road.tpage, VD_TPAGE_ATTR(VD_TPAGE_TEX_X, 1));
    EXPECT_EQ(road.clut, VD_CLUT_ID(VD_CLUT_TEX_X, VD_CLUT_TEX_Y));
}

TEST(DemoModels, TheCarIsLitWithUnitNormals)
{
    std::vector<uint8_t> file = assets::make_car_model();
    std::vector<uint32_t> aligned((file.size() + 3) / 4);
    std::memcpy(aligned.data(), file.data(), file.size());
    FmtModel m{};
    ASSERT_EQ(fmt_model_open(aligned.data(), uint32_t(file.size()), &m), 0);
    // After the shadow, the boxes come six faces each; every normal points out of its box.
    int lit = 0;
    // Face 0 is the shadow, so box n starts at face 1 + 6n: the second box covers faces 7 to 12.
    for (uint16_t box = 0; 1 + box * 6 < m.header->face_count; ++box) {
        double centre[3] = {};
        for (int k = 0; k < 6; ++k)
            for (int c = 0; c < 4; ++c) {
                const FmtVertex &v = m.vertices[m.faces[1 + box * 6 + k].v[c]];
                // Six faces of four corners give 24 readings, in which each of a box's eight
                // corners appears three times. Their average is therefore the centre of the box.
                centre[0] += v.x / 24.0, centre[1] += v.y / 24.0, centre[2] += v.z / 24.0;
            }
        for (int k = 0; k < 6; ++k) {
            const FmtFace &f = m.faces[1 + box * 6 + k];
            ASSERT_TRUE(f.kind & FMT_FACE_LIT);
            ++lit;
            const FmtVertex &n = m.normals[f.normal];
            // 4096 stands for 1.0. The tolerance of 3 covers rounding the three components to
            // integers.
            EXPECT_NEAR(std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z), 4096, 3);
            double out = 0;
            for (int c = 0; c < 4; ++c) {
                const FmtVertex &v = m.vertices[f.v[c]];
                // Sums the dot products of the normal with the lines from the centre to the face's
                // corners. The total is positive when the normal points away from the centre.
                out += (v.x - centre[0]) * n.x + (v.y - centre[1]) * n.y + (v.z - centre[2]) * n.z;
            }
            EXPECT_GT(out, 0) << "box " << box << " face " << k;
            // Front faces wind clockwise on screen (x right, y down): in these axes the corners' cross
            // product (v1 - v0) x (v2 - v0) points against the outward normal.
            const FmtVertex &a = m.vertices[f.v[0]], &b = m.vertices[f.v[1]], &c = m.vertices[f.v[2]];
            const double e1[3] = {double(b.x - a.x), double(b.y - a.y), double(b.z - a.z)};
            const double e2[3] = {double(c.x - a.x), double(c.y - a.y), double(c.z - a.z)};
            const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
            EXPECT_LT(cross[0] * n.x + cross[1] * n.y + cross[2] * n.z, 0) << "winding of box " << box << " face " << k;
        }
    }
    EXPECT_EQ(lit, 6 * 7) << "body, cabin, wing and four wheels";
    EXPECT_TRUE(m.faces[0].kind & FMT_FACE_SEMI) << "the shadow";
}

TEST(DemoAssets, TheSameBuildWritesTheSameBytes)
{
    EXPECT_EQ(assets::make_textures(), assets::make_textures());
    EXPECT_EQ(assets::make_track_model(), assets::make_track_model());
    EXPECT_EQ(assets::make_car_model(), assets::make_car_model());
    EXPECT_EQ(assets::make_sound_bank(), assets::make_sound_bank());
    // The name of the program is placed between the device and the version suffix, and each line
    // ends in CR LF.
    EXPECT_EQ(assets::make_system_cnf("VDRIFT.EXE"), "BOOT = cdrom:\\VDRIFT.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
}

} // namespace
