// The netplay front end: settings from defaults and the environment, pad normalising, the BIOS agreement
// and its texts, start-failure and exit-reason texts, the lobby address, and the engine's fixed answers.
#include "input/psx_pad_apply.h"
#include "state/netplay_bios_settle.h"
#include "state/psx_lobby_client.h"
#include "state/psx_netplay.h"
#include "state/psx_netplay_rb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sets variables for one scope and removes them after.
struct Env {
    // Copies of the names, so the destructor can unset them even if the caller's strings are gone
    // by then.
    std::vector<std::string> names;
    // The overwrite flag replaces a value inherited from the shell. The destructor unsets it
    // rather than putting it back, so code that runs later finds the variable absent.
    Env(std::initializer_list<std::pair<const char *, const char *>> vars)
    {
        for (const auto &[k, v] : vars) {
            setenv(k, v, 1);
            names.emplace_back(k);
        }
    }
    ~Env()
    {
        for (const std::string &n : names) unsetenv(n.c_str());
    }
};

// Env lives until the return, so the variables are set only while the settings are read. Defaults
// go in first because the environment step changes just the fields it has a valid value for.
PsxNetplayConfig config_with(std::initializer_list<std::pair<const char *, const char *>> vars)
{
    Env env(vars);
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    return c;
}

}  // namespace

