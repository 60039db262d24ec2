// mods/mod_packages.h — mod packages: the package and plan records, the manifest reader, the catalog with
// its selection state, archive installation, resolution into a plan, and the registry of compiled-in plugins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A forward declaration is enough, as hooks only pass CPUState by pointer; users of this header
// need not pull in the CPU core.
struct CPUState;

namespace KorvalithV4 {

enum class ModChannel : uint32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : uint32_t { bundled = 0, installed = 1 };
// Says what an offset is counted in, so offsets under different targets cannot be compared.
// Patches default to main_exe, overlays to disc_raw.
enum class ModPatchTarget : uint32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
// The first three are plain little-endian values of 1, 2 and 4 bytes. The last is for a MIPS
// lui/ori pair, which carries the two halves of a constant in separate instructions: 0x8001F000
// splits into 0x8001 and 0xF000. Since ori does not sign-extend, the upper half needs no carry
// adjustment.
enum class ModValueEncoding : uint32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : uint32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : uint32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : uint32_t { ordered_integer = 0, requires_feature = 1 };
// Both directions allow equal neighbours: 2, 2, 5 is nondecreasing and 5, 2, 2 nonincreasing.
enum class ModOrderDirection : uint32_t { nondecreasing = 0, nonincreasing = 1 };

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    // Resource preparation accepts "*" for every game and otherwise compares the whole text; one
    // matching target is enough, and a package without targets is never prepared.
    std::string game_id;
    std::string exe_sha256;   // empty = any executable
    std::string disc_sha256;  // empty = any disc
};

struct ModRequirement {
    std::string id;
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    // Applies only while the selection's enabled_set is false; an explicit choice overrides it
    // either way.
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;  // the one feature of a package without [[feature]] tables
};

struct ModChoice {
    std::string value;
    std::string label;
};

// One record serves all three option types: min, max and step are for integers, choice for the
// listed values. Whatever the type, a value travels as text, and valid_option_value checks a text
// against the option.
struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    // Kept as text like any chosen value, so a boolean default reads "true" rather than 1.
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choice;
    std::string disabled_by;
};

// The kind tells which fields count: options and direction for ordered_integer, the requires_
// fields for requires_feature.
struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    std::map<std::string, std::string> conditions;
};

struct ModPatchField {
    uint64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// The declared form of a write, still tied to option names and conditions. ModResolution::Write
// has neither, just offsets and finished bytes, so applying a plan does not call for evaluating
// options again.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t offset = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    uint64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool replace_from_omit_when_default = false;
    std::string when_option;
    std::string when_value;
    std::map<std::string, std::string> conditions;
    // A separate flag is needed because the predicate's defaults, "equal to 0", already form a
    // valid test and cannot stand for "no test".
    bool when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    // Signed, so an entry can be placed ahead of those left at the default 0.
    int64_t order = 0;
};

// Names a file to lay over the target; the resolved counterpart holds the file's bytes instead, so
// the plan does not depend on the file staying in place.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string sha256;
    std::string expected_sha256;
    uint64_t size = 0;
    std::map<std::string, std::string> conditions;
    // Marks the feature condition as present, since when_feature_enabled is true by default and
    // says nothing by itself.
    bool when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

// Refers by id to code compiled into the executable; a manifest can switch such code on but not
// supply it. The resolved plug-in keeps the netplay flags and drops conditions and order.
struct ModPlugin {
    std::string feature;
    std::string id;
    std::map<std::string, std::string> conditions;
    int64_t order = 0;
    bool netplay_local_view = false;
    bool netplay_input = false;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    // load_mod_media knows three formats: "file" takes the bytes as they are, "n64-rom" normalises
    // byte order and "psx-disc" extracts the data track.
    std::string format = "file";
    // During preparation a required input without a selected path, or a required output the
    // preparer leaves out, stops the whole run.
    bool required = false;
    uint64_t size = 0;
    std::string sha256;  // set exactly for verified media
    std::string shared_source;
    // Marks media that is handed to a preparer; returning such a resource as an output is refused.
    bool input_only = false;
    bool hidden = false;
};

struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    std::map<std::string, std::string> conditions;
};

