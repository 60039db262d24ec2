// Registry of compiled-in native code that manifests name by id: plugins, built-in resolvers and media
// preparers, and the audit of manifests against the registered plugins.
#include "mods/mod_packages_detail.h"

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Created on first use, so static constructors may register in any order.
std::map<std::string, RegisteredPlugin> &plugin_table()
{
    static std::map<std::string, RegisteredPlugin> table;
    return table;
}

std::map<std::string, ModBuiltinResolver> &resolver_table()
{
    static std::map<std::string, ModBuiltinResolver> table;
    return table;
}

std::map<std::string, MediaPreparer> &preparer_table()
{
    static std::map<std::string, MediaPreparer> table;
    return table;
}

// Once set, open_for refuses further ids for plugins, resolvers and preparers alike. Lookups and
// invocations don't consult it.
bool s_sealed = false;

bool open_for(const std::string &id) { return !s_sealed && valid_id(id); }

// Fills one callback slot, chosen by the member pointer. A slot that is already taken is refused
// rather than replaced, even for the same function. Arguments are checked before the table is
// indexed, because operator[] would create an empty record for a refused id.
template <typename Fn> bool register_callback(const std::string &id, Fn fn, Fn RegisteredPlugin::*slot)
{
    if (!fn || !open_for(id))
        return false;
    RegisteredPlugin &record = plugin_table()[id];
    if (record.*slot)
        return false;
    record.*slot = fn;
    return true;
}

// Shared by hooks and filters; each caller passes one of the two and null for the other. Addresses
// are compared without their top three bits, so 0x80010000 and 0xA0010000 count as the same entry
// and the second is refused. That check covers a single id: another plugin may hook the same
// address. The address is stored as given.
bool register_entry(const std::string &id, uint32_t address, void (*hook)(CPUState *, uint32_t),
                    int (*filter)(CPUState *, uint32_t))
{
    if (!open_for(id) || address == 0 || (!hook && !filter))
        return false;
    RegisteredPlugin &record = plugin_table()[id];
    for (const ModFunctionEntryHook &h : record.entry_hooks)
        if ((h.address & 0x1FFFFFFF) == (address & 0x1FFFFFFF))
            return false;
    record.entry_hooks.push_back({address, hook, filter});
    return true;
}

// Returns a copy of the member, so callers can keep the result after the table changes. An unknown
// id gives T(), which is a null pointer for callbacks and an empty vector for hook lists, and
// using find keeps a lookup from adding a record.
template <typename T> T find_or(const std::string &id, T RegisteredPlugin::*member)
{
    const auto it = plugin_table().find(id);
    return it != plugin_table().end() ? it->second.*member : T();
}

}  // namespace

const std::map<std::string, RegisteredPlugin> &registered_plugins() { return plugin_table(); }
const std::map<std::string, ModBuiltinResolver> &builtin_resolvers() { return resolver_table(); }
const std::map<std::string, MediaPreparer> &media_preparers() { return preparer_table(); }

bool mod_register_activation_plugin(const std::string &id, void (*fn)())
{
    return register_callback(id, fn, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(const std::string &id, void (*fn)())
{
    return register_callback(id, fn, &RegisteredPlugin::vblank);
}

bool mod_register_savestate_plugin(const std::string &id, void (*fn)())
{
    return register_callback(id, fn, &RegisteredPlugin::savestate);
}

bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t))
{
    // The range test and the stored address use the masked form: 0x8F000010 becomes 0x0F000010,
    // which is accepted.
    const uint32_t physical = address & 0x1FFFFFFF;
    if (!fn || !open_for(id) || address % 4 != 0 || physical < 0x0F000000 || physical > 0x0FFFFFFF ||
        address > 0xBFFFFFFF)
        return false;
    // Unlike entry hooks, a guest function address must be unique across all plugins, so the whole
    // table is searched. This happens before the record is created, so a refused call adds
    // nothing.
    for (const auto &entry : plugin_table())
        for (const ModFunctionEntryHook &g : entry.second.guest_functions)
            if (g.address == physical)
                return false;
    plugin_table()[id].guest_functions.push_back({physical, fn, nullptr});
    return true;
}

bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t))
{
    return fn && register_entry(id, address, fn, nullptr);
}

bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, int (*fn)(CPUState *, uint32_t))
{
    return fn && register_entry(id, address, nullptr, fn);
}

bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t expected,
                                     void (*fn)(CPUState *, uint32_t))
{
    // The mask demands a multiple of 4 and zero in bits 23 to 28, which leaves masked addresses
    // below 0x00800000. For example, 0x80010004 passes and is stored as 0x00010004, while
    // 0x80010006 and 0x80800000 are refused.
    if (!fn || !open_for(id) || address > 0xBFFFFFFF || (address & 0x1F800003) != 0)
        return false;
    RegisteredPlugin &record = plugin_table()[id];
    for (const ModInstructionHook &h : record.instruction_hooks)
        if (h.address == (address & 0x1FFFFFFF))
            return false;
    record.instruction_hooks.push_back({address & 0x1FFFFFFF, expected, fn});
    return true;
}

bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver)
{
    // The first registration of an id wins; a second one returns false and leaves the existing
    // resolver in place.
    if (!open_for(id) || !resolver || resolver_table().count(id))
        return false;
    resolver_table()[id] = std::move(resolver);
    return true;
}

bool mod_register_media_preparer(const std::string &id, ModMediaPrepareFunction primary,
                                 ModMediaPrepareFunction alternate)
{
    // A primary function is required, but the alternate may be empty and is stored that way.
    if (!open_for(id) || !primary || preparer_table().count(id))
        return false;
    preparer_table()[id] = {std::move(primary), std::move(alternate)};
    return true;
}

bool mod_plugin_registered(const std::string &id)
{
    const auto it = plugin_table().find(id);
    if (it == plugin_table().end())
        return false;
    const RegisteredPlugin &p = it->second;
    return p.activation || p.vblank || p.savestate || !p.entry_hooks.empty() || !p.guest_functions.empty() ||
           !p.instruction_hooks.empty();
}

std::vector<std::string> mod_registered_plugin_ids()
{
    std::vector<std::string> ids;
    for (const auto &[id, p] : plugin_table())
        if (p.activation || p.vblank || !p.entry_hooks.empty() || !p.guest_functions.empty())
            ids.push_back(id);
    return ids;
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id)
{
    return find_or(id, &RegisteredPlugin::entry_hooks);
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id)
{
    return find_or(id, &RegisteredPlugin::guest_functions);
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id)
{
    return find_or(id, &RegisteredPlugin::instruction_hooks);
}

void mod_invoke_activation_plugin(const std::string &id)
{
    // An id that is unknown or has no activation callback yields null, and the call does nothing.
    if (void (*fn)() = find_or(id, &RegisteredPlugin::activation))
        fn();
}

void mod_invoke_vblank_plugin(const std::string &id)
{
    if (void (*fn)() = find_or(id, &RegisteredPlugin::vblank))
        fn();
}

void mod_invoke_savestate_plugin(const std::string &id)
{
    if (void (*fn)() = find_or(id, &RegisteredPlugin::savestate))
        fn();
}

void mod_seal_plugin_registry() { s_sealed = true; }

// Also lifts the seal, so registration can start again. Built-in resolvers and media preparers
// stay registered.
void mod_clear_plugins_for_tests()
{
    plugin_table().clear();
    s_sealed = false;
}

void mod_clear_builtin_resolvers_for_tests() { resolver_table().clear(); }

// Collects the plugin ids declared by manifests under the given folders and lists registered ids
// that none of them declares. Problems are gathered in errors and don't stop the audit, so
// undeclared may list too much when a manifest couldn't be read.
ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path> &folders)
{
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path &folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            audit.errors.push_back(folder.string() + ": not a directory");
            continue;
        }
        ec.clear();
        // The error_code overloads report failures without throwing. An error ends the walk of
        // this folder and is recorded after the loop; manifests already read still count.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // Kept apart from ec so that failing to query one entry's type skips that entry and
            // doesn't end the walk.
            std::error_code type_ec;
            if (it->path().filename() != "manifest.toml" || !it->is_regular_file(type_ec))
                continue;
            ModPackage package;
            std::string reason;
            if (!ModPackageManager::read_manifest(it->path(), package, &reason)) {
                audit.errors.push_back(reason);
                continue;
            }
            ++audit.manifest_count;
            for (const ModPlugin &p : package.plugin)
                declared.insert(p.id);
        }
        if (ec)
            audit.errors.push_back(folder.string() + ": " + ec.message());
    }
    // The set has already removed duplicates and sorted the ids, so the result doesn't depend on
    // directory order.
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string &id : mod_registered_plugin_ids())
        if (!declared.count(id))
            audit.undeclared.push_back(id);
    return audit;
}

}  // namespace KorvalithV4

extern "C" {

// C entry point returning 1 on success and 0 on refusal. The null test must come first, because
// building a std::string from a null pointer is undefined behaviour; a null fn is refused further
// down by register_callback.
int psx_mod_register_activation_plugin(const char *id, void (*fn)(void))
{
    return id && KorvalithV4::mod_register_activation_plugin(id, fn) ? 1 : 0;
}

int psx_mod_register_vblank_plugin(const char *id, void (*fn)(void))
{
    return id && KorvalithV4::mod_register_vblank_plugin(id, fn) ? 1 : 0;
}

int psx_mod_register_savestate_plugin(const char *id, void (*fn)(void))
{
    return id && KorvalithV4::mod_register_savestate_plugin(id, fn) ? 1 : 0;
}
}
