// Which plan a netplay session runs: the own-view features of a negotiation-off session, the direct
// session's portable fingerprint, and a lobby host's list rebuilt here from a filled match record.
#include "state/psx_lobby_client.h"
#include "tests/mods/mod_runtime_test_util.h"

#include <cstring>

using namespace KorvalithV4;
using mod_test::RuntimeRoot;

namespace {

// The one lobby record all tests share. set_lobby and SetUp overwrite it, and psx_lobby_match_caps
// hands out its address, so edits show up at the next read.
PsxLobbyMatchCaps g_caps;

// Does nothing because the tests look at which plug-ins a plan holds, not at what they do when
// activated.
void noop() {}

// With an empty role the netplay line is left out entirely, so the plug-in declares no role; "hud"
// and "other" rely on this.
std::string plugin(const std::string &feature, const std::string &id, const std::string &role = "")
{
    return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n" +
           (role.empty() ? "" : "netplay = \"" + role + "\"\n");
}

// The result ends after complete feature blocks, so callers can append option, plug-in, patch or
// resource blocks that name these ids.
std::string features(std::initializer_list<const char *> ids)
{
    std::string text = mod_test::k_any_game;
    for (const char *id : ids)
        text += "[[feature]]\nid = \"" + std::string(id) + "\"\nname = \"" + id + "\"\n";
    return text;
}

// hud (options scale, mode), view (a local-view plug-in), poke (a local-view plug-in and a memory write).
std::string lobby_package()
{
    return features({"hud", "view", "poke"}) +
           "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 1\nmax = 4\ndefault = 1\n"
           "[[option]]\nfeature = \"hud\"\nid = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"narrow\"\n"
           "choice = [{value = \"narrow\", label = \"n\"}, {value = \"wide\", label = \"w\"}]\n" +
           plugin("hud", "test.np-hud") + plugin("view", "test.np-view", "local_view") +
           plugin("poke", "test.np-poke", "local_view") +
           "[[patch]]\nfeature = \"poke\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\nreplace = \"01\"\n";
}

void set_lobby(const char *fingerprint, std::initializer_list<std::array<const char *, 3>> mods)
{
    // Zeroing first matters twice: mod_count restarts at 0, and since strncpy stops one byte short
    // of each field, the last byte stays zero and ends the text.
    std::memset(&g_caps, 0, sizeof g_caps);
    g_caps.active = 1;
    std::strncpy(g_caps.plan_fingerprint, fingerprint, sizeof g_caps.plan_fingerprint - 1);
    for (const auto &m : mods) {
        PsxLobbyMatchMod &e = g_caps.mods[g_caps.mod_count++];
        std::strncpy(e.package_id, m[0], sizeof e.package_id - 1);
        std::strncpy(e.version, m[1], sizeof e.version - 1);
        std::strncpy(e.features, m[2], sizeof e.features - 1);
    }
}

class Netplay : public ::testing::Test {
protected:
    // The plug-in ids are registered and the packages written before init, so both are in place
    // when the runtime starts.
    void SetUp() override
    {
        mod_register_activation_plugin("test.np-hud", noop);
        mod_register_activation_plugin("test.np-view", noop);
        mod_register_activation_plugin("test.np-poke", noop);
        std::memset(&g_caps, 0, sizeof g_caps);
        root_.package("np", lobby_package());
        root_.package("other", features({"a"}) + plugin("a", "test.np-hud"));
        root_.init();
    }
    // The runtime state outlives a single test, so any session still open is closed here. Calling
    // it without a session is harmless.
    void TearDown() override { mod_runtime_end_netplay(); }

    bool on(const std::string &package, const std::string &feature)
    {
        return state().manager.feature_enabled(package, feature);
    }

    RuntimeRoot root_;
};

}  // namespace

// Stands outside the unnamed namespace so that it has external linkage and matches the declaration
// in the lobby header.
const PsxLobbyMatchCaps *psx_lobby_match_caps(void) { return &g_caps; }

