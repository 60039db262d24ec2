// The registry of compiled-in plugins, resolvers and preparers, its seal, and the plugin audit.
#include "mods/mod_packages.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;

namespace {

// Two distinct functions, so that the duplicate test can tell by address which of them the
// registry kept.
void callback() {}
void other_callback() {}
void hook(CPUState *, uint32_t) {}
int filter(CPUState *, uint32_t) { return 0; }

// Clears the process-wide registry on entry and exit, so that no test sees another's records. The
// audit test registers plugins after the sealing test has run in the same process, so it also
// relies on the clear lifting the seal.
struct Fresh {
    Fresh() { mod_clear_plugins_for_tests(); }
    ~Fresh() { mod_clear_plugins_for_tests(); }
};

}  // namespace

TEST(ModRegistry, AddressRegistrationsFollowTheirWindows)
{
    Fresh fresh;
    EXPECT_TRUE(mod_register_guest_function_plugin("g", 0x8F000100, hook));
    // The record holds the low 29 bits: 0x8F000100 & 0x1FFFFFFF = 0x0F000100.
    EXPECT_EQ(0x0F000100u, mod_guest_functions("g").at(0).address);
    // 0xAF000100 masks to 0x0F000100 as well, so it names the address that g already owns.
    EXPECT_FALSE(mod_register_guest_function_plugin("other", 0xAF000100, hook));  // one owner per address
    // Three more refusals: an address that is not a multiple of four, one in low RAM at
    // 0x00010000, and one in the kseg2 segment.
    EXPECT_FALSE(mod_register_guest_function_plugin("g", 0x8F000102, hook));
    EXPECT_FALSE(mod_register_guest_function_plugin("g", 0x80010000, hook));
    EXPECT_FALSE(mod_register_guest_function_plugin("g", 0xCF000100, hook));

    EXPECT_TRUE(mod_register_function_entry_plugin("e", 0x80052CF0, hook));
    // Unlike a guest function, an entry hook keeps the address as it was given, with its segment
    // bits.
    EXPECT_EQ(0x80052CF0u, mod_function_entry_hooks("e").at(0).address);
    // Entry hooks and filters of one plugin share the duplicate check, which compares masked
    // addresses. The next line takes the same address for e2, so the clash is per plugin id.
    EXPECT_FALSE(mod_register_function_filter_plugin("e", 0x00052CF0, filter));  // same low 29 bits
    EXPECT_TRUE(mod_register_function_filter_plugin("e2", 0x80052CF0, filter));
    EXPECT_FALSE(mod_register_function_entry_plugin("e", 0, hook));

    // 0x7FFFFC is the last word below 8 MiB (0x800000), the highest address accepted here;
    // 0x80800000 below is the first one past it.
    EXPECT_TRUE(mod_register_instruction_plugin("i", 0x807FFFFC, 0x1234, hook));
    EXPECT_EQ(0x007FFFFCu, mod_instruction_hooks("i").at(0).address);
    // A different third argument does not make it a new hook: the plugin already has one at this
    // address.
    EXPECT_FALSE(mod_register_instruction_plugin("i", 0x807FFFFC, 0, hook));
    EXPECT_FALSE(mod_register_instruction_plugin("i", 0x80800000, 0, hook));
    EXPECT_FALSE(mod_register_instruction_plugin("i", 0xBFC00000, 0, hook));
    // An unknown id gives an empty list, not an error.
    EXPECT_TRUE(mod_function_entry_hooks("nobody").empty());
}

