// Resolution into plans: golden plans whose fingerprints are the sha256sum of their canonical text, the
// collision cases, and the errors that stop a plan.
#include "mods/mod_packages_detail.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;
using mod_test::add_version;
using mod_test::ScratchDir;

namespace {

// Digests of the right length, 64 hex digits, for the disc and the executable. No real image is
// read: resolve is handed these strings and compares them with the manifests' targets.
const std::string k_disc(64, 'd');
const std::string k_exe(64, 'e');
const std::string k_game = "VDRF-00001";

// The target pins the game and the disc but no executable, so such a package fits whatever
// executable digest is given.
std::string target() { return "[[target]]\ngame_id = \"" + k_game + "\"\ndisc_sha256 = \"" + k_disc + "\"\n"; }
// A feature-style package with one feature f, on by default; `entries` name it.
std::string featured(const std::string &entries)
{
    // Being on by default, the feature takes part in a plan without a call to enable it.
    return target() + "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" + entries;
}

// Takes the digest from the system's sha256sum tool, so fingerprints are compared with a second
// implementation and not with the code under test. cut keeps the 64 digits and tr drops the
// newline. The text goes through canonical.txt in the scratch folder.
std::string sha256sum(const ScratchDir &dir, const std::string &text)
{
    mod_test::write_file(dir / "canonical.txt", text);
    return mod_test::run("sha256sum " + mod_test::quoted(dir / "canonical.txt") + " | cut -c1-64 | tr -d '\\n'");
}

// Rebuilds the canonical text from a finished plan's own parts, so a test can compare it in
// readable form as well as by its hash.
std::string canonical(const ModResolution &plan, const std::string &disc)
{
    return canonical_resolution(plan.packages, plan.selections, plan.writes, plan.overlays, plan.derived_discs,
                                plan.plugins, plan.resources, disc);
}

// Does nothing; registering it only makes a plugin id available to the resolver.
void plugin_activation() {}

// A package manager over a scratch folder. dir has to stay declared before m: m is initialised
// from it, and the folder is removed only after the manager is gone. Call add for the packages
// first, then scan, since resolve works on what the scan found.
struct Catalog {
    ScratchDir dir;
    ModPackageManager m{dir / "mods"};
    void add(const std::string &id, const std::string &body, const std::map<std::string, std::string> &files = {},
             const std::string &version = "1.0.0")
    {
        // Payloads go into the same version folder as the manifest, which names them by relative
        // path.
        const auto folder = m.root / "installed" / id / version;
        for (const auto &[name, bytes] : files)
            mod_test::write_file(folder / name, bytes);
        add_version(m.root, "installed", id, version, body);
    }
    // A scan can succeed as a whole and still list errors for single packages, so both are
    // checked. The ASSERT macros return from this function only; the calling test goes on after a
    // failure.
    void scan()
    {
        std::string error;
        ASSERT_TRUE(m.scan(&error)) << error;
        ASSERT_TRUE(m.scan_errors.empty()) << m.scan_errors.front();
    }
};

}  // namespace

TEST(ModResolve, EmptySelectionGivesTheSourceLineAlone)
{
    Catalog c;
    const ModResolution plan = c.m.resolve(k_game, k_exe, "", false);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ("source_disc=\n", canonical(plan, ""));
    // A plan with nothing selected is still a valid plan and has a fingerprint. A default-built
    // resolution has none and is not ok, which is how the two are told apart.
    EXPECT_EQ(sha256sum(c.dir, "source_disc=\n"), plan.fingerprint);
    const ModResolution nothing;
    EXPECT_FALSE(nothing.ok);
    EXPECT_TRUE(nothing.fingerprint.empty() && nothing.writes.empty() && nothing.selections.empty());
}

