// Sound processor, audio output, movie decoder and movie-skip commands through the server, over the fake
// SPU, decoder and host output.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debug/audio_trace.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// Builds on the server fixture the tests share and starts the audio trace afresh for each test.
// The trace is reached through free functions rather than an object of the test, and the exact tap
// and event totals expected below count from zero.
class MediaCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        audio_trace_init();
    }
};

// Makes a sound event whose frame follows its sequence number (seq 1 is frame 11), so a listing
// shows which events were kept. Except for the kind, the other fields are the same in each event.
SpuEvent spu_event(uint64_t seq, uint8_t kind) {
    // Positional values, so the order must match the members of SpuEvent. The word 0xBEEF00FF
    // carries both envelope halves: the reply splits it into adsr_lo 0x00FF and adsr_hi 0xBEEF.
    return SpuEvent{seq, (uint32_t)(10 + seq), kind, 3, 0x1000, 0x1230, 0xBEEF00FF, 0x3FFF, 0x0010};
}

}  // namespace

// Loads the fake with edge values, then reads them back as text. An expected string need only
// occur in the reply, so some rows hold a whole record and others a fragment. The rows run in
// order against one server, which lets the reset near the end empty the event list for the row
// after it.
TEST_F(MediaCommands, SoundProcessorRegistersVoicesRamAndEvents) {
    // Positional values in the order of SpuDebugInfo. The peak of 32768 is one more than an
    // int16_t can hold, as the magnitude of sample -32768 is, so it needs a wider type all the way
    // to the reply.
    g_fake.spu_info = SpuDebugInfo{0xC000, 0x9, -100, 200, 0, 0x7FFF, 12, 44100, 900, 32767, 32768, 7, 5, 1, 2};
    g_fake.spu_global.ctrl = 0xC000;
    // Bits 0 and 23, the first and last of the 24 voices, so the mask needs all six hex digits.
    g_fake.spu_global.kon = 0x800001;
    // The last 8-byte unit of the 512 KB sound RAM, which takes five hex digits.
    g_fake.spu_global.irq_addr = 0x7FFF8;
    g_fake.spu_global.capture_pos = 0x3FF;
    // The last voice, so its record also closes the list. The start 0x200 and loop 0x201 are
    // register units and come out times 8, as 0x01000 and 0x01008. The current and repeat
    // addresses are already in bytes and come out unscaled. The level 70000 does not fit 16 bits.
    g_fake.spu_voice[23] = SpuVoiceState{1, 0x3FFF, 0, 0x1000, 0x200, 0x00FF, 0x9F00, 0x201, 0x1008, 0x1010, 0x81,
                                         27, 0xABC, 0x7FFF, 2, -5, 70000};
    // Seq 0 gets kind 1, which prints as KEYON; seq 1 and 2 get kinds 6 and 7, which have no name
    // and print as "?".
    for (uint64_t seq = 0; seq < 3; ++seq) g_fake.spu_events.push_back(spu_event(seq, (uint8_t)(seq ? 5 + seq : 1)));
    // The RAM rows rely on the fake giving the low byte of the address as data. A length of 100 at
    // 0x7FFF8 is cut to the 8 bytes left before 0x80000, and a length of 0 is raised to 1 unless
    // the start is already at the end. An event count of 0 is likewise raised to 1, and a short
    // count keeps the newest events: 2 of 3 gives seq 1 and 2.
    check({
        {"spu_status", "",
         "\"ctrl\":\"0xC000\",\"active_mask\":\"0x000009\",\"main_l\":-100,\"main_r\":200,\"cd_l\":0,\"cd_r\":32767,"
         "\"key_on_count\":12,\"render_frames\":44100,\"nonzero_frames\":900,\"last_peak\":32767,\"peak\":32768,"},
        {"spu_status", "", "\"irq_addr\":\"0x7FFF8\",\"reverb_on\":0,\"reverb_mbase\":\"0x00000\",\"reverb_cur\":\"0x00000\","
                           "\"capture_pos\":\"0x3FF\""},
        {"spu_voices", "", "\"kon\":\"0x800001\""},
        // Start and repeat registers count 8-byte units.
        {"spu_voices", "",
         "{\"v\":23,\"active\":1,\"vol_l\":\"0x3FFF\",\"vol_r\":\"0x0000\",\"pitch\":\"0x1000\",\"start\":\"0x01000\","
         "\"loop\":\"0x01008\",\"adsr_lo\":\"0x00FF\",\"adsr_hi\":\"0x9F00\",\"cur_addr\":\"0x01008\","
         "\"repeat_addr\":\"0x01010\",\"flags\":\"0x81\",\"sample_idx\":27,\"phase\":\"0x0ABC\",\"env\":\"0x7FFF\","
         "\"env_phase\":2,\"vol_cur_l\":-5,\"vol_cur_r\":70000}]}\n"},
        {"spu_ram", R"(,"addr":"0x7FFF8","len":100)",
         "{\"id\":1,\"ok\":true,\"addr\":\"0x7FFF8\",\"len\":8,\"hex\":\"F8F9FAFBFCFDFEFF\"}\n"},
        {"spu_ram", "", "{\"id\":1,\"ok\":true,\"addr\":\"0x00000\",\"len\":16,\"hex\":\"000102030405060708090A0B0C0D0E0F\"}\n"},
        {"spu_ram", R"(,"addr":"0x80000","len":0)", "{\"id\":1,\"ok\":true,\"addr\":\"0x80000\",\"len\":0,\"hex\":\"\"}\n"},
        {"spu_ram", R"(,"addr":16,"len":0)", "{\"id\":1,\"ok\":true,\"addr\":\"0x00010\",\"len\":1,\"hex\":\"10\"}\n"},
        {"spu_events", R"(,"count":2)",
         "{\"id\":1,\"ok\":true,\"total\":3,\"count\":2,\"events\":[{\"seq\":1,\"frame\":11,\"kind\":\"?\",\"v\":3,"
         "\"pitch\":\"0x1000\",\"addr\":\"0x01230\",\"adsr_lo\":\"0x00FF\",\"adsr_hi\":\"0xBEEF\",\"vol_l\":\"0x3FFF\","
         "\"vol_r\":\"0x0010\"},{\"seq\":2,\"frame\":12,\"kind\":\"?\","},
        {"spu_events", R"(,"count":0)", "\"count\":1,\"events\":[{\"seq\":2,"},
        {"spu_events", "", "\"count\":3,\"events\":[{\"seq\":0,\"frame\":10,\"kind\":\"KEYON\","},
        {"spu_events_reset", "", "{\"id\":1,\"ok\":true}\n"},
        {"spu_events", "", "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n"},
    });
    // The reset reply holds nothing but ok, so the fake's counter shows that the command reached
    // the sound processor, and just once.
    EXPECT_EQ(g_fake.spu_event_resets, 1);
}