TEST_F(Netplay, TheLobbyListIsRebuiltHereAndProvedByTheFingerprint)
{
    std::string error;
    ASSERT_TRUE(state().manager.set_feature_enabled("other", "a", true, &error)) << error;
    // The host's plan: np/hud with two options; "other" is not in the list.
    ModPackageManager host = state().manager;
    // host is a copy of the manager, so these changes leave the local user's selection alone.
    host.set_feature_enabled("other", "a", false, &error);
    host.set_feature_enabled("np", "hud", true, &error);
    host.set_feature_option("np", "hud", "scale", "2", &error);
    host.set_feature_option("np", "hud", "mode", "wide", &error);
    const std::string host_fp = host.resolve(mod_test::k_game, "", "", false).fingerprint;
    ASSERT_EQ(64u, host_fp.size());

    // A feature list is the feature id, "=", then option~value pairs each closed by "+". Commas
    // separate features, as in "hud,nothing" below.
    set_lobby(host_fp.c_str(), {{"np", "1.0.0", "hud=scale~2+mode~wide+"}});
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    EXPECT_TRUE(on("np", "hud"));
    EXPECT_FALSE(on("np", "view"));
    // The list replaces the user's selection instead of adding to it: other/a was on, but the host
    // did not name it.
    EXPECT_FALSE(on("other", "a"));
    EXPECT_EQ("wide", state().manager.feature_option_value("np", "hud", "mode"));
    EXPECT_EQ(host_fp, mod_runtime_session_plan_fp());
    EXPECT_EQ(host_fp, mod_runtime_fingerprint());

    // Leaving gives the user's selection back; a second call does nothing.
    mod_runtime_end_netplay();
    EXPECT_TRUE(on("other", "a"));
    EXPECT_FALSE(on("np", "hud"));
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
    mod_runtime_end_netplay();
    EXPECT_TRUE(on("other", "a"));

    struct Case {
        const char *features;
        std::string message;
    };
    // The first two rows lack the "~" or the option id. scale~9 is well formed but above the
    // maximum of 4. scale~3 is allowed, but it gives scale 3 with mode left at narrow, where the
    // host had 2 and wide, so only the fingerprint comparison catches it.
    const Case refused[] = {
        {"hud=scale", "np/hud: malformed option in netplay mod plan"},
        {"hud=~2", "np/hud: malformed option in netplay mod plan"},
        {"hud,nothing", "np: unknown netplay feature nothing"},
        {"hud=scale~9", ""},  // the manager's own message
        {"hud=scale~3", "this machine resolves the session's mods differently from the host (host " +
                            host_fp.substr(0, 16) + ", here "},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.features);
        set_lobby(host_fp.c_str(), {{"np", "1.0.0", c.features}});
        error.clear();
        EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
        if (!c.message.empty()) {
            // rfind with position 0 tests for a prefix. The last message goes on with the local
            // fingerprint, which the table does not spell out.
            EXPECT_EQ(0u, error.rfind(c.message, 0)) << error;
        }
        EXPECT_FALSE(error.empty());
        // Nothing half-applied: the user's selection and the session are as before.
        EXPECT_TRUE(on("other", "a"));
        EXPECT_FALSE(on("np", "hud"));
        EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
    }
    // The fingerprint is required as soon as a mod is listed, even one with no features.
    set_lobby("", {{"np", "1.0.0", ""}});
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
    EXPECT_EQ("Netplay mod plan is missing its fingerprint.", error);
    // The package is installed as 1.0.0, the version accepted above, so another version is refused
    // even with a fingerprint present.
    set_lobby(host_fp.c_str(), {{"np", "9.9.9", ""}});
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));

    // An empty list: every peer runs vanilla.
    set_lobby(host_fp.c_str(), {});
    // The fingerprint passed still belongs to the np/hud plan, yet the commit succeeds: with no
    // records there is no plan to compare it with.
    const mod_test::Printed p = mod_test::capture([&] { EXPECT_TRUE(mod_runtime_commit_for_netplay({}, &error)); });
    EXPECT_NE(std::string::npos, p.out.find("korvalith: mods cleared for netplay (vanilla session)"));
    EXPECT_FALSE(state().installed.ok);
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
}