// Everything one manifest declares. Features, options, patches and the rest lie in flat lists tied
// together by the feature id each entry carries, so gathering one feature's parts means filtering
// every list by that id.
struct ModPackage {
    uint32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_link;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    // Key into media_preparers(); empty means that prepare_resources passes the package over.
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;
    std::filesystem::path directory;
    std::vector<ModTarget> target;
    std::vector<ModRequirement> dependency;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> feature;
    std::vector<ModOption> option;
    std::vector<ModConstraint> constraint;
    std::vector<ModFeatureRequirement> requirement;
    std::vector<ModPatch> patch;
    std::vector<ModOverlay> overlay;
    std::vector<ModPlugin> plugin;
    std::vector<ModResource> resource;
    std::vector<ModDerivedDisc> derived_disc;
};

// What the user chose for one feature. An empty record is meaningful: it leaves the on/off
// decision to the manifest.
struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_set = false;  // false: the feature's default_enabled decides
    std::map<std::string, std::string> values;
    // Resource id to path as text; prepare_resources stores its results here, beside the paths the
    // user picked.
    std::map<std::string, std::string> resources;
};

// State for one package, kept apart from the package record so that it does not depend on a
// particular version being loaded. Packages with features keep their switches and values under
// features, keyed by feature id.
struct ModSelection {
    bool enabled = false;  // packages without features only
    std::string version;   // empty = the highest installed version
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

// The complete plan for one launch. Writes, overlays and media are held by the plan itself, but
// packages are bare pointers, so the plan must not be used after its manager is destroyed or its
// catalog entries are removed.
struct ModResolution {
    struct Write {
        struct Field {
            // With a write at 0x100, a field offset of 4 lands at 0x104.
            uint64_t offset = 0;  // relative to the write's offset
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t offset = 0;
        std::vector<uint8_t> guard;
        std::vector<uint8_t> replace;  // whole-range write; empty for a sparse one
        std::vector<Field> owned;      // sparse write: ordered by offset
        std::string package;
        std::string feature;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> data;
        std::string sha256;
        std::string expected_sha256;
        std::string package;
        std::string feature;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        int64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
        bool netplay_local_view = false;
        bool netplay_input = false;
    };
    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        std::shared_ptr<const std::vector<uint8_t>> media;  // verified media only; shared between copies
    };
    // Room for two parties, so that a clash can name both the feature that hit it and the one it
    // collided with.
    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };
    // A feature nobody switched on directly, recorded with the feature that needs it so that the
    // user can be told why it is active.
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    // False until resolution succeeds, so a default-constructed plan is not mistaken for a usable
    // one.
    bool ok = false;
    std::string fingerprint;
    std::vector<const ModPackage *> packages;  // into the resolving manager's catalog
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    // The selections belonging to this plan; later changes in the manager do not alter this copy.
    std::map<std::string, ModSelection> selections;
    std::vector<std::string> errors;
};

// Owns the catalog and the user's selections. Preparation must come before resolution when
// packages need it: prepare_resources stores the paths it obtains in selections, while resolve is
// const and works from what is already there. The members are public and carry no lock, so sharing
// a manager between threads needs outside coordination.
class ModPackageManager {
public:
    std::filesystem::path root;
    bool keep_developer_features = true;
    std::vector<std::string> scan_errors;
    // The inner map sorts versions as text, which puts "1.10" before "1.9"; the last entry is
    // therefore not necessarily the highest version. Map nodes do not move, so a ModPackage
    // pointer survives other insertions but not the removal of its own entry.
    std::map<std::string, std::map<std::string, ModPackage>> packages;  // id -> version text -> package
    std::map<std::string, ModSelection> selections;
    std::map<std::string, std::filesystem::path> sources;

    // Only stores the folder; the catalog stays empty until a scan.
    explicit ModPackageManager(std::filesystem::path root_folder = {}) : root(std::move(root_folder)) {}

    // Static, so a manifest can be read and checked without a catalog or any selection state.
    static bool read_manifest(const std::filesystem::path &manifest, ModPackage &out, std::string *error);