TEST(ModResolve, GoldenPlanOfEveryEntryKind)
{
    mod_clear_plugins_for_tests();
    // The plugin has to be registered before the resolve, or paint's plugin entry would stop the
    // plan as unavailable.
    ASSERT_TRUE(mod_register_activation_plugin("demo.paint", plugin_activation));
    Catalog c;
    // A legacy package: a literal write, a value write, a typed LUI/ORI write and a derived disc.
    c.add("base",
          target() + R"(
[[option]]
id = "speed"
label = "Speed"
type = "integer"
min = 0
max = 4000
default = 100
[[patch]]
target = "main_exe"
address = 0x80010000
expected = "00000000"
replace = "01020304"
order = 5
[[patch]]
target = "disc_user"
offset = 0x9000
expected = "0000"
replace_from = {option = "speed", encoding = "u16le"}
[[patch]]
target = "main_exe"
address = 0x80020000
expected = "3412083c 7856 0835"
replace_from = {option = "speed", encoding = "mips_lui_ori_u32", omit_when_default = true}
[[derived_disc]]
patch = "d.vcdiff"
patch_sha256 = ")" + std::string(64, 'a') + R"("
output_size = 700000000
output_sha256 = ")" + std::string(64, 'b') + "\"\n",
          {{"d.vcdiff", "patch"}});
    // A feature-style package depending on base: a sparse write, an overlay, a plugin and a resource.
    c.add("paint",
          "[[dependency]]\nid = \"base\"\nversion = \"^1.0.0\"\n" +
              featured(R"(
[[feature]]
id = "off"
name = "Off"
[[option]]
feature = "f"
id = "addr"
label = "Address"
type = "integer"
min = 0
max = 4294967295
default = 2147610624
[[option]]
feature = "off"
id = "unused"
label = "Unused"
type = "boolean"
[[patch]]
feature = "f"
target = "main_exe"
address = 0x80030000
expected = "0100083c 0000 0835 aa bb"
fields = [{offset = 0, option = "addr", encoding = "mips_lui_ori_u32"}, {offset = 8, replace = "aa"}, {offset = 9, replace = "cc"}]
[[overlay]]
feature = "f"
target = "disc_raw"
offset = 0x930
file = "o.bin"
sha256 = "@O@"
[[plugin]]
feature = "f"
id = "demo.paint"
[[resource]]
feature = "f"
id = "art"
label = "Art"
)"),
          {{"o.bin", "OVER"}});
    // The overlay's digest is spliced into the manifest over the three characters @O@. This has to
    // happen before the scan, which reads the manifest.
    std::string text = mod_test::read_text(c.m.root / "installed/paint/1.0.0/manifest.toml");
    text.replace(text.find("@O@"), 3, mod_test::sha256_text("OVER"));
    mod_test::write_file(c.m.root / "installed/paint/1.0.0/manifest.toml", text);
    // The resource lies outside the package folder: it is a file chosen for the feature, and the
    // plan records its path.
    mod_test::write_file(c.dir / "art.png", "png");
    c.scan();
    std::string error;
    // base has to be enabled by hand, because a dependency is not switched on by the package that
    // needs it. paint needs no such call, as its feature f is on by default.
    ASSERT_TRUE(c.m.set_enabled("base", true, &error)) << error;
    ASSERT_TRUE(c.m.set_option("base", "speed", "300", &error)) << error;
    ASSERT_TRUE(c.m.set_feature_option("paint", "f", "addr", "2147610624", &error)) << error;  // 0x8001F000
    ASSERT_TRUE(c.m.set_feature_resource_path("paint", "f", "art", c.dir / "art.png", &error)) << error;

    const ModResolution plan = c.m.resolve(k_game, k_exe, k_disc, false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    // 300 is 0x012C, so u16le gives 2c01 and the LUI/ORI pair gets the immediates 0000 and 2c01,
    // with the opcode halves 083c and 0835 kept. The write with order 5 comes after the two
    // without one, although it is declared first. In the sparse write 0x8001F000 splits into 0180
    // and 00f0, listed whole even where a byte equals the guard. The field at offset 8 replaces aa
    // with aa and is not listed; the one at 9 is. A feature that is off still lists its options.
    const std::string golden = "source_disc=" + k_disc + "\n" +
                               "base@1.0.0\n"
                               "feature:legacy=enabled\n"
                               "feature:legacy:speed=300\n"
                               "paint@1.0.0\n"
                               "feature:f=enabled\n"
                               "feature:f:addr=2147610624\n"
                               "feature:off=disabled\n"
                               "feature:off:unused=false\n"
                               "disc_user@9000:0000>2c01:base:legacy\n"
                               "main_exe@80020000:3412083c78560835>0000083c2c010835:base:legacy\n"
                               "main_exe@80010000:00000000>01020304:base:legacy\n"
                               "sparse_main_exe@80030000:guard=0100083c00000835aabb:owned=0=0180,4=00f0,9=cc,:paint:f\n"
                               "disc_raw_overlay@930:" + mod_test::sha256_text("OVER") + "::paint:f\n"
                               "derived_disc:vcdiff:" + std::string(64, 'a') + ":700000000:" + std::string(64, 'b') +
                               ":base\n"
                               "plugin:demo.paint:paint:f\n"
                               "resource:paint:f:art=" + (c.dir / "art.png").string() + "\n";
    EXPECT_EQ(golden, canonical(plan, k_disc));
    EXPECT_EQ(sha256sum(c.dir, golden), plan.fingerprint);
    // The packages are pointers to the manager's own records, with a dependency placed before the
    // package that needs it.
    ASSERT_EQ(2u, plan.packages.size());
    EXPECT_EQ("base", plan.packages[0]->id);
    // The overlay carries its bytes in the plan; the canonical text holds only their digest.
    EXPECT_EQ("OVER", std::string(plan.overlays.at(0).data.begin(), plan.overlays.at(0).data.end()));

    // Equal inputs give the same fingerprint; any option value, even of a feature that is off, changes it.
    EXPECT_EQ(plan.fingerprint, c.m.resolve(k_game, k_exe, k_disc, false).fingerprint);
    ASSERT_TRUE(c.m.set_feature_option("paint", "off", "unused", "true", &error)) << error;
    EXPECT_NE(plan.fingerprint, c.m.resolve(k_game, k_exe, k_disc, false).fingerprint);
    // At the default the typed write is omitted.
    ASSERT_TRUE(c.m.set_option("base", "speed", "100", &error)) << error;
    // Of base's three writes, the LUI/ORI one has omit_when_default and drops out at 100. The
    // u16le write uses the same option without that flag and stays, which leaves two.
    const ModResolution at_default = c.m.resolve(k_game, k_exe, k_disc, false);
    EXPECT_EQ(2, std::count_if(at_default.writes.begin(), at_default.writes.end(),
                               [](const ModResolution::Write &w) { return w.package == "base"; }));
    mod_clear_plugins_for_tests();
}

TEST(ModResolve, FreeTextCannotForgeAnotherPlansLines)
{
    // Values and paths are free text; bytes that separate fields are escaped so that they cannot make two
    // plans write the same text.
    ModPackage p;
    // The package is built by hand, so the text under test reaches canonical_resolution without
    // the checks of a manifest or a setter.
    p.id = "p";
    p.version = "1.0.0";
    p.feature = {ModFeature()};
    p.feature[0].id = "f";
    p.option.resize(1);
    p.option[0].feature = "f";
    p.option[0].id = "o";
    std::map<std::string, ModSelection> selections;
    // Written raw, the newline would end the option's line and the rest would read as a line that
    // enables f, although f is disabled. Escaping turns the newline into %0A, the colon into %3A
    // and the equals sign into %3D.
    selections["p"].features["f"].values["o"] = "x\nfeature:f=enabled";
    // The disc string is escaped in the same way: d:1 becomes d%3A1.
    const std::string text = canonical_resolution({&p}, selections, {}, {}, {}, {}, {}, "d:1");
    EXPECT_EQ("source_disc=d%3A1\np@1.0.0\nfeature:f=disabled\nfeature:f:o=x%0Afeature%3Af%3Denabled\n", text);
}

TEST(ModResolve, CollisionCases)
{
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_activation_plugin("shared.plugin", plugin_activation));
    // The start of a patch at 0x100. Each case adds the guard and either a full replacement or a
    // list of fields.
    const std::string whole = "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x100\n";
    // One pair of packages, a and b, each with a feature f that is on. a is resolved first, so its
    // entry stands and b is the one reported.
    struct Case {
        const char *label;
        std::string a, b;
        std::vector<std::string> errors;   // empty: the plan resolves
        std::string lines;                 // the plan's entry lines when it resolves
        std::string resource;              // the diagnostic's resource when it does not
    };
    // The start of an overlay on the disc's user data. The case adds the offset, the payload file
    // and its digest.
    const std::string ov = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\n";
    const std::string sha4 = mod_test::sha256_text("ABCD"), sha2 = mod_test::sha256_text("CD");
    // ABXD differs from ABCD only in its third byte, so an overlap with CD at offset 2 clashes in
    // exactly one byte.
    const std::string shaX = mod_test::sha256_text("ABXD");
    // Overlapping entries are compared byte by byte, and the reported range covers the bytes that
    // differ, with its end excluded. With 01020304 at 0x100 and 0309 at 0x102, the byte 03 agrees
    // at 0x102 and 04 meets 09 at 0x103, which gives 0x103-0x104. Guards are compared too, even on
    // bytes that neither side changes. Two identical entries leave only a's line, while entries
    // that differ but agree where they meet both stay. An overlay with another expected digest is
    // not identical, so it keeps its own line.
    const Case k_cases[] = {
        {"same write twice", whole + "expected = \"00000000\"\nreplace = \"01020304\"\n",
         whole + "expected = \"00000000\"\nreplace = \"01020304\"\n", {}, "main_exe@100:00000000>01020304:a:f\n", ""},
        {"guards differ outside the changed bytes",
         whole + "expected = \"00000000\"\nfields = [{offset = 0, replace = \"01\"}]\n",
         whole + "expected = \"00000011\"\nfields = [{offset = 0, replace = \"01\"}]\n",
         {"b/f has an incompatible guard at main_exe:0x103-0x104 with a/f"}, "", "main_exe:0x103-0x104"},
        {"sparse fields apart share a guard",
         whole + "expected = \"00000000\"\nfields = [{offset = 0, replace = \"01\"}]\n",
         whole + "expected = \"00000000\"\nfields = [{offset = 2, replace = \"02\"}]\n", {},
         "sparse_main_exe@100:guard=00000000:owned=0=01,:a:f\nsparse_main_exe@100:guard=00000000:owned=2=02,:b:f\n", ""},
        {"sparse fields agree where they meet",
         whole + "expected = \"00000000\"\nfields = [{offset = 0, replace = \"0102\"}]\n",
         whole + "expected = \"00000000\"\nfields = [{offset = 1, replace = \"0203\"}]\n", {},
         "sparse_main_exe@100:guard=00000000:owned=0=0102,:a:f\nsparse_main_exe@100:guard=00000000:owned=1=0203,:b:f\n", ""},
        {"sparse fields differ where they meet",
         whole + "expected = \"00000000\"\nfields = [{offset = 0, replace = \"0102\"}]\n",
         whole + "expected = \"00000000\"\nfields = [{offset = 1, replace = \"0903\"}]\n",
         {"b/f collides at main_exe:0x101-0x102 with a/f"}, "", "main_exe:0x101-0x102"},
        {"later write differs in its second byte", whole + "expected = \"00000000\"\nreplace = \"01020304\"\n",
         "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x102\nexpected = \"0000\"\nreplace = \"0309\"\n",
         {"b/f collides at main_exe:0x103-0x104 with a/f"}, "", "main_exe:0x103-0x104"},
        {"plugin named by two packages", "[[plugin]]\nfeature = \"f\"\nid = \"shared.plugin\"\n",
         "[[plugin]]\nfeature = \"f\"\nid = \"shared.plugin\"\n",
         {"b/f collides at plugin:shared.plugin with a/f"}, "", "plugin:shared.plugin"},
        {"plugin named twice by one feature", "[[plugin]]\nfeature = \"f\"\nid = \"shared.plugin\"\n"
                                              "[[plugin]]\nfeature = \"f\"\nid = \"shared.plugin\"\n",
         "", {}, "plugin:shared.plugin:a:f\n", ""},
        {"overlay agrees with a write",
         "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2\nexpected = \"0000\"\nreplace = \"4344\"\n",
         ov + "offset = 0\nfile = \"abcd.bin\"\nsha256 = \"" + sha4 + "\"\n", {},
         "disc_user@2:0000>4344:a:f\ndisc_user_overlay@0:" + sha4 + "::b:f\n", ""},
        {"overlay differs from a write",
         "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2\nexpected = \"0000\"\nreplace = \"4345\"\n",
         ov + "offset = 0\nfile = \"abcd.bin\"\nsha256 = \"" + sha4 + "\"\n",
         {"b/f collides at disc_user:0x3-0x4 with a/f"}, "", "disc_user:0x3-0x4"},
        {"same overlay, same expected digest", ov + "offset = 0\nfile = \"abcd.bin\"\nsha256 = \"" + sha4 + "\"\n",
         ov + "offset = 0\nfile = \"abcd.bin\"\nsha256 = \"" + sha4 + "\"\n", {}, "disc_user_overlay@0:" + sha4 + "::a:f\n", ""},
        {"same overlay, other expected digest", ov + "offset = 0\nfile = \"abcd.bin\"\nsha256 = \"" + sha4 + "\"\n",
         ov + "offset = 0\nfile = \"abcd.bin\"\nsha256 = \"" + sha4 + "\"\nexpected_sha256 = \"" + k_exe + "\"\n", {},
         "disc_user_overlay@0:" + sha4 + "::a:f\ndisc_user_overlay@0:" + sha4 + ":" + k_exe + ":b:f\n", ""},
        {"overlays agree where they overlap", ov + "offset = 0\nfile = \"abcd.bin\"\nsha256 = \"" + sha4 + "\"\n",
         ov + "offset = 2\nfile = \"cd.bin\"\nsha256 = \"" + sha2 + "\"\n", {},
         "disc_user_overlay@0:" + sha4 + "::a:f\ndisc_user_overlay@2:" + sha2 + "::b:f\n", ""},
        {"overlays differ where they overlap", ov + "offset = 2\nfile = \"cd.bin\"\nsha256 = \"" + sha2 + "\"\n",
         ov + "offset = 0\nfile = \"abxd.bin\"\nsha256 = \"" + shaX + "\"\n",
         {"b/f collides at disc_user:0x2-0x3 with a/f"}, "", "disc_user:0x2-0x3"},
    };
    // Both packages get all three payloads, whichever the case uses; files that a manifest does
    // not name cause no scan error.
    const std::map<std::string, std::string> payloads{{"abcd.bin", "ABCD"}, {"cd.bin", "CD"}, {"abxd.bin", "ABXD"}};
    for (const Case &k : k_cases) {
        // A new catalogue for each case, so no package or selection carries over to the next one.
        Catalog c;
        c.add("a", featured(k.a), payloads);
        c.add("b", featured(k.b), payloads);
        c.scan();
        const ModResolution plan = c.m.resolve(k_game, k_exe, k_disc, false);
        EXPECT_EQ(k.errors, plan.errors) << k.label;
        if (k.errors.empty()) {
            ASSERT_TRUE(plan.ok) << k.label;
            // The source, package and feature lines are the same for each case; only the entry
            // lines vary.
            const std::string golden = "source_disc=" + k_disc + "\na@1.0.0\nfeature:f=enabled\nb@1.0.0\nfeature:f=enabled\n" + k.lines;
            EXPECT_EQ(golden, canonical(plan, k_disc)) << k.label;
            EXPECT_EQ(sha256sum(c.dir, golden), plan.fingerprint) << k.label;
        } else {
            EXPECT_FALSE(plan.ok);
            // One collision empties the whole plan, including the entries that did not clash, so a
            // failed plan cannot be applied in part.
            EXPECT_TRUE(plan.writes.empty() && plan.overlays.empty() && plan.plugins.empty() && plan.fingerprint.empty());
            ASSERT_EQ(1u, plan.diagnostics.size()) << k.label;
            const ModResolution::Diagnostic &d = plan.diagnostics[0];
            EXPECT_EQ(k.resource, d.resource) << k.label;
            EXPECT_EQ(k.errors[0], d.message);
            // The diagnostic blames the later package and names the earlier one as the other side,
            // matching the order in the message.
            EXPECT_EQ("b", d.package);
            EXPECT_EQ("a", d.other_package);
        }
    }
    mod_clear_plugins_for_tests();
}