TEST(ModRegistry, CallbacksIdsAndWhatTheAuditCounts)
{
    Fresh fresh;
    EXPECT_TRUE(mod_register_activation_plugin("act", callback));
    EXPECT_FALSE(mod_register_activation_plugin("act", other_callback));  // the first wins
    EXPECT_EQ(callback, registered_plugins().at("act").activation);
    EXPECT_EQ(1, psx_mod_register_vblank_plugin("vbl", callback));
    // The C entry points answer with 1 or 0, and a null id is refused instead of being read.
    EXPECT_EQ(0, psx_mod_register_vblank_plugin(nullptr, callback));
    EXPECT_EQ(1, psx_mod_register_savestate_plugin("save.only", callback));
    EXPECT_TRUE(mod_register_instruction_plugin("insn.only", 0x80010000, 0, hook));
    // An upper-case letter, a leading dot and an empty id are refused by each of the four kinds of
    // registration tried here. The callback and addresses are valid, so only the id can be the
    // cause.
    for (const char *bad : {"Upper", ".dot", ""}) {
        EXPECT_FALSE(mod_register_activation_plugin(bad, callback)) << bad;
        EXPECT_FALSE(mod_register_guest_function_plugin(bad, 0x8F000200, hook)) << bad;
        EXPECT_FALSE(mod_register_function_entry_plugin(bad, 0x80010000, hook)) << bad;
        EXPECT_FALSE(mod_register_instruction_plugin(bad, 0x80010000, 0, hook)) << bad;
    }
    EXPECT_FALSE(mod_register_activation_plugin("null", nullptr));
    // A savestate-only or instruction-only record runs, but the audit does not list it.
    EXPECT_TRUE(mod_plugin_registered("save.only"));
    EXPECT_TRUE(mod_plugin_registered("insn.only"));
    EXPECT_FALSE(mod_plugin_registered("nobody"));
    // The list comes back sorted by id.
    EXPECT_EQ((std::vector<std::string>{"act", "vbl"}), mod_registered_plugin_ids());

    EXPECT_TRUE(mod_register_media_preparer("prep", [](auto &, auto &, auto &) { return true; }, nullptr));
    // As with plugins, an id can be taken once, and a preparer without a function is refused.
    EXPECT_FALSE(mod_register_media_preparer("prep", [](auto &, auto &, auto &) { return true; }, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("empty", nullptr, nullptr));
}

TEST(ModRegistry, SealedRegistryRefusesEveryone)
{
    Fresh fresh;
    // After the seal, otherwise valid registrations fail, through the C++ functions and the C
    // wrapper alike, and leave no record behind.
    mod_seal_plugin_registry();
    EXPECT_FALSE(mod_register_activation_plugin("late", callback));
    EXPECT_EQ(0, psx_mod_register_activation_plugin("late", callback));
    EXPECT_FALSE(mod_register_function_entry_plugin("late", 0x80010000, hook));
    EXPECT_FALSE(mod_register_guest_function_plugin("late", 0x8F000000, hook));
    EXPECT_FALSE(mod_register_instruction_plugin("late", 0x80010000, 0, hook));
    EXPECT_FALSE(mod_register_builtin_resolver("late", [](auto &, auto &, auto &, auto &, auto &) { return true; }));
    EXPECT_FALSE(mod_plugin_registered("late"));
}

TEST(ModRegistry, AuditComparesManifestsWithTheRegistry)
{
    Fresh fresh;
    // The ids cover the three relations: demo.one is registered and declared, demo.two is only
    // registered, and demo.extra is only declared.
    ASSERT_TRUE(mod_register_activation_plugin("demo.one", callback));
    ASSERT_TRUE(mod_register_function_entry_plugin("demo.two", 0x80010000, hook));
    mod_test::ScratchDir dir;
    const std::string plugin_package = "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
                                       "[[plugin]]\nfeature = \"f\"\nid = \"demo.one\"\n"
                                       "[[plugin]]\nfeature = \"f\"\nid = \"demo.extra\"\n";
    // The packages sit at different depths below the root, so the audit has to search the whole
    // tree.
    mod_test::add_version(dir / "a", "x", "p", "1.0.0", plugin_package);
    mod_test::add_version(dir / "a", "deeper/still", "q", "1.0.0", "[[target]]\ngame_id = \"*\"\n");
    // A manifest that cannot be used goes to the errors and is left out of manifest_count, which
    // stays at 2.
    mod_test::write_file(dir / "a/broken/manifest.toml", "format_version = 1\n");
    mod_test::write_file(dir / "file.txt", "x");

    // A root that is a file or does not exist adds an error but does not stop the audit; the
    // errors follow the order of the roots.
    ModPluginAudit audit = mod_audit_registered_plugins({dir / "a", dir / "file.txt", dir / "none"});
    EXPECT_EQ(2u, audit.manifest_count);
    EXPECT_EQ((std::vector<std::string>{"demo.extra", "demo.one"}), audit.declared);
    EXPECT_EQ(std::vector<std::string>{"demo.two"}, audit.undeclared);
    ASSERT_EQ(3u, audit.errors.size());
    // A find result of 0 means the message starts with the path; the reason after it is left open.
    EXPECT_EQ(0u, audit.errors[0].find((dir / "a/broken/manifest.toml").string() + ": ")) << audit.errors[0];
    EXPECT_EQ((dir / "file.txt").string() + ": not a directory", audit.errors[1]);
    EXPECT_EQ((dir / "none").string() + ": not a directory", audit.errors[2]);

    std::filesystem::remove(dir / "a/broken/manifest.toml");
    // Once registered, demo.extra is both declared and known, so it must not join demo.two in the
    // undeclared list.
    ASSERT_TRUE(mod_register_activation_plugin("demo.extra", callback));
    audit = mod_audit_registered_plugins({dir / "a"});
    EXPECT_TRUE(audit.errors.empty());
    EXPECT_EQ(std::vector<std::string>{"demo.two"}, audit.undeclared);
}