TEST_F(MediaCommands, AudioStatsNameTheTapsAndTheOutputMode) {
    // Two stereo frames, (0, -32768) and (300, 0). Each has one silent side yet counts as non-zero
    // and audible, and the peak is the magnitude 32768.
    const int16_t frames[4] = {0, -32768, 300, 0};
    // Tap 1 is reported as cd_in. The last argument counts frames, not samples: 2 for the four
    // values.
    audio_trace_pcm(1, frames, 2);
    // Changes the rate of the host tap alone; the other two still report 44100.
    audio_trace_set_tap_rate(2, 48000);
    // A row's optional function runs before its command is sent. The first row therefore sees the
    // untouched state, and the second sees what its function sets.
    check({
        // Before any render event the low-water mark reads 0.
        {"audio_stats", "",
         "{\"id\":1,\"ok\":true,\"taps\":[{\"name\":\"spu_out\",\"frames\":0,\"nonzero\":0,\"audible\":0,\"peak\":0,"
         "\"rate\":44100},{\"name\":\"cd_in\",\"frames\":2,\"nonzero\":2,\"audible\":2,\"peak\":32768,\"rate\":44100},"
         "{\"name\":\"host\",\"frames\":0,\"nonzero\":0,\"audible\":0,\"peak\":0,\"rate\":48000}],\"pump_calls\":0,"
         "\"pump_skips\":0,\"underruns\":0,\"queue_hiwater\":0,\"queue_lowater\":0,\"mutes\":0,\"unmutes\":0,"
         "\"events_total\":0,\"out\":{\"active\":0,\"mode\":\"bridge-pull\",\"host_rate\":0,\"fill_ms\":0.0,"
         "\"target_ms\":0.0,\"underruns\":0,\"overflow_drops\":0,\"correction\":0.00000}}\n"},
        {"audio_stats", "",
         "\"queue_hiwater\":4000,\"queue_lowater\":1200,\"mutes\":0,\"unmutes\":0,\"events_total\":2,\"out\":{\"active\":1,"
         "\"mode\":\"legacy-push\",\"host_rate\":48000,\"fill_ms\":12.3,\"target_ms\":40.0,\"underruns\":3,"
         "\"overflow_drops\":4,\"correction\":-0.00012}}\n",
         [] {
             // The first level has to replace the 0 reported for an empty trace. If that 0 took
             // part in the minimum, the low-water mark would stay at 0 instead of ending at 1200.
             audio_trace_event(k_audio_event_render, 10, 4000);
             audio_trace_event(k_audio_event_render, 10, 1200);
             g_fake.audio_out_active = 1;
             // Turns the reported mode from bridge-pull to legacy-push.
             g_fake.audio_out_legacy = 1;
             g_fake.audio_out_rate = 48000;
             // Printed with one decimal, so 12.34 reads 12.3.
             g_fake.audio_out_fill_ms = 12.34;
             g_fake.audio_out_target_ms = 40;
             // Goes to the count inside "out"; the trace keeps an underrun count of its own
             // outside that object.
             g_fake.audio_out_underruns = 3;
             g_fake.audio_out_overflows = 4;
             // Printed with five decimals, so this reads -0.00012.
             g_fake.audio_out_correction = -0.000123;
         }},
    });
}