    // Catalog.
    void set_root(std::filesystem::path folder);
    bool scan(std::string *error);
    bool scan_root(const std::filesystem::path &folder, ModPackageOrigin origin, std::string *error);
    void migrate_legacy_root();
    // Just composes the path; it neither creates the folder nor checks that it exists.
    std::filesystem::path installed_root() const { return root / "installed"; }
    // May return null, so callers test it before use. The pointer refers into packages and is not
    // theirs to free.
    const ModPackage *selected_package(const std::string &id) const;

    // Archives.
    bool install_archive(const std::filesystem::path &archive, std::string *id, std::string *version,
                         std::string *error);
    bool remove_version(const std::string &id, const std::string &version, std::string *error);

    // Selection state.
    bool load_state(std::string *error);
    bool save_state(std::string *error) const;
    const ModFeature *selected_feature(const std::string &package, const std::string &feature) const;
    bool feature_enabled(const std::string &package, const std::string &feature) const;
    std::string feature_option_value(const std::string &package, const std::string &feature,
                                     const std::string &option) const;
    // Takes the value from a resolved plan, so code acting on that plan does not mix in selections
    // changed afterwards.
    std::string feature_option_value(const ModResolution &plan, const std::string &package,
                                     const std::string &feature, const std::string &option) const;
    // An empty path means nothing is selected; prepare_resources relies on this to spot absent
    // inputs.
    std::filesystem::path feature_resource_path(const std::string &package, const std::string &feature,
                                                const std::string &resource) const;
    std::vector<std::string> dormant_selections() const;

    // Selection changes.
    bool set_enabled(const std::string &package, bool enabled, std::string *error);
    bool select_version(const std::string &package, const std::string &version, std::string *error);
    bool set_option(const std::string &package, const std::string &option, const std::string &value,
                    std::string *error);
    bool set_feature_enabled(const std::string &package, const std::string &feature, bool enabled,
                             std::string *error);
    bool set_feature_option(const std::string &package, const std::string &feature, const std::string &option,
                            const std::string &value, std::string *error);
    bool set_feature_resource_path(const std::string &package, const std::string &feature,
                                   const std::string &resource, const std::filesystem::path &path,
                                   std::string *error);
    // Builds a new map and leaves the stored selections untouched. Each of the three report
    // pointers may be null when the caller does not want that report.
    std::map<std::string, ModSelection> effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit,
                                                             std::vector<ModResolution::Diagnostic> *diagnostics,
                                                             std::vector<std::string> *messages) const;
    bool feature_implicitly_enabled(const std::string &package, const std::string &feature) const;

    // Resolution and media.
    ModResolution resolve(const std::string &game_id, const std::string &exe_sha256, const std::string &disc_sha256,
                          bool defer_prepared_media) const;
    // The alternate flag picks the preparer's second function. The disc and imports paths are
    // handed to the preparer unchanged, and selections are updated all together or not at all.
    bool prepare_resources(const std::string &game_id, const std::filesystem::path &disc_path,
                           const std::filesystem::path &imports_dir, std::string *error, bool alternate);
};

// Value texts shared by the whole mod system.
bool valid_id(const std::string &text);
bool valid_sha256(const std::string &text);
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out);
bool parse_canonical_int64(const std::string &text, int64_t &out);
bool valid_option_value(const ModOption &option, const std::string &value);
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes, std::string *error);
bool safe_archive_name(const std::string &name);
std::string fingerprint_text(const std::string &bytes);
const char *mod_channel_name(ModChannel channel);
bool mod_channel_from_name(const std::string &text, ModChannel &out);

// Plan canonical text: its SHA-256 (fingerprint_text) is the plan's fingerprint.
std::string hex_bytes(const std::vector<uint8_t> &bytes);
std::string canonical_resolution(const std::vector<const ModPackage *> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &source_disc);

// Plugin registry: compiled-in code that manifests name by id. Filled by static constructors; sealed
// when start-up ends, after which every registration is refused.
struct ModFunctionEntryHook {
    uint32_t address = 0;
    void (*function)(CPUState *, uint32_t) = nullptr;
    // Differs from function in returning an int to its caller. Both pointers start null, so test
    // the one needed before calling it.
    int (*filter)(CPUState *, uint32_t) = nullptr;
};