TEST(ModResolve, BuiltinResolverWritesAreCheckedLikeAnyOther)
{
    mod_clear_builtin_resolvers_for_tests();
    // The resolver returns true and adds no error of its own, but its write pairs a two-byte guard
    // with one replacement byte. The plan has to check what a resolver emits and not rely on its
    // return value.
    ASSERT_TRUE(mod_register_builtin_resolver(
        "short", [](const ModPackage &p, const ModSelection &, const ModBuiltinResolverContext &ctx,
                    std::vector<ModResolution::Write> &writes, std::vector<std::string> &) {
            // The context's package map includes the package that is being resolved.
            EXPECT_EQ(1u, ctx.packages.count("gen"));
            ModResolution::Write w;
            w.guard = {0, 0};
            w.replace = {1};
            w.package = p.id;
            w.feature = "legacy";
            writes.push_back(w);
            return true;
        }));
    Catalog c;
    // The manifest writes the name with the prefix builtin:, while the registry and the error
    // message use it without.
    c.add("gen", "resolver = \"builtin:short\"\n" + target());
    c.add("missing", "resolver = \"builtin:nope\"\n" + target());
    c.scan();
    std::string error;
    ASSERT_TRUE(c.m.set_enabled("gen", true, &error));
    // missing is installed but off, so its unknown resolver is not reported yet.
    EXPECT_EQ(std::vector<std::string>{"gen/legacy: resolver emitted invalid write"},
              c.m.resolve(k_game, k_exe, k_disc, false).errors);
    // gen is still on and its write is still invalid, yet only the unavailable resolver is
    // reported, so that error ends the resolve before gen's writes are judged.
    ASSERT_TRUE(c.m.set_enabled("missing", true, &error));
    EXPECT_EQ(std::vector<std::string>{"missing: built-in resolver is unavailable: nope"},
              c.m.resolve(k_game, k_exe, k_disc, false).errors);
    mod_clear_builtin_resolvers_for_tests();
}

