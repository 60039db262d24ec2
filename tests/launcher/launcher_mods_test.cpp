// The Mods view's rules over a recording fake provider: searches, list order, hidden-feature rules,
// selection fix-ups, removal, the error rule, Enable all with its roll-back, integer snapping, resource
// patterns, the author line's links and which link targets open.
#include "launcher/launcher_mods.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A provider over plain lists; every changing call is recorded as one line.
struct FakeProvider {
    // A position in these two lists is the index the model works with, so the order in which a
    // test adds entries decides the numbers it expects.
    std::vector<MirselLauncherCModPackage> packages;
    std::vector<MirselLauncherCModFeature> features;
    // Filled by three callbacks, as "p/one=1", "remove beta 2.0.0" and "install /tmp/x.razove".
    // Refused calls are in it too.
    std::vector<std::string> calls;
    std::string error;
    int fail_enable_at = -1;  // the n-th feature_enable call (0-based) fails
    // Counts refused and roll-back calls as well, and clearing the call list does not reset it.
    int enable_calls = 0;
    bool remove_ok = true, install_ok = true;
    // Starts zeroed, so callbacks and settings not filled in by the constructor are null. Tests
    // change entries here to play a provider that lacks a callback or sets a flag.
    MirselLauncherCModProvider table{};

    // The table holds a pointer to its own object, so a copy would go on working on the lists of
    // the original.
    FakeProvider(const FakeProvider &) = delete;
    FakeProvider &operator=(const FakeProvider &) = delete;
    FakeProvider()
    {
        // While no more than 16 features are added, the vector does not reallocate and references
        // from feature() stay valid. A test that needs more must raise this number. The package
        // list has no such reserve, so a reference from package() is good until the next package
        // is added.
        features.reserve(16);  // the helpers hand out references
        table.user_data = this;
        // The callbacks are lambdas without captures, as function pointers need, so they reach
        // their object through user_data alone.
        table.package_count = [](void *u) { return int(self(u).packages.size()); };
        table.package_get = [](void *u, int i, MirselLauncherCModPackage *out) {
            auto &f = self(u);
            // An index outside the list returns 0 and leaves the caller's record untouched.
            if (i < 0 || size_t(i) >= f.packages.size())
                return 0;
            *out = f.packages[size_t(i)];
            return 1;
        };
        table.feature_count = [](void *u) { return int(self(u).features.size()); };
        table.feature_get = [](void *u, int i, MirselLauncherCModFeature *out) {
            auto &f = self(u);
            if (i < 0 || size_t(i) >= f.features.size())
                return 0;
            *out = f.features[size_t(i)];
            return 1;
        };
        table.feature_option_get = [](void *, const char *, const char *, int, MirselLauncherCModOption *) { return 0; };
        // Accepts each option value without storing or recording it.
        table.feature_set_option = [](void *, const char *, const char *, const char *, const char *) { return 1; };
        table.feature_enable = [](void *u, const char *pkg, const char *id, int on) {
            auto &f = self(u);
            // Recorded before the outcome is decided, so the refused call appears in the list at
            // its place.
            f.calls.push_back(std::string(pkg) + "/" + id + "=" + std::to_string(on));
            // The counter moves on even when the call fails. With fail_enable_at at 2, calls 0 and
            // 1 succeed, the third is refused, and the roll-back calls after it succeed again. The
            // default of -1 never matches, because counting starts at 0.
            if (f.enable_calls++ == f.fail_enable_at) {
                f.error = "feature " + std::string(id) + " refused";
                return 0;
            }
            for (auto &x : f.features)
                if (std::strcmp(x.package_id, pkg) == 0 && std::strcmp(x.id, id) == 0)
                    x.enabled = on;
            // Success wipes the error text. Code under test that undoes earlier calls must
            // therefore save the message of the failing call first.
            f.error.clear();
            return 1;
        };
        // Records the request but leaves the package list as it is; the tests look at the
        // selection, the status and the recorded call.
        table.remove = [](void *u, const char *pkg, const char *version) {
            auto &f = self(u);
            f.calls.push_back("remove " + std::string(pkg) + " " + version);
            if (!f.remove_ok)
                f.error = "version in use";
            return f.remove_ok ? 1 : 0;
        };
        table.install = [](void *u, const char *path) {
            auto &f = self(u);
            f.calls.push_back(std::string("install ") + path);
            if (!f.install_ok)
                f.error = "not a mod package";
            return f.install_ok ? 1 : 0;
        };
        // The pointer is valid until the error string changes next, so the text must be copied
        // before another call.
        table.error = [](void *u) { return self(u).error.c_str(); };
    }
    static FakeProvider &self(void *u) { return *static_cast<FakeProvider *>(u); }