// Gives the decoder, disc and movie-skip fakes distinct values, so a figure taken from the wrong
// source shows in the reply.
TEST_F(MediaCommands, DecoderStateTraceWindowsAndMovieSkip) {
    g_fake.mdec_state.command = 0x30000040;
    g_fake.mdec_state.last_status = 0x80040000;
    g_fake.mdec_state.decode_macroblocks = 300;
    // Reported in decimal, as 24576, unlike the command and status words, which stay in hex.
    g_fake.mdec_state.dma_out_words = 0x6000;
    // Counts decodes, apart from the 300 macroblocks set above; the movie record reports both.
    g_fake.mdec_decodes = 12;
    g_fake.cdrom_xa_active = true;
    g_fake.cdrom_dataready_fires = 99;
    g_fake.fmv_auto_skip = 1;
    g_fake.fmv_table = 0x80012345;
    // The quotes in the path have to be escaped, or the reply would no longer be valid JSON.
    g_fake.fmv_config_path = "/cfg/a \"b\".toml";
    // The window's high end is exclusive: 4991 to 4993 emits two entries. With 5000 written and
    // 4096 kept, the oldest is 5000 - 4096 = 904 and the default window starts at 5000 - 256 =
    // 4744. A count of 2 takes entries from the low end of that window, 4744 and 4745, not the
    // newest two.
    check({
        {"mdec_trace", "",
         "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
        {"mdec_state", "", "{\"id\":1,\"ok\":true,\"command\":\"0x30000040\",\"expected_halfwords\":0,"},
        {"mdec_state", "", "\"last_status\":\"0x80040000\",\"decode_macroblocks\":300,"},
        {"fmv_state", "",
         "{\"id\":1,\"ok\":true,\"config_path\":\"/cfg/a \\\"b\\\".toml\",\"auto_skip_fmv\":1,\"fmv_skip_no_xa_hold\":0,"
         "\"fmv_skip_total_table\":\"0x80012345\",\"fmv_skip_movie_id\":\"0x00000000\",\"mdec_decode_count\":12,"
         "\"mdec_decode_macroblocks\":300,\"mdec_dma_out_words\":24576,\"xa_stream_active\":1,\"cd_dataready_fires\":99,"
         "\"cd_irq_delivered\":0,\"pad1\":\"0xFFFF\"}\n"},
        // 5000 written, 4096 kept: the default window is the newest 256.
        {"mdec_trace", R"(,"count":2)",
         "\"total\":5000,\"oldest\":904,\"seq_lo\":4744,\"seq_hi\":5000,\"entries\":[{\"seq\":4744,\"frame\":4744,"
         "\"kind\":\"cmd_done\",\"value\":\"0x00001288\",",
         [] { g_fake.mdec_trace_total = 5000; }},
        {"mdec_trace", R"(,"count":2)", "{\"seq\":4745,\"frame\":4745,\"kind\":\"decode_done\",\"value\":\"0x00001289\","},
        {"mdec_trace", R"(,"count":2)", "\"stop_reason\":0,\"underruns\":0}],\"emitted\":2}\n"},
        // A bare low bound keeps its decimal value and is raised to the oldest kept; the high one is capped.
        {"mdec_trace", R"(,"seq_lo":10,"seq_hi":"0x2000","count":1)",
         "\"seq_lo\":904,\"seq_hi\":5000,\"entries\":[{\"seq\":904,\"frame\":904,\"kind\":\"cmd_done\","},
        {"mdec_trace", R"(,"seq_lo":"4991","seq_hi":4993)", "\"seq_lo\":4991,\"seq_hi\":4993,"},
        {"mdec_trace", R"(,"seq_lo":"4991","seq_hi":4993)", "\"kind\":\"unknown\""},
        {"mdec_trace", R"(,"seq_lo":"4991","seq_hi":4993)", "\"emitted\":2}\n"},
        {"mdec_trace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"mdec_state", "", "\"trace_total\":0}\n"},
    });
    // The last row shows the trace total back at 0; this shows that one clear reached the decoder.
    EXPECT_EQ(g_fake.mdec_clears, 1);
}