TEST_F(Netplay, WithoutNegotiationOnlyOwnViewFeaturesStay)
{
    std::string error;
    for (const char *f : {"hud", "view", "poke"})
        ASSERT_TRUE(state().manager.set_feature_enabled("np", f, true, &error)) << error;
    const ModResolution plan = state().manager.resolve(mod_test::k_game, "", "", false);
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    // hud is dropped because its plug-in has no local_view role. poke has that role but also
    // writes memory, so one disallowed part rules out the whole feature.
    EXPECT_EQ((std::vector<std::string>{"np/view"}), mod_runtime_netplay_view_features(plan));

    const mod_test::Printed p = mod_test::capture([&] { EXPECT_TRUE(mod_runtime_commit_netplay_view({}, &error)); });
    EXPECT_NE(std::string::npos, p.out.find("korvalith: netplay keeps np/view for this player's own view only"));
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_FALSE(mod_runtime_netplay_input_active());
    // The filtered plan keeps only the plug-in of np/view, and the write from poke is gone with
    // its feature.
    ASSERT_EQ(1u, state().installed.plugins.size());
    EXPECT_TRUE(state().installed.writes.empty());
    EXPECT_TRUE(on("np", "poke"));  // the user's selection is only filtered
}

TEST_F(Netplay, ADirectSessionNeedsVerifiedMediaAndAPortableFingerprint)
{
    std::string error;
    root_.package("res", features({"r"}) + "[[resource]]\nfeature = \"r\"\nid = \"x\"\nlabel = \"X\"\n");
    // SetUp has already run init, so it runs again to pick up the package just written.
    root_.init();
    ASSERT_TRUE(state().manager.set_feature_enabled("res", "r", true, &error));
    mod_test::write_file(root_.path("x.bin"), "x");
    // The file exists and is selected; the refusal comes from the manifest, which declares neither
    // size nor hash for x.
    ASSERT_TRUE(state().manager.set_feature_resource_path("res", "r", "x", root_.path("x.bin"), &error));
    const ModPackageManager before = state().manager;
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay({}, &error));
    EXPECT_EQ("res/r: netplay requires a verified size and SHA-256 for resource x", error);
    EXPECT_EQ(before.selections.size(), state().manager.selections.size());
    EXPECT_TRUE(on("res", "r"));

    // Must be switched off first, or the unverified resource would block this commit as well.
    ASSERT_TRUE(state().manager.set_feature_enabled("res", "r", false, &error));
    ASSERT_TRUE(state().manager.set_feature_enabled("np", "hud", true, &error));
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay({}, &error)) << error;
    // No lobby supplies a fingerprint in a direct session, so the session's value is the portable
    // one computed here.
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), mod_runtime_session_plan_fp());
    EXPECT_EQ(64u, mod_runtime_session_plan_fp().size());
}

TEST_F(Netplay, LobbyRecordsAreReadWithinTheirFields)
{
    ModPackageManager host = state().manager;
    std::string error;
    host.set_feature_enabled("np", "hud", true, &error);
    host.set_feature_option("np", "hud", "scale", "2", &error);
    host.set_feature_option("np", "hud", "mode", "wide", &error);
    const std::string host_fp = host.resolve(mod_test::k_game, "", "", false).fingerprint;

    // A count past the twelve records: only the twelve are read.
    set_lobby(host_fp.c_str(), {{"np", "1.0.0", "hud=scale~2+mode~wide+"}});
    // set_lobby filled one record and zeroed the rest. The commit still reaches the host's
    // fingerprint, so blank records add nothing to the plan.
    g_caps.mod_count = 100000;
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    EXPECT_TRUE(on("np", "hud"));
    mod_runtime_end_netplay();

    // A feature list filling its field without an end, the next record (the same package again) straight
    // after it: the list is the field alone (read on, "np" would be a malformed option).
    std::string features = "hud=";
    // Leaves exactly 8 bytes for "scale~2+". Each round adds 10 bytes after the 4 of "hud=", so
    // the text fills the field only if its size is 12 plus a multiple of 10; the assertion below
    // stops the test otherwise.
    while (features.size() + 10 <= sizeof g_caps.mods[0].features - 8)
        features += "mode~wide+";
    features += "scale~2+";
    ASSERT_EQ(sizeof g_caps.mods[0].features, features.size());
    set_lobby(host_fp.c_str(), {{"np", "1.0.0", ""}, {"np", "1.0.0", "hud=scale~2+mode~wide+"}});
    // memcpy fills the last byte too, which set_lobby would have kept as a terminator. The size
    // assertion above keeps the copy inside the field.
    std::memcpy(g_caps.mods[0].features, features.data(), features.size());
    // Options repeated with the same value, and the package listed twice with the same settings,
    // must still resolve to the host's plan.
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    EXPECT_EQ("wide", state().manager.feature_option_value("np", "hud", "mode"));
    mod_runtime_end_netplay();
}