    // Adds a feature that is off, visible and of kind 0, because the record is cleared first.
    // Without a label the id doubles as the name, which matters wherever rows are sorted or
    // searched by name.
    MirselLauncherCModFeature &feature(const char *pkg, const char *id, const char *group = "", const char *label = "")
    {
        MirselLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        std::snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
        std::snprintf(f.id, sizeof f.id, "%s", id);
        std::snprintf(f.group, sizeof f.group, "%s", group);
        std::snprintf(f.name, sizeof f.name, "%s", label[0] ? label : id);
        features.push_back(f);
        return features.back();
    }
    // Adds a package with the fixed version 1.0.0; an empty name falls back to the id.
    MirselLauncherCModPackage &package(const char *id, const char *name = "", const char *author = "")
    {
        MirselLauncherCModPackage p;
        std::memset(&p, 0, sizeof p);
        std::snprintf(p.id, sizeof p.id, "%s", id);
        std::snprintf(p.name, sizeof p.name, "%s", name[0] ? name : id);
        std::snprintf(p.author, sizeof p.author, "%s", author);
        std::snprintf(p.version, sizeof p.version, "1.0.0");
        packages.push_back(p);
        return packages.back();
    }
};

class Mods : public testing::Test {
protected:
    FakeProvider fake;
    LauncherModel *model = new LauncherModel();
    // The model points at the table itself, so a flag or callback that a test changes later takes
    // effect at the next call.
    void SetUp() override { model->mods = &fake.table; }
    void TearDown() override { delete model; }
};

// Builds a loose record for tests that need no provider. The name comes before the id here, the
// other way round from FakeProvider::package.
MirselLauncherCModPackage package_record(const char *name, const char *id, const char *author, const char *description)
{
    MirselLauncherCModPackage p;
    std::memset(&p, 0, sizeof p);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.author, sizeof p.author, "%s", author);
    std::snprintf(p.description, sizeof p.description, "%s", description);
    return p;
}

TEST(ModSearch, PackageAndFeatureHaystacks)
{
    // Name and id are joined by one blank into "Car Paint car-paint", so "paint car" matches
    // across the border between them, and the same words with two blanks do not. Letter case is
    // ignored on both sides.
    const MirselLauncherCModPackage pkg = package_record("Car Paint", "car-paint", "ann", "Recolours the cars");
    struct Case {
        const char *search;
        bool match;
    } cases[] = {
        {"", true},           {"ANN", true},         {"paint car", true},  // spans name and id
        {"recolours", true},  {"CARS", true},        {"bob", false},
        {"paint  car", false},  // one contiguous substring, no word splitting
    };
    for (const Case &c : cases)
        EXPECT_EQ(mod_text_matches(c.search, pkg), c.match) << c.search;

    MirselLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    std::snprintf(f.name, sizeof f.name, "Gold");
    std::snprintf(f.diagnostic, sizeof f.diagnostic, "conflicts with hud");
    EXPECT_TRUE(mod_feature_text_matches("HUD", f));  // the note is searched
    // The kind adds a searchable word: kind 1 answers to "experimental" and kind 2 to "developer",
    // although neither word is in the record's own text.
    EXPECT_FALSE(mod_feature_text_matches("experimental", f));
    f.kind = 1;
    EXPECT_TRUE(mod_feature_text_matches("experimental", f));
    EXPECT_FALSE(mod_feature_text_matches("developer", f));
    f.kind = 2;
    EXPECT_TRUE(mod_feature_text_matches("Developer", f));
}

