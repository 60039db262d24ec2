// tools/adpcm_encode/adpcm_encode.cpp — command-line ADPCM encoder: WAV or raw PCM in, SPU sample blocks or
// XA-ADPCM audio sectors out.
#include "tools/adpcm_encode/adpcm_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Adjacent literals are joined into one string, which main prints to stdout for --help. The
// defaults and ranges quoted here are typed by hand, not derived from main's variables and
// number() calls, so a change to an option has to be made in both places.
const char k_usage[] =
    "usage: adpcm_encode [options] INPUT OUTPUT\n"
    "\n"
    "Encodes 16-bit PCM into the console's 4-bit ADPCM.\n"
    "\n"
    "INPUT is a 16-bit PCM WAV file (mono or stereo), or raw little-endian 16-bit PCM with --raw.\n"
    "OUTPUT receives the encoded data; it is replaced only when encoding succeeds.\n"
    "\n"
    "Options:\n"
    "  --format spu|xa     spu (default): SPU sample blocks of 16 bytes (28 samples each), for sound RAM;\n"
    "                      xa: XA-ADPCM audio sectors for a CD-ROM image\n"
    "  --raw               INPUT is raw PCM; give --rate and --channels\n"
    "  --rate HZ           rate of a raw INPUT\n"
    "  --channels N        channels of a raw INPUT (1 or 2)\n"
    "\n"
    "SPU format (mono; a stereo input is mixed down to mono):\n"
    "  --loop              the sample repeats: the last block loops back to the loop start\n"
    "  --loop-start N      sample index the loop starts at (rounded down to a 28-sample block; default 0)\n"
    "  The input's rate is kept; the pitch register that plays it at its own rate is printed\n"
    "  (rate * 4096 / 44100).\n"
    "\n"
    "XA format:\n"
    "  --xa-rate HZ        37800 (default) or 18900; the input is resampled when its rate differs\n"
    "  --mono | --stereo   sector coding (default: from the input's channel count)\n"
    "  --file N            subheader file number (default 1)\n"
    "  --channel N         subheader channel number, 0-31 (default 0)\n"
    "  --lba N             LBA of the first sector, for the sector headers (default 0)\n"
    "  --sector raw|form2  raw (default): 2352-byte sectors with sync, header, subheader and EDC;\n"
    "                      form2: 2336-byte sectors (subheader, audio data, EDC), as a disc builder\n"
    "                      places them after its own sync and header\n"
    "  --no-eof            do not mark the last sector with end-of-file\n"
    "  Stereo sectors hold 2016 frames and mono sectors 4032 samples; the last sector is padded with\n"
    "  silence.\n"
    "\n"
    "  -h, --help          this text\n"
    "\n"
    "Exit status: 0 on success, 1 on bad input or options, 2 when OUTPUT cannot be written.\n";