struct ModInstructionHook {
    // Without those bits the cached and uncached addresses of an instruction compare equal:
    // 0x80012340 and 0xA0012340 are both kept as 0x00012340.
    uint32_t address = 0;  // top three bits removed
    uint32_t expected = 0;
    void (*function)(CPUState *, uint32_t) = nullptr;
};

// Everything registered under one id. Savestate, activation and vblank have one slot each, while
// the hooks are lists, as a plug-in may attach to several addresses.
struct RegisteredPlugin {
    void (*savestate)() = nullptr;
    void (*activation)() = nullptr;
    void (*vblank)() = nullptr;
    std::vector<ModFunctionEntryHook> entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
};

// Holds references, not copies, so it is valid only as long as both maps are; a resolver should
// not keep it after returning.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage *> &packages;
    const std::map<std::string, ModSelection> &selections;
};

using ModBuiltinResolver =
    std::function<bool(const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                       std::vector<ModResolution::Write> &, std::vector<std::string> &)>;

// Built afresh for each enabled feature. The package pointer belongs to the catalog, and base_dir
// is the parent of the manager's root folder.
struct ModPrepareContext {
    const ModPackage *package = nullptr;
    std::string feature;
    std::filesystem::path disc_path;
    std::filesystem::path imports_dir;
    std::filesystem::path base_dir;
    // Has a key for each input-only resource of the feature, with an empty path where an optional
    // one was not selected.
    std::map<std::string, std::filesystem::path> inputs;
};

using ModMediaPrepareFunction =
    std::function<bool(const ModPrepareContext &, std::map<std::string, std::filesystem::path> &, std::string &)>;

// Two ways to prepare the same media, chosen by the alternate flag. Either may be left empty, but
// selecting an empty one makes preparation fail.
struct MediaPreparer {
    ModMediaPrepareFunction primary;
    ModMediaPrepareFunction alternate;
};

// These views are read-only; entries are added through the register functions below.
const std::map<std::string, RegisteredPlugin> &registered_plugins();
const std::map<std::string, ModBuiltinResolver> &builtin_resolvers();
const std::map<std::string, MediaPreparer> &media_preparers();

// The result must be checked by callers that depend on the registration, since a sealed registry
// answers false and does not stop the program.
bool mod_register_activation_plugin(const std::string &id, void (*fn)());
bool mod_register_vblank_plugin(const std::string &id, void (*fn)());
bool mod_register_savestate_plugin(const std::string &id, void (*fn)());
bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t));
bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t));
bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, int (*fn)(CPUState *, uint32_t));
bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t expected,
                                     void (*fn)(CPUState *, uint32_t));
bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver);
bool mod_register_media_preparer(const std::string &id, ModMediaPrepareFunction primary,
                                 ModMediaPrepareFunction alternate);

bool mod_plugin_registered(const std::string &id);
std::vector<std::string> mod_registered_plugin_ids();
// The hook lists come back by value, so a caller may keep or change its list without touching the
// registry.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id);
// Activation callbacks take no arguments. Some ask for the current feature's options or resources,
// as the bezel and HD texture plug-ins do, so the feature being activated must be set as current
// before this is called.
void mod_invoke_activation_plugin(const std::string &id);
void mod_invoke_vblank_plugin(const std::string &id);
void mod_invoke_savestate_plugin(const std::string &id);

// Ends registration: called by main once start-up is over.
void mod_seal_plugin_registry();
void mod_clear_plugins_for_tests();  // also lifts the seal
void mod_clear_builtin_resolvers_for_tests();

struct ModPluginAudit {
    std::vector<std::string> undeclared;  // registered ids no manifest declares
    std::vector<std::string> declared;    // sorted, without repeats
    std::vector<std::string> errors;      // "path: message" or "path: not a directory"
    size_t manifest_count = 0;
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path> &folders);

}  // namespace KorvalithV4

extern "C" {
// C-linkage entry used by the built-in plug-ins from their static initialisers, hence before main
// and before the registry is sealed.
int psx_mod_register_activation_plugin(const char *id, void (*fn)(void));
int psx_mod_register_vblank_plugin(const char *id, void (*fn)(void));
int psx_mod_register_savestate_plugin(const char *id, void (*fn)(void));
}