TEST_F(Mods, FeatureRowsAreGroupedAndSorted)
{
    // The entries go in out of order on purpose: the three called Alpha arrive in the reverse of
    // their expected order, so a sort that merely kept ties as they came would fail.
    fake.feature("b", "z", "Video", "Sharp");
    fake.feature("a", "y", "Audio", "Reverb");
    fake.feature("b", "x", "", "Zoom");
    fake.feature("b", "w", "", "Alpha");
    fake.feature("a", "w", "", "Alpha");
    fake.feature("a", "v", "", "Alpha");
    int listed = 0;
    std::vector<std::string> order;
    for (const ModFeatureListItem &row : mod_feature_rows(model, &listed))
        order.push_back(std::string(row.feature.package_id) + "/" + row.feature.id);
    EXPECT_EQ(listed, 6);
    // The empty group comes first, then Audio and Video. Inside a group the name decides, so Zoom
    // follows Alpha. Equal names fall back on the ids: a/v precedes a/w by feature id, and a/w
    // precedes b/w by package id.
    EXPECT_EQ(order, (std::vector<std::string>{"a/v", "a/w", "b/w", "b/x", "a/y", "b/z"}));
}

TEST_F(Mods, HiddenFeatureRules)
{
    MirselLauncherCModFeature &shown = fake.feature("mixed", "shown");
    MirselLauncherCModFeature &hidden_on = fake.feature("mixed", "hidden-on");
    hidden_on.hidden = 1;
    hidden_on.enabled = 1;
    MirselLauncherCModFeature &hidden_off = fake.feature("secret", "hidden-off");
    hidden_off.hidden = 1;
    (void)shown;

    // The index picks from the three features above: 0 is visible, 1 hidden but enabled, 2 hidden
    // and off. Concealed needs both the flag and the hidden mark. Listed is stricter than not
    // concealed: with the flag clear, feature 2 is neither concealed nor listed.
    struct Case {
        intptr_t hide;
        int index;
        int concealed, listed;
    } cases[] = {
        {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 0},  // flag clear: a hidden feature is listed while enabled
        {1, 0, 0, 1}, {1, 1, 1, 0}, {1, 2, 1, 0},
    };
    for (const Case &c : cases) {
        fake.table.hide_hidden_features = c.hide;
        const MirselLauncherCModFeature &f = fake.features[size_t(c.index)];
        EXPECT_EQ(launcher_mod_feature_concealed(&fake.table, &f), c.concealed) << c.hide << " " << c.index;
        EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &f), c.listed) << c.hide << " " << c.index;
    }
    // Null arguments have fixed answers: a missing feature is not listed, and without a provider
    // nothing is concealed, so the hidden but enabled feature counts as listed.
    EXPECT_EQ(launcher_mod_feature_listed(&fake.table, nullptr), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(nullptr, &fake.features[1]), 0);
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, &fake.features[1]), 1);

    fake.table.hide_hidden_features = 1;
    // The package list is still empty, so these answers come from the features alone. "mixed"
    // stays because one visible feature is left, and a package without features is not dropped.
    EXPECT_EQ(launcher_mod_package_listed(&fake.table, "mixed"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&fake.table, "secret"), 0);  // all its features hidden
    EXPECT_EQ(launcher_mod_package_listed(&fake.table, "featureless"), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 1);
    fake.table.hide_hidden_features = 0;
    // With the flag clear the package is listed although its single feature, hidden and off, is
    // not. The package rule asks whether features are concealed, not whether they are listed.
    EXPECT_EQ(launcher_mod_package_listed(&fake.table, "secret"), 1);
    // The visible feature and the hidden but enabled one.
    EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 2);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);

    // A package whose features are all concealed leaves the package list.
    fake.package("mixed");
    fake.package("secret");
    fake.table.hide_hidden_features = 1;
    EXPECT_EQ(mod_package_rows(model), (std::vector<int32_t>{0}));
}