TEST(ModResolve, ErrorsThatStopAPlan)
{
    mod_clear_plugins_for_tests();
    // Each case installs its packages, lets setup change the manager's selections after the scan,
    // and compares the whole list of errors, so an extra or a repeated error fails as well.
    struct Case {
        const char *label;
        std::vector<std::pair<std::string, std::string>> packages;  // id, body
        std::function<void(ModPackageManager &)> setup;
        std::vector<std::string> errors;
    };
    // Builds a setup function that enables the given packages. The ids are copied into strings
    // held by the inner lambda, because the initializer list does not outlive the call while the
    // setup runs later.
    const auto on = [](std::initializer_list<const char *> list) {
        return [ids = std::vector<std::string>(list.begin(), list.end())](ModPackageManager &m) {
            for (const std::string &id : ids)
                ASSERT_TRUE(m.set_enabled(id, true, nullptr)) << id;
        };
    };
    // Names a game other than the one passed to resolve, so the package cannot match.
    const std::string other_game = "[[target]]\ngame_id = \"OTHER-1\"\n";
    // A package that is off is not checked against the game, but a pinned version that is not
    // installed is an error even while its package is off. A conflict is reported once from each
    // side that declares it. The stored value 7, above the maximum of 3, is put straight into the
    // selections, without the manager's setter, and resolve must check it again. Only the required
    // resource is reported, not the optional one. Two derived discs are refused even when their
    // entries are equal.
    const Case k_cases[] = {
        {"other game", {{"x", other_game}}, on({"x"}), {"package does not target this game/image: x"}},
        {"other game but off", {{"x", other_game}}, [](ModPackageManager &) {}, {}},
        {"other executable", {{"x", "[[target]]\ngame_id = \"*\"\nexe_sha256 = \"" + std::string(64, '0') + "\"\n"}},
         on({"x"}), {"package does not target this game/image: x"}},
        {"pinned version off", {{"x", target()}}, [](ModPackageManager &m) { m.selections["x"].version = "2.0.0"; },
         {"selected package/version is not installed: x"}},
        {"cycle", {{"a", "[[dependency]]\nid = \"b\"\n" + target()}, {"b", "[[dependency]]\nid = \"a\"\n" + target()}},
         on({"a", "b"}), {"dependency cycle includes a"}},
        {"self cycle", {{"a", "[[dependency]]\nid = \"a\"\n" + target()}}, on({"a"}), {"dependency cycle includes a"}},
        {"dependency off", {{"a", "[[dependency]]\nid = \"b\"\n" + target()}, {"b", target()}}, on({"a"}),
         {"a requires enabled package b"}},
        {"dependency range", {{"a", "[[dependency]]\nid = \"b\"\nversion = \">=2.0.0\"\n" + target()}, {"b", target()}},
         on({"a", "b"}), {"a requires b >=2.0.0"}},
        {"conflicts both ways", {{"a", "conflicts = [\"b\"]\n" + target()}, {"b", "conflicts = [\"a\"]\n" + target()}},
         on({"a", "b"}), {"a conflicts with b", "b conflicts with a"}},
        {"invalid stored value",
         {{"a", target() + "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 3\ndefault = 0\n"}},
         [](ModPackageManager &m) { m.selections["a"] = {true, "", {{"n", "7"}}, {}}; }, {"a/legacy: invalid value for n"}},
        {"plugin unavailable", {{"a", featured("[[plugin]]\nfeature = \"f\"\nid = \"nobody\"\n")}}, [](ModPackageManager &) {},
         {"a/f: trusted plugin is unavailable: nobody"}},
        {"required resource",
         {{"a", featured("[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\nrequired = true\n"
                         "[[resource]]\nfeature = \"f\"\nid = \"opt\"\nlabel = \"Optional\"\n")}},
         [](ModPackageManager &) {}, {"a/f: required resource not selected: rom"}},
        {"two derived discs",
         {{"a", target() + "[[derived_disc]]\npatch = \"d\"\npatch_sha256 = \"" + std::string(64, 'a') +
                    "\"\noutput_size = 1\noutput_sha256 = \"" + std::string(64, 'a') + "\"\n"},
          {"b", target() + "[[derived_disc]]\npatch = \"d\"\npatch_sha256 = \"" + std::string(64, 'a') +
                    "\"\noutput_size = 1\noutput_sha256 = \"" + std::string(64, 'a') + "\"\n"}},
         on({"a", "b"}), {"more than one derived-disc provider is active: a, b"}},
    };
    for (const Case &k : k_cases) {
        Catalog c;
        // Each package gets a payload called d, which the derived-disc case needs and the others
        // ignore.
        for (const auto &[id, body] : k.packages)
            c.add(id, body, {{"d", "patch"}});
        c.scan();
        k.setup(c.m);
        const ModResolution plan = c.m.resolve(k_game, k_exe, k_disc, false);
        EXPECT_EQ(k.errors, plan.errors) << k.label;
        // A plan is ok exactly when its error list is empty.
        EXPECT_EQ(k.errors.empty(), plan.ok) << k.label;
    }
}

