// tools/adpcm_encode/adpcm_codec.h — 4-bit ADPCM encoding for the SPU's sample blocks and for XA-ADPCM
// audio sectors, with the matching decoders. Host-side: used by the encoder tool, the disc builder and tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Decoder history of one channel: the newest and the second newest decoded sample.
struct AdpcmHistory {
    int32_t h1 = 0;
    int32_t h2 = 0;
};

// Encodes 28 samples with the best filter (0..max_filter) and shift (0..12); writes the 28 nibbles (-8..7)
// and returns the header byte (filter << 4 | shift). Updates the history as the decoder will.
uint8_t adpcm_encode_unit(const int16_t samples[28], int max_filter, AdpcmHistory *history, int8_t nibbles[28]);

// Decodes 28 nibbles with a header byte (shift limited to 12, filters above max_filter silent).
void adpcm_decode_unit(uint8_t header, const int8_t nibbles[28], int max_filter, AdpcmHistory *history,
                       int16_t out[28]);

// ---- SPU sample blocks (16 bytes: header, flags, 14 bytes of nibbles) ----
struct AdpcmSpuOptions {
    bool loop = false;         // the sample repeats
    size_t loop_start = 0;     // sample index the loop restarts at (rounded down to a block)
};

// Encodes mono samples into whole blocks; the last block carries the loop-end flag (with repeat when
// looping) and the loop-start block the loop-start flag. An empty input gives one silent end block.
std::vector<uint8_t> adpcm_encode_spu(const int16_t *samples, size_t count, const AdpcmSpuOptions &options);
// Decodes blocks back into samples (28 per block) without following loops.
std::vector<int16_t> adpcm_decode_spu(const uint8_t *blocks, size_t bytes);

// ---- XA-ADPCM audio sectors ----
enum AdpcmXaSectorFormat {
    ADPCM_XA_SECTOR_RAW = 0,    // 2352 bytes: sync, header, subheader, data, EDC
    ADPCM_XA_SECTOR_FORM2 = 1,  // 2336 bytes: subheader, data, EDC
};

struct AdpcmXaOptions {
    int rate = 37800;     // 37800 or 18900
    bool stereo = true;
    uint8_t file = 1;
    uint8_t channel = 0;
    uint32_t first_lba = 0;  // for the sector headers' minute:second:frame
    AdpcmXaSectorFormat format = ADPCM_XA_SECTOR_RAW;
    bool end_of_file = true;  // mark the last sector's submode with end-of-file
};

constexpr size_t ADPCM_XA_RAW_SECTOR = 2352;
constexpr size_t ADPCM_XA_FORM2_SECTOR = 2336;

// Frames (stereo) or samples (mono) one sector holds: 2016 or 4032.
size_t adpcm_xa_frames_per_sector(bool stereo);

// Encodes interleaved samples at options.rate (frames of 2 samples when stereo) into sectors; the last
// sector is padded with silence. Returns false with a message for bad options.
bool adpcm_encode_xa(const int16_t *samples, size_t frames, const AdpcmXaOptions &options,
                     std::vector<uint8_t> *sectors, char *error, size_t error_size);

// Decodes the 18 sound groups of one sector (raw or form 2 layout as given) into interleaved samples
// (stereo: 2016 frames, mono: 4032 samples); histories carry across calls.
void adpcm_decode_xa_sector(const uint8_t *sector, AdpcmXaSectorFormat format, bool stereo, AdpcmHistory *left,
                            AdpcmHistory *right, std::vector<int16_t> *out);

// The CD-ROM error detection code (CRC-32, polynomial x^32+x^31+x^16+x^15+x^4+x^3+x+1, reflected).
uint32_t adpcm_cd_edc(const uint8_t *data, size_t length);

// ---- Host helpers ----
struct PcmSound {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Reads a 16-bit PCM WAV file; false with a message when it cannot.
bool pcm_read_wav(const char *path, PcmSound *sound, char *error, size_t error_size);
// Writes a 16-bit PCM WAV file.
bool pcm_write_wav(const char *path, const PcmSound &sound, char *error, size_t error_size);
// Linear resampling of interleaved samples to another rate.
std::vector<int16_t> pcm_resample_linear(const std::vector<int16_t> &samples, int channels, int from_rate,
                                         int to_rate);