TEST_F(Mods, PackageSelectionFixUp)
{
    fake.package("alpha", "Alpha", "ann");
    fake.package("beta", "Beta", "bob");
    fake.package("gamma", "Gamma", "cat");

    // Building the rows also repairs the selection, so each check on the selection below follows a
    // call to mod_package_rows.
    model->mod_package_selected = 7;  // past the end: the first listed package
    EXPECT_EQ(mod_package_rows(model).size(), 3u);
    EXPECT_EQ(model->mod_package_selected, 0);

    // A search hides the selected package's row but keeps it selected.
    model->mod_package_selected = 2;
    std::snprintf(model->mod_search, sizeof model->mod_search, "BOB");
    // The search matches the author of the second package, and the row holds provider index 1, not
    // row position 0.
    EXPECT_EQ(mod_package_rows(model), (std::vector<int32_t>{1}));
    EXPECT_EQ(model->mod_package_selected, 2);

    // Nothing matches: no rows, selection kept.
    std::snprintf(model->mod_search, sizeof model->mod_search, "nobody");
    EXPECT_TRUE(mod_package_rows(model).empty());
    EXPECT_EQ(model->mod_package_selected, 2);

    // With the list emptied, the kept selection of 2 points at nothing, and the call must still
    // return no rows.
    fake.packages.clear();
    EXPECT_TRUE(mod_package_rows(model).empty());
}

TEST_F(Mods, FeatureSelectionFixUp)
{
    fake.feature("p", "b", "", "B");
    fake.feature("p", "a", "", "A");
    // The selection is an index into the provider's list, not into the sorted rows: 9 becomes 1,
    // which is feature "a", shown in the first row.
    model->mod_feature_selected = 9;  // clamped to the last, which is listed
    // The count is optional; null is accepted.
    mod_feature_rows(model, nullptr);
    EXPECT_EQ(model->mod_feature_selected, 1);

    model->mod_feature_selected = 0;
    fake.features[0].hidden = 1;  // the selected feature disappears
    // The hidden mark takes effect through this flag. Index 0 is then concealed, and the selection
    // moves to the one feature left.
    fake.table.hide_hidden_features = 1;
    mod_feature_rows(model, nullptr);
    EXPECT_EQ(model->mod_feature_selected, 1);

    fake.features.clear();
    // Starting from -1 shows that the count is written even when there are no features.
    int listed = -1;
    EXPECT_TRUE(mod_feature_rows(model, &listed).empty());
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(model->mod_feature_selected, 0);
}

TEST_F(Mods, RemoveMovesSelectionUp)
{
    // Row 3 moves to 2 after a removal, row 0 has nowhere to go and stays, and a refused removal
    // leaves the selection where it was.
    struct Case {
        int selected, after;
        bool ok;
    } cases[] = {{0, 0, true}, {3, 2, true}, {3, 3, false}};
    for (const Case &c : cases) {
        model->mod_package_selected = c.selected;
        // Emptied on each pass, so that the first two cases can show that a successful removal
        // writes no status, and the last that the error text is fresh.
        model->mod_status[0] = 0;
        fake.remove_ok = c.ok;
        mod_remove(model, "beta", "2.0.0");
        EXPECT_EQ(model->mod_package_selected, c.after);
        EXPECT_STREQ(model->mod_status, c.ok ? "" : "version in use");
    }
    EXPECT_EQ(fake.calls.back(), "remove beta 2.0.0");
}

TEST_F(Mods, ErrorRule)
{
    fake.error = "";
    mod_note_error(model);
    EXPECT_STREQ(model->mod_status, "The mod operation failed.");
    // Longer than the status holds: 400 characters are cut to 255, and the terminator takes the
    // last place.
    fake.error = std::string(400, 'x');
    mod_note_error(model);
    EXPECT_EQ(std::strlen(model->mod_status), 255u);
    // The long error is still set in the fake, so getting the generic text shows that it is used
    // when the callback is missing.
    fake.table.error = nullptr;
    mod_note_error(model);
    EXPECT_STREQ(model->mod_status, "The mod operation failed.");
}

TEST_F(Mods, InstallThroughTheProvider)
{
    // The path need not exist, since the fake only records it.
    mod_install(model, "/tmp/x.razove");
    EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
    fake.install_ok = false;
    mod_install(model, "/tmp/y.razove");
    EXPECT_STREQ(model->mod_status, "not a mod package");
    mod_install(model, nullptr);  // a cancelled pick changes nothing
    // Two installs were recorded, one accepted and one refused; the null path added no third.
    EXPECT_EQ(fake.calls.size(), 2u);
    fake.table.install = nullptr;
    // The refusal from before must go, or the provider's old text would be shown instead of the
    // generic one.
    fake.error.clear();
    mod_install(model, "/tmp/z.razove");
    EXPECT_STREQ(model->mod_status, "The mod operation failed.");

    // The table sets no extension at this point, so the default .razove is used for the pattern
    // and the description.
    EXPECT_EQ(mod_install_pattern(&fake.table), "*.razove");
    EXPECT_STREQ(mod_archive_description(&fake.table), "Korvalith mod package (.razove)");
    fake.table.archive_extension = ".zip";
    EXPECT_EQ(mod_install_pattern(&fake.table), "*.zip");
}