// Accepts a whole string as one number within min..max and leaves *out unchanged on failure. Base
// 0 lets strtol pick the radix from the prefix, so "16" and "0x10" both give 16, while "010" is
// octal and gives 8.
bool parse_number(const char *text, long min, long max, long *out)
{
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but never clears it, so an old value would make a good number
    // look bad.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0);
    // A non-zero *end means characters were left over: "12a" stops at the 'a', and "abc" stops at
    // its first character, so both are rejected.
    if (errno || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Returns the exit status for bad input or options, so main can report and leave in one statement:
// return fail(...).
int fail(const char *message)
{
    std::fprintf(stderr, "adpcm_encode: %s\n", message);
    return 1;
}

// Fills sound->samples with interleaved samples. The caller must set sound->channels to 1 or 2
// first, because it is the divisor for the frame count; the rate is not touched here. On failure
// the message goes into error and the samples stay as they were.
bool read_raw(const char *path, PcmSound *sound, char *error, size_t error_size)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(error, error_size, "cannot open \"%s\"", path);
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    std::vector<uint8_t> bytes;
    // Reading in chunks until fread returns 0 avoids asking for the file size beforehand.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    const size_t frame_bytes = size_t(sound->channels) * 2;
    // Dividing before multiplying keeps whole frames only. With stereo input of 10 bytes, a frame
    // is 4 bytes, so 10 / 4 = 2 frames, or 4 samples, and the last 2 bytes are dropped.
    const size_t count = bytes.size() / frame_bytes * size_t(sound->channels);
    sound->samples.resize(count);
    // The low byte comes first whatever the host's byte order: 34 12 becomes 0x1234, and FF FF
    // becomes 65535, which the int16_t cast turns into -1.
    for (size_t i = 0; i < count; ++i)
        sound->samples[i] = int16_t(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
    return true;
}

// Writes through a temporary file so that a failed write leaves an existing OUTPUT untouched.
bool write_output(const char *path, const std::vector<uint8_t> &data)
{
    // The temporary name only adds a suffix to the path, so both files share a directory and the
    // rename does not have to cross file systems.
    const std::string temp = std::string(path) + ".tmp";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose flushes what stdio still buffers, so a full disk may show up only here. It runs even
    // when the write failed, and before the rename, so the handle is released on every path.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

// Works in stages: parse the options, check them, load the sound, encode it into memory, then
// write it. OUTPUT is not touched before the last stage, so a failure in an earlier one leaves an
// existing file as it was.
int main(int argc, char **argv)
{
    std::string format = "spu", sector = "raw";
    bool raw = false, loop = false, no_eof = false;
    // -1 means neither --mono nor --stereo was given, and the sector coding then follows the
    // input's channel count. If both are given, the later one wins.
    int force_stereo = -1;
    // Zero in rate and channels means "not given"; their options accept values from 1 up, so a
    // user cannot enter it.
    long rate = 0, channels = 0, loop_start = 0, xa_rate = 37800, file = 1, channel = 0, lba = 0;
    const char *paths[2] = {nullptr, nullptr};
    int path_count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and advances the loop's i past it, so it must be called once per
        // option. The argument is taken as it stands, even when it begins with a dash: "--format
        // --raw" makes "--raw" the format, which the check after the loop rejects.
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "adpcm_encode: %s needs a value\n", name);
                std::exit(1);
            }
            return argv[++i];
        };
        // Ends the process on a bad number, so the option branches below need no error handling of
        // their own.
        auto number = [&](const char *name, long min, long max, long *out) {
            if (!parse_number(value(name), min, max, out)) {
                std::fprintf(stderr, "adpcm_encode: %s must be a number from %ld to %ld\n", name, min, max);
                std::exit(1);
            }
        };
        if (a == "-h" || a == "--help") {
            std::fputs(k_usage, stdout);
            return 0;
        } else if (a == "--format") {
            format = value("--format");
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--rate") {
            number("--rate", 1, 1000000, &rate);
        } else if (a == "--channels") {
            number("--channels", 1, 2, &channels);
        } else if (a == "--loop") {
            loop = true;
        } else if (a == "--loop-start") {
            number("--loop-start", 0, 0x7FFFFFFF, &loop_start);
        } else if (a == "--xa-rate") {
            number("--xa-rate", 1, 1000000, &xa_rate);
        } else if (a == "--mono") {
            force_stereo = 0;
        } else if (a == "--stereo") {
            force_stereo = 1;
        } else if (a == "--file") {
            number("--file", 0, 255, &file);
        } else if (a == "--channel") {
            number("--channel", 0, 31, &channel);
        } else if (a == "--lba") {
            number("--lba", 0, 449999, &lba);
        } else if (a == "--sector") {
            sector = value("--sector");
        } else if (a == "--no-eof") {
            no_eof = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "adpcm_encode: unknown option %s (see --help)\n", a.c_str());
            return 1;
        } else if (path_count < 2) {
            paths[path_count++] = argv[i];
        } else {
            return fail("too many arguments (see --help)");
        }
    }
    if (path_count != 2)
        return fail("needs INPUT and OUTPUT (see --help)");
    // These checks run whatever the format, so a bad --xa-rate is refused even for SPU output.
    if (format != "spu" && format != "xa")
        return fail("--format must be spu or xa");
    if (sector != "raw" && sector != "form2")
        return fail("--sector must be raw or form2");
    if (xa_rate != 37800 && xa_rate != 18900)
        return fail("--xa-rate must be 37800 or 18900");

    char error[256] = {};
    PcmSound sound;
    if (raw) {
        if (!rate || !channels)
            return fail("--raw needs --rate and --channels");
        sound.rate = int(rate);
        sound.channels = int(channels);
        if (!read_raw(paths[0], &sound, error, sizeof error))
            return fail(error);
    } else if (!pcm_read_wav(paths[0], &sound, error, sizeof error)) {
        std::fprintf(stderr, "adpcm_encode: %s: %s\n", paths[0], error);
        return 1;
    }

    std::vector<uint8_t> out;
    if (format == "spu") {
        std::vector<int16_t> mono;
        if (sound.channels == 2) {
            // The sum is formed in 32 bits because two samples can exceed 16: 30000 + 20000 =
            // 50000, halved to 25000. The average of two 16-bit values always fits back into 16
            // bits.
            for (size_t i = 0; i + 1 < sound.samples.size(); i += 2)
                mono.push_back(int16_t((int32_t(sound.samples[i]) + sound.samples[i + 1]) / 2));
        } else {
            mono = sound.samples;
        }
        AdpcmSpuOptions options;
        options.loop = loop;
        options.loop_start = size_t(loop_start);
        out = adpcm_encode_spu(mono.data(), mono.size(), options);
        // Adding 22050, half the divisor, rounds the pitch to the nearest step: 37800 Hz gives
        // 3510.86 and so 3511, printed as 0x0DB7. The product needs 64 bits, since 1000000 * 4096
        // exceeds a 32-bit int. Pitches above 0x3FFF are capped, which starts at about 176400 Hz,
        // where the result would be 16384.
        std::printf("adpcm_encode: %zu samples -> %zu blocks (%zu bytes); pitch 0x%04lX plays it at %d Hz\n",
                    mono.size(), out.size() / 16, out.size(),
                    std::min(0x3FFFL, long((int64_t(sound.rate) * 4096 + 22050) / 44100)), sound.rate);
    } else {
        AdpcmXaOptions options;
        options.rate = int(xa_rate);
        options.stereo = force_stereo < 0 ? sound.channels == 2 : force_stereo == 1;
        options.file = uint8_t(file);
        options.channel = uint8_t(channel);
        options.first_lba = uint32_t(lba);
        options.format = sector == "raw" ? ADPCM_XA_SECTOR_RAW : ADPCM_XA_SECTOR_FORM2;
        options.end_of_file = !no_eof;
        std::vector<int16_t> samples = sound.samples;
        const int want_channels = options.stereo ? 2 : 1;
        // Channels are converted before resampling, so the resampler and the frame count below
        // both work with the final layout. A stereo pair is averaged into one sample; a mono
        // sample is written twice, as left and right.
        if (sound.channels != want_channels) {
            std::vector<int16_t> converted;
            if (want_channels == 1) {
                for (size_t i = 0; i + 1 < samples.size(); i += 2)
                    converted.push_back(int16_t((int32_t(samples[i]) + samples[i + 1]) / 2));
            } else {
                for (int16_t s : samples) {
                    converted.push_back(s);
                    converted.push_back(s);
                }
            }
            samples.swap(converted);
        }
        samples = pcm_resample_linear(samples, want_channels, sound.rate, options.rate);
        // The encoder takes frames, not samples: 4032 interleaved stereo samples are 2016 frames.
        const size_t frames = samples.size() / size_t(want_channels);
        if (!adpcm_encode_xa(samples.data(), frames, options, &out, error, sizeof error))
            return fail(error);
        const size_t sector_bytes = options.format == ADPCM_XA_SECTOR_RAW ? ADPCM_XA_RAW_SECTOR : ADPCM_XA_FORM2_SECTOR;
        std::printf("adpcm_encode: %zu frames at %d Hz %s -> %zu sectors of %zu bytes\n", frames, options.rate,
                    options.stereo ? "stereo" : "mono", out.size() / sector_bytes, sector_bytes);
    }
    if (!write_output(paths[1], out)) {
        std::fprintf(stderr, "adpcm_encode: cannot write \"%s\": %s\n", paths[1], std::strerror(errno));
        return 2;
    }
    return 0;
}