TEST(ModResolve, DependencyOrderAndEditedPayloads)
{
    Catalog c;
    c.add("a", "[[dependency]]\nid = \"c\"\n" + target());
    // c names b twice, and b must still appear only once in the order.
    c.add("c", "[[dependency]]\nid = \"b\"\n[[dependency]]\nid = \"b\"\n" + target());
    c.add("b", target());
    c.add("z", target());
    c.add("ov", featured("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"o.bin\"\nsha256 = \"" +
                         mod_test::sha256_text("OVER") + "\"\n"),
          {{"o.bin", "OVER"}});
    c.scan();
    // ov is left out because its feature is on by default.
    for (const char *id : {"a", "b", "c", "z"})
        ASSERT_TRUE(c.m.set_enabled(id, true, nullptr));
    ModResolution plan = c.m.resolve(k_game, k_exe, k_disc, false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    std::vector<std::string> order;
    for (const ModPackage *p : plan.packages)
        order.push_back(p->id);
    // a needs c and c needs b, so the chain comes out as b, c, a. ov and z are tied to nothing and
    // follow in id order.
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a", "ov", "z"}), order);

    // The payload grows from 4 to 5 bytes after the scan. The next resolve runs without a new
    // scan, so it has to read the file again and compare it with the manifest's digest.
    mod_test::write_file(c.m.root / "installed/ov/1.0.0/o.bin", "OVER+");
    plan = c.m.resolve(k_game, k_exe, k_disc, false);
    EXPECT_EQ(std::vector<std::string>{"ov/f: overlay payload changed after installation"}, plan.errors);
}