TEST_F(Mods, EnableAllRollsBackOnFailure)
{
    fake.feature("p", "one");
    fake.feature("p", "two");
    fake.feature("p", "on").enabled = 1;  // already at the target: not called
    fake.feature("p", "three");
    fake.feature("q", "four");
    // Counted over calls, not features: "on" already has its target state and takes no number, so
    // call 2 is "three".
    fake.fail_enable_at = 2;
    set_all_mod_features(model, true);
    // "one" and "two" succeed and "three" is refused, so the two that were changed are undone in
    // reverse order, while "four" is never reached. "three" needs no undo, as its state did not
    // change.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"p/one=1", "p/two=1", "p/three=1", "p/two=0", "p/one=0"}));
    // The undo calls succeed and clear the fake's error, so this text can survive only if it is
    // taken before the roll-back.
    EXPECT_STREQ(model->mod_status, "feature three refused");  // the error of the failing call, kept
    std::vector<int> states;
    for (const auto &f : fake.features)
        states.push_back(f.enabled);
    // "on" keeps its 1: the roll-back covers what this action changed and does not simply switch
    // everything off.
    EXPECT_EQ(states, (std::vector<int>{0, 0, 1, 0, 0}));  // as before the action
}

TEST_F(Mods, EnableAllSkipsConcealedAndReports)
{
    fake.feature("p", "one");
    fake.feature("p", "secret").hidden = 1;
    fake.table.hide_hidden_features = 1;
    set_all_mod_features(model, true);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"p/one=1"}));
    EXPECT_STREQ(model->mod_status, "All mod features enabled. Changes apply on PLAY.");

    fake.calls.clear();
    fake.table.hide_hidden_features = 0;  // with the flag clear, hidden features are switched too
    set_all_mod_features(model, false);
    // "secret" is already off, so just one call is made.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"p/one=0"}));
    set_all_mod_features(model, true);
    // A hidden feature that is off is not listed even with the flag clear, yet it is switched on
    // here. The action goes by concealment and not by the visible rows.
    EXPECT_EQ(fake.calls.back(), "p/secret=1");

    // With nothing to switch, the action still reports success.
    fake.features.clear();
    set_all_mod_features(model, false);
    EXPECT_STREQ(model->mod_status, "All mod features disabled. Changes apply on PLAY.");
}

TEST(ModIntegerOption, ParseClampAndSnap)
{
    MirselLauncherCModOption o;
    std::memset(&o, 0, sizeof o);
    o.min = 0;
    o.max = 100;
    o.step = 5;
    struct Case {
        // Values are clamped first and then snapped down to the grid, not to the nearest step: 42
        // gives 40, and 99 gives 95 although 100 is closer. 150 is cut to 100, which lies on the
        // grid.
        int64_t typed, committed;
    } cases[] = {{42, 40}, {150, 100}, {-3, 0}, {45, 45}, {99, 95}};
    for (const Case &c : cases)
        EXPECT_EQ(mod_integer_commit(o, c.typed), c.committed) << c.typed;

    struct Text {
        const char *value;
        // The whole text has to be a number that fits 64 bits, otherwise the result is 0. "12x" is
        // not read as 12, and the twenty nines are not cut to the largest value.
        int64_t parsed;
    } texts[] = {{"abc", 0}, {"", 0}, {"42", 42}, {"12x", 0}, {"-7", -7}, {"99999999999999999999", 0}};
    o.min = 0;
    for (const Text &t : texts) {
        std::snprintf(o.value, sizeof o.value, "%s", t.value);
        EXPECT_EQ(mod_integer_parse(o), t.parsed) << t.value;
    }

    o.step = 0;  // steps by 1
    EXPECT_EQ(mod_integer_step(o), 1);
    EXPECT_EQ(mod_integer_commit(o, 42), 42);
    // With the limits crossed, the value is held at min, so 7 becomes 10 in both the clamp and the
    // commit.
    o.min = 10;
    o.max = 5;  // min wins
    EXPECT_EQ(mod_integer_clamp(o, 7), 10);
    EXPECT_EQ(mod_integer_commit(o, 7), 10);
    // The grid counted from a negative min over the whole range, without overflow.
    o.min = INT64_MIN;
    o.max = INT64_MAX;
    o.step = 10;
    // The distance from min to max is 18446744073709551615, which fits an unsigned 64-bit number
    // but not a signed one. Its remainder by 10 is 5, so the last grid point lies 5 below the
    // maximum.
    EXPECT_EQ(mod_integer_commit(o, INT64_MAX), INT64_MAX - 5);
    o.min = -3;
    o.step = 4;
    // The grid starts at min and not at zero: from -3 in steps of 4 it runs -3, 1, 5. The distance
    // from -3 to 3 is 6, which snaps to 4 and gives 1.
    EXPECT_EQ(mod_integer_commit(o, 3), 1);
}