TEST(NetplayConfig, DefaultsListenOnLoopbackAndTheEnvironmentOverrides)
{
    // An empty list sets nothing and also clears nothing: a PSX_NET_ variable already present in
    // the shell would show up in these expectations.
    const PsxNetplayConfig d = config_with({});
    EXPECT_STREQ("127.0.0.1:7777", d.bind);
    EXPECT_STREQ("", d.peer);
    EXPECT_EQ(2, d.slots);
    EXPECT_EQ(-1, d.input_player);
    EXPECT_EQ(2, d.delay);
    EXPECT_EQ(4, d.prediction);
    EXPECT_EQ(1u, d.session_id);
    EXPECT_EQ(0u, d.enabled);

    // Eighty characters are more than the field takes: 63 come back, so a long address is cut
    // rather than refused.
    const std::string long_bind(80, 'b');
    // Each value tests a different reading: a word for a flag, a name for a mode, capitals for the
    // transport, and a session number above 2147483647, which a signed 32-bit parse could not
    // hold. The strings need to live only as long as this call.
    const PsxNetplayConfig c = config_with({{"PSX_NETPLAY", "yes"}, {"PSX_NET_MODE", "rb"},
                                            {"PSX_NET_TRANSPORT", "LAN"}, {"PSX_NET_BIND", long_bind.c_str()},
                                            {"PSX_NET_SESSION_ID", "4000000000"}, {"PSX_NET_HOST_SPECTATES", "0"},
                                            {"PSX_NET_DELAY", "-3"}});
    EXPECT_EQ(1u, c.enabled);
    EXPECT_EQ(1, c.mode);
    EXPECT_EQ(2, c.transport);
    EXPECT_EQ(std::string(63, 'b'), c.bind);
    EXPECT_EQ(4000000000u, c.session_id);
    EXPECT_EQ(0u, c.host_spectates);
    // The delay is taken as written, with no clamp to zero at this stage.
    EXPECT_EQ(-3, c.delay);

    // Values outside the lists leave the field as it was; an explicit bind is kept as given.
    EXPECT_EQ(0, config_with({{"PSX_NET_MODE", "Rollback"}}).mode);
    // Transport 0 is what an unknown name leaves behind, while "LAN" gave 2 above.
    EXPECT_EQ(0, config_with({{"PSX_NET_TRANSPORT", "tcp"}}).transport);
    EXPECT_STREQ("0.0.0.0:7777", config_with({{"PSX_NET_BIND", "0.0.0.0:7777"}}).bind);
    // The value counts, not the mere presence of the variable: "yes" enables netplay and "0" does
    // not.
    EXPECT_EQ(0u, config_with({{"PSX_NETPLAY", "0"}}).enabled);
    // Null is accepted by both calls. There is nothing to compare, so the check is that they
    // return.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST(NetplayPad, NormalisingCentresDigitalAxesAndAppliesTheDeadBand)
{
    // The dead band is measured from the centre, 128, and holds distances up to 23. In the first
    // row 110 (18 away) and 151 (23 away) become 128, while 152 and 104, both 24 away, stay. A
    // digital pad has its axes centred whatever they held, and type 3 keeps 110 on the three axes
    // after the first although it lies inside the band.
    const struct {
        uint8_t type;
        uint8_t in[4];
        uint8_t out_type;
        uint8_t out[4];
    } cases[] = {
        {1, {110, 151, 152, 104}, 1, {128, 128, 152, 104}},
        {2, {105, 151, 0, 255}, 2, {128, 128, 0, 255}},
        {0, {0, 255, 1, 2}, 0, {128, 128, 128, 128}},
        {3, {110, 110, 110, 110}, 3, {128, 110, 110, 110}},  // NeGcon: only the twist
        {7, {1, 2, 3, 4}, 0, {128, 128, 128, 128}},          // an unknown type reads as digital
    };
    for (const auto &c : cases) {
        PsxNetPad pad{0xFFFF, {c.in[0], c.in[1], c.in[2], c.in[3]}, c.type, 0};
        psx_netplay_normalize_pad(&pad);
        // The pad is marked valid in every row, type 7 included: an unknown type is turned into a
        // digital pad, not rejected.
        EXPECT_EQ(1, pad.valid);
        EXPECT_EQ(c.out_type, pad.type);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.out[i], pad.axis[i]) << int(c.type) << " axis " << i;
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayBios, SettleChoosesOneImageOrRefusesWithTheReason)
{
    // Two different dump checksums. The refusal text further down names them as SCPH-1001 and
    // SCPH-5500.
    const uint32_t a = 0x37157331u, b = 0xFF3EEB8Cu;
    // present, openbios, dump, prefers openbios, crc, wants dump
    const NetplayBiosOffer both_open_prefer[] = {{1, 1, 1, 1, a, 0}, {1, 1, 1, 0, a, 0}};
    // The first player has no OpenBIOS, but both hold dump a, so the match can run on that dump.
    const NetplayBiosOffer same_dump[] = {{1, 0, 1, 0, a, 1}, {1, 1, 1, 0, a, 0}};
    // One player prefers OpenBIOS and the other wants the dump. As both hold the same dump, the
    // wish for the dump wins over the preference.
    const NetplayBiosOffer insist[] = {{1, 1, 1, 1, a, 0}, {1, 1, 1, 0, a, 1}};
    // Dumps a and b differ and the third player has neither image. The refusal points at players 0
    // and 1, whose dumps differ, and not at player 2, who has none.
    const NetplayBiosOffer differ_no_open[] = {{1, 1, 1, 0, a, 0}, {1, 1, 1, 0, b, 0}, {1, 0, 0, 0, 0, 0}};
    // Differing dumps do no harm when both players have OpenBIOS: the choice falls back to it.
    const NetplayBiosOffer differ_all_open[] = {{1, 1, 1, 0, a, 0}, {1, 1, 1, 0, b, 0}};
    // Player 0 has neither image, so the refusal names that player alone and leaves the second
    // index at -1.
    const NetplayBiosOffer missing_dump[] = {{1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, a, 0}};
    // In the expected result, kind 0 is OpenBIOS, 1 is a shared dump with its checksum, and 2 is a
    // refusal. The last two numbers are the players a refusal is about, or -1. An empty list of
    // offers settles on OpenBIOS.
    const struct {
        const NetplayBiosOffer *offers;
        int count;
        NetplayBiosSettle want;
    } cases[] = {
        {both_open_prefer, 2, {0, 0, -1, -1}}, {same_dump, 2, {1, a, -1, -1}},  {insist, 2, {1, a, -1, -1}},
        {differ_no_open, 3, {2, 0, 0, 1}},     {differ_all_open, 2, {0, 0, -1, -1}}, {missing_dump, 2, {2, 0, 0, -1}},
        {nullptr, 0, {0, 0, -1, -1}},
    };
    for (const auto &c : cases) {
        const NetplayBiosSettle r = netplay_bios_settle(c.offers, c.count);
        EXPECT_EQ(c.want.kind, r.kind);
        EXPECT_EQ(c.want.crc, r.crc);
        EXPECT_EQ(c.want.first, r.first);
        EXPECT_EQ(c.want.second, r.second);
    }
    char text[256];
    const NetplayBiosSettle refused = netplay_bios_settle(differ_no_open, 3);
    // The refusal holds only player indexes and a zero checksum, so the offers are passed along
    // with it. They must be the same array the refusal was made from, or the indexes would point
    // at the wrong players.
    netplay_bios_describe_refusal(&refused, differ_no_open, 3, text, sizeof text);
    EXPECT_STREQ("Players use different BIOS images (SCPH-1001 and SCPH-5500), and not everyone has OpenBIOS. Use "
                 "the same BIOS dump.",
                 text);
    const NetplayBiosSettle no_dump = netplay_bios_settle(missing_dump, 2);
    netplay_bios_describe_refusal(&no_dump, missing_dump, 2, text, sizeof text);
    EXPECT_STREQ("A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.",
                 text);
}

TEST(NetplayBios, CrcTextsAndTokens)
{
    // A checksum is exactly eight hex digits in either case, with white space allowed around them.
    // A 0x prefix, seven digits, nine digits or a trailing letter all give 0, the same answer as
    // for empty or null text.
    const struct {
        const char *text;
        uint32_t crc;
    } parse[] = {{" 37157331 \n", 0x37157331u}, {"\tFF3EEB8c", 0xFF3EEB8Cu}, {"0x37157331", 0}, {"3715733", 0},
                 {"371573311", 0},              {"37157331x", 0},          {"", 0}};
    for (const auto &p : parse) EXPECT_EQ(p.crc, netplay_bios_parse_crc(p.text)) << '"' << p.text << '"';
    EXPECT_EQ(0u, netplay_bios_parse_crc(nullptr));
    char out[32];
    // The output is always eight lower-case digits, so the leading zeros of 0x00ABCDEF must
    // survive.
    netplay_bios_format_crc(0x00ABCDEFu, out, sizeof out);
    EXPECT_STREQ("00abcdef", out);
    // Zero stands for no checksum, which is why it formats as empty text and not as eight zeros.
    netplay_bios_format_crc(0, out, sizeof out);
    EXPECT_STREQ("", out);
    // A checksum the table knows is described by its model name, any other by its eight digits.
    netplay_bios_describe_crc(0xD786F0B9u, out, sizeof out);
    EXPECT_STREQ("SCPH-5552", out);
    netplay_bios_describe_crc(0x12345678u, out, sizeof out);
    EXPECT_STREQ("BIOS 12345678", out);
    // The numbers line up with the kinds of the settle test: 0 for OpenBIOS and 1 for a dump. For
    // 2 the token is empty text.
    EXPECT_STREQ("openbios", netplay_bios_token(0));
    EXPECT_STREQ("scph1001", netplay_bios_token(1));
    EXPECT_STREQ("", netplay_bios_token(2));
}

TEST(NetplayTexts, StartFailuresAndExitReasons)
{
    const struct {
        int code;
        bool built;
        const char *bind, *peer;
        int kind, err;
        const char *sys, *want;
    } cases[] = {
        {-1, false, "x", "", 0, 0, "", "This build has no netplay: it was built without the netplay library."},
        {-3, true, ":7777", "", 1, 98, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or the operating system "
         "holds that port. Choose another port and start again."},
        {-3, true, "1.2.3.4:80", "", 1, 13, "",
         "Netplay could not open UDP port 80 on 1.2.3.4 (system error 13). The operating system does not allow this "
         "port. Choose another port and start again."},
        {-3, true, "9.9.9.9:1", "", 1, 10049, "",
         "Netplay could not listen on 9.9.9.9 (system error 10049). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        {-3, true, "h:5", "", 1, 5, "Input/output error",
         "Netplay could not open UDP port 5 on h (system error 5: Input/output error)."},
        {-3, true, "h:5", "", 1, 5, "bad\ttext", "Netplay could not open UDP port 5 on h (system error 5)."},
        {-3, true, "nonsense", "", 2, 0, "", "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        {-3, true, "a:1", "", 3, 24, "", "Netplay could not open a network socket (system error 24)."},
        {-3, true, "a:1", "peer?", 4, 0, "", "Netplay could not start: the other player's address \"peer?\" could not be used."},
        {-3, true, "a:1", "", 9, 0, "", "Netplay could not start its connection on a:1."},
        {-4, true, "a:1", "", 0, 0, "", "Netplay could not start the online connection."},
        {-7, true, "a:1", "", 0, 0, "", "Netplay could not start (code -7)."},
    };
    for (const auto &c : cases) {
        // The buffer starts with a word of its own, so a call that writes nothing fails visibly.
        char out[512] = "unchanged";
        netplay_start_failure_text(c.code, c.built, c.bind, c.peer, c.kind, c.err, c.sys, out, sizeof out);
        EXPECT_STREQ(c.want, out) << c.code << " " << c.kind << " " << c.err;
    }
    // With no buffer and size 0 the call must simply return.
    netplay_start_failure_text(-1, false, "", "", 0, 0, "", nullptr, 0);

    EXPECT_STREQ("The match ended: the other player left or stopped responding.",
                 netplay_exit_reason_text("netplay_peer_disconnect"));
    EXPECT_STREQ("The match ended: the players' games stopped running in step.",
                 netplay_exit_reason_text("netplay_admit_stall"));
    // These reasons have no text. The answer must be an empty string and not null, because
    // EXPECT_STREQ tells the two apart, and the same holds for a null reason below.
    for (const char *none : {"sdl_window_close", "netplay_escape", "netplay_start_failed", ""})
        EXPECT_STREQ("", netplay_exit_reason_text(none)) << none;
    EXPECT_STREQ("", netplay_exit_reason_text(nullptr));
    // The arguments are the start of the mismatch, the present time and the limit, all in
    // milliseconds. 4000 - 1000 reaches the limit of 3000 exactly and is final, while 2999 is not.
    // A start of 0 means no mismatch is running, however late it is. In the last line the unsigned
    // difference is 256 + 3000 = 3256, so the clock's wrap does not hide the elapsed time.
    EXPECT_TRUE(netplay_boot_mismatch_final(1000, 4000, 3000));
    EXPECT_FALSE(netplay_boot_mismatch_final(1000, 3999, 3000));
    EXPECT_FALSE(netplay_boot_mismatch_final(0, 9000, 3000));
    EXPECT_TRUE(netplay_boot_mismatch_final(0xFFFFFF00u, 3000, 3000));  // across the wrap
}

TEST(NetplayTexts, AdmitStallTimeAndLobbyAddress)
{
    // Both ends of 2000 to 600000 are accepted. A value outside is not clamped to the nearer end
    // but replaced by the default, 20000.
    const struct {
        const char *value;
        uint32_t ms;
    } stalls[] = {{nullptr, 20000}, {"1999", 20000}, {"2000", 2000}, {"600000", 600000}, {"600001", 20000}};
    for (const auto &s : stalls) {
        if (s.value)
            setenv("PSX_NET_ADMIT_STALL_MS", s.value, 1);
        // The reset stands between setting the variable and reading it, so that an answer from an
        // earlier row cannot stand in for this one.
        psx_start_diagnostics_reset();
        EXPECT_EQ(s.ms, netplay_admit_stall_ms()) << (s.value ? s.value : "unset");
        unsetenv("PSX_NET_ADMIT_STALL_MS");
    }
    const struct {
        const char *value;
        const char *url;
    } lobbies[] = {{nullptr, "wss://127.0.0.1:8765"},
                   {"wss://lobby.example:9000/ws", "wss://lobby.example:9000/ws"},
                   {"ws://lobby.example:9000", "wss://127.0.0.1:8765"},
                   {"http://x", "wss://127.0.0.1:8765"}};
    for (const auto &l : lobbies) {
        if (l.value)
            setenv("PSX_NET_LOBBY_URL", l.value, 1);
        psx_lobby_reset_url();
        EXPECT_STREQ(l.url, psx_lobby_default_url()) << (l.value ? l.value : "unset");
        unsetenv("PSX_NET_LOBBY_URL");
    }
    // The variable is gone by now, so this drops the last row's address for whoever asks next.
    psx_lobby_reset_url();
}

TEST(NetplayStubs, AnEngineThatNeverRunsAnswersAsOne)
{
    // One wide signed type holds all the answers, so a single loop can compare them. The calls run
    // in the order written, because a braced list is evaluated from left to right: "connected" is
    // asked after "connect" was refused.
    const struct {
        const char *name;
        long long got, want;
    } answers[] = {
        {"active", psx_netplay_active(), 0},
        {"resimulating", psx_netplay_is_resimulating(), 0},
        {"start", psx_netplay_start(nullptr), -1},
        {"poll_admit", psx_netplay_poll_admit(), 1},
        {"local_slot", psx_netplay_local_slot(), -1},
        {"local_port", psx_netplay_local_port(), -1},
        {"input_delay", psx_netplay_input_delay(), 2},
        {"liveness", psx_netplay_running_liveness_timeout_ms(), 1500},
        {"is_host", psx_netplay_is_host(), 0},
        {"request_save", psx_netplay_request_save(1), 0},
        {"rb_active", psx_netplay_rb_active(), 0},
        {"rb_sticky", psx_netplay_rb_sticky_bb_pc(), 0},
        {"rb_mismatch", (long long)psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0},
        {"wire_for_sim", np_sched_wire_for_sim(41), 41},
        {"real_delay", np_sched_real_delay_enabled(), 1},
        {"spectator_base", psx_lobby_spectator_slot_base(), 64},
        {"seat 7", psx_lobby_seat_valid(7), 1},
        {"seat 8", psx_lobby_seat_valid(8), 0},
        {"connect", psx_lobby_connect("wss://x"), -1},
        {"request_start", psx_lobby_request_start(), -1},
        {"connected", psx_lobby_connected(), 0},
    };
    for (const auto &a : answers) EXPECT_EQ(a.want, a.got) << a.name;
    EXPECT_STREQ("none", psx_netplay_transport_name());
    EXPECT_STREQ("0.1.0", psx_lobby_game_version());
    EXPECT_STREQ("", np_sched_admit_stall_tag());
    EXPECT_STREQ("", psx_lobby_display_name());

    uint16_t buttons = 0;
    // The return value says there is no live pad, but the buttons are still written. The pad's
    // bits are active low, so 0xFFFF means nothing is pressed.
    EXPECT_EQ(0, psx_netplay_live_pad_buttons(&buttons));
    EXPECT_EQ(0xFFFF, buttons);
    char text[8] = "xxxxxxx";
    int32_t a = 5, b = 5;
    // A size of 3 leaves room for two characters and the terminator, so the text is cut to "of".
    // Both counters are overwritten with 0.
    psx_netplay_diag_snapshot(text, 3, &a, &b);
    EXPECT_STREQ("of", text);
    EXPECT_EQ(0, a);
    EXPECT_EQ(0, b);
    const char *why = nullptr;
    EXPECT_EQ(1, np_sched_on_remote_miss(0, 1, &why));
    EXPECT_STREQ("stub", why);
    char err[64];
    EXPECT_EQ(-1, psx_lobby_replay_room("r", err, sizeof err));
    EXPECT_STREQ("this build has no lobby client", err);
    char bios[16], label[16] = "x";
    int32_t crc = 9;
    // "openbios" needs nine bytes with its terminator. A size of 8 is refused, although the array
    // itself is larger, and the full 16 bytes succeed.
    EXPECT_EQ(-1, psx_lobby_settle_session_bios(bios, 8, &crc, label, sizeof label));
    EXPECT_EQ(0, psx_lobby_settle_session_bios(bios, sizeof bios, &crc, label, sizeof label));
    EXPECT_STREQ("openbios", bios);
    EXPECT_EQ(0, crc);
    EXPECT_STREQ("", label);
    // Records: the same all-zero record on every call.
    EXPECT_EQ(psx_lobby_match_caps(), psx_lobby_match_caps());
    // The records are read without a null check, so each call must hand out a real one even with
    // no lobby.
    EXPECT_EQ(0u, psx_lobby_match_caps()->direct_commit);
    EXPECT_EQ(0u, psx_lobby_bios_offer()->present);
    EXPECT_EQ(0u, psx_lobby_join_info()->room_id);
}