TEST(ModResources, PatternsAndKinds)
{
    EXPECT_EQ(mod_file_patterns("*.bin,,*.cue"), (std::vector<std::string>{"*.bin", "*.cue"}));
    // Empty pieces at either end are dropped, but a blank after a comma stays part of the pattern.
    EXPECT_EQ(mod_file_patterns(",*.iso, *.img,"), (std::vector<std::string>{"*.iso", " *.img"}));
    EXPECT_TRUE(mod_file_patterns("").empty());
    EXPECT_TRUE(mod_file_patterns(nullptr).empty());
    MirselLauncherCModResource r;
    std::memset(&r, 0, sizeof r);
    for (const char *kind : {"directory", "folder"}) {
        std::snprintf(r.kind, sizeof r.kind, "%s", kind);
        EXPECT_TRUE(mod_resource_is_folder(r));
    }
    // The kind is compared exactly, including case, so "Folder" and an empty kind both count as
    // files.
    for (const char *kind : {"file", "", "Folder"}) {
        std::snprintf(r.kind, sizeof r.kind, "%s", kind);
        EXPECT_FALSE(mod_resource_is_folder(r));
    }
}

TEST(ModAuthor, LinksInAuthorText)
{
    // The links stand in another order than the names in the text, which shows that the pieces
    // follow the text and not this array.
    MirselLauncherCModAuthorLink links[3];
    std::memset(links, 0, sizeof links);
    std::snprintf(links[0].name, sizeof links[0].name, "Bob");
    std::snprintf(links[0].url, sizeof links[0].url, "https://bob.example");
    std::snprintf(links[1].name, sizeof links[1].name, "Ann");
    std::snprintf(links[1].url, sizeof links[1].url, "https://ann.example");
    std::snprintf(links[2].name, sizeof links[2].name, "and");  // no url: never used
    // A plain piece is written as [text] and a linked one as <text|url>, so one string shows the
    // order, the borders and the targets of all the pieces.
    std::string drawn;
    for (const ModAuthorPiece &p : mod_author_pieces("Ann and Bob", links, 3))
        drawn += p.url.empty() ? "[" + p.text + "]" : "<" + p.text + "|" + p.url + ">";
    EXPECT_EQ(drawn, "<Ann|https://ann.example>[ and ]<Bob|https://bob.example>");
    // With a count of zero the text stays whole as a single piece, even though the array holds
    // matching names.
    EXPECT_EQ(mod_author_pieces("Ann and Bob", links, 0).size(), 1u);
    EXPECT_TRUE(mod_author_pieces("", links, 3).empty());
}

TEST(ModLinks, OnlyWebTargetsOpen)
{
    struct Case {
        const char *url;
        bool open;
    } cases[] = {{"https://example.org/x", true}, {"HTTP://example.org", true}, {"http://", false},
                 {"file:///etc/passwd", false},   {"javascript:alert(1)", false}, {"", false},
                 {nullptr, false},                {" https://example.org", false}};
    for (const Case &c : cases)
        EXPECT_EQ(mod_link_allowed(c.url), c.open) << (c.url ? c.url : "(null)");
}

}  // namespace
