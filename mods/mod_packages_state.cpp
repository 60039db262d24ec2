// Selection state: state.toml and the queries over the stored choices.
#include "mods/mod_packages_detail.h"

#include "host/file_replace.h"
#include "mods/mod_toml.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace KorvalithV4 {

// An explicit choice wins when enabled_set is true. An entry may exist just to hold option values
// or resource paths, and then the manifest default still counts. For a legacy feature this gives
// the default and not its real state, so use feature_on when the kind is unknown.
bool is_feature_enabled(const ModPackage &, const ModSelection &selection, const ModFeature &feature)
{
    if (!feature.legacy) {
        const auto it = selection.features.find(feature.id);
        if (it != selection.features.end() && it->second.enabled_set)
            return it->second.enabled;
    }
    return feature.default_enabled;
}

// A legacy feature follows the package-wide switch and ignores its default_enabled.
bool feature_on(const ModPackage &package, const ModSelection &selection, const ModFeature &feature)
{
    return feature.legacy ? selection.enabled : is_feature_enabled(package, selection, feature);
}

// Looks in the stored values first, then at the manifest default, and ends with an empty string
// for an unknown option. Stored text is returned without a validity check, so callers that need a
// number parse it themselves.
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option)
{
    const ModFeature *f = find_feature(package, feature);
    const std::map<std::string, std::string> *values = nullptr;
    if (f && f->legacy) {
        values = &selection.values;
    } else {
        const auto it = selection.features.find(feature);
        if (it != selection.features.end())
            values = &it->second.values;
    }
    if (values) {
        const auto v = values->find(option);
        if (v != values->end())
            return v->second;
    }
    const ModOption *o = find_option(package, feature, option);
    return o ? o->default_value : std::string();
}

// Answers what an option would be if one change were made, without editing the selection. The
// override applies when all three pointers are set and both names match; an empty new value still
// counts.
std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature, const std::string &option,
                                     const std::string *over_feature, const std::string *over_option,
                                     const std::string *over_value)
{
    if (over_feature && over_option && over_value && *over_feature == feature && *over_option == option)
        return *over_value;
    return effective_option_value(package, selection, feature, option);
}

// Every condition must hold, and an empty set matches. Values are compared as exact text, so true
// does not match 1.
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const std::map<std::string, std::string> &conditions)
{
    for (const auto &[option, value] : conditions)
        if (effective_option_value(package, selection, feature, option) != value)
            return false;
    return true;
}

// Gives the path stored for this feature, or an empty one when there is none. Legacy features get
// an empty path in any case.
fs::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                 const std::string &feature, const std::string &resource)
{
    const ModFeature *f = find_feature(package, feature);
    if (!f || f->legacy)
        return {};
    const auto it = selection.features.find(feature);
    if (it == selection.features.end())
        return {};
    const auto r = it->second.resources.find(resource);
    return r != it->second.resources.end() ? fs::path(r->second) : fs::path();
}

// A package that declares no features never counts as enabled, so resolve leaves it out of the
// active set.
bool has_enabled_feature(const ModPackage &package, const ModSelection &selection)
{
    for (const ModFeature &f : package.feature)
        if (feature_on(package, selection, f))
            return true;
    return false;
}

// Builds a basic TOML string, used for both keys and values. Without the escapes, a quote or the
// backslash in a Windows path would end or alter the string when it is read back.
std::string quote_toml(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Other control bytes and DEL cannot stand raw in a TOML string.
            if ((uint8_t(c) < 0x20 && c != '\t') || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(uint8_t(c)));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

namespace {

// Option values are kept as text whatever their type in the file, so the integer 5 and the string
// 5 read the same. Floats, dates, arrays and tables are refused with the caller's message.
std::string scalar_text(const toml::value &v, const char *message)
{
    if (v.is_string())
        return toml::get<std::string>(v);
    if (v.is_boolean())
        return v.as_boolean() ? "true" : "false";
    if (v.is_integer())
        return std::to_string(v.as_integer());
    mod_fail(message);
}

std::map<std::string, std::string> read_values(const toml::value &entry, const char *message)
{
    std::map<std::string, std::string> values;
    if (entry.contains("values"))
        for (const auto &[key, v] : toml::find(entry, "values").as_table())
            values[key] = scalar_text(v, message);
    return values;
}

// Quotes text for state.toml; text that is not UTF-8 cannot be written and marks the document bad.
struct StateWriter {
    std::string text;
    // Once false it stays false. The text is still built, but save_state checks this flag before
    // it touches the disk.
    bool utf8 = true;
    void quoted(const std::string &value)
    {
        utf8 = utf8 && valid_utf8(value);
        text += quote_toml(value);
    }
    void line(const std::string &key, const std::string &value)
    {
        text += key + " = ";
        quoted(value);
        text += "\n";
    }
    // Option names, resource ids and source names come from data, so the key is quoted as well;
    // line is for fixed key names that are valid bare keys.
    void pair(const std::string &key, const std::string &value)
    {
        quoted(key);
        text += " = ";
        quoted(value);
        text += "\n";
    }
};

}  // namespace

// Replaces the stored choices with those in state.toml. A missing file counts as success and
// leaves them empty. Problems in the document surface as exceptions, which become one message with
// the path in front.
bool ModPackageManager::load_state(std::string *error)
{
    selections.clear();
    sources.clear();
    const fs::path path = root / "state.toml";
    file_replace_remove_stale(path.c_str());  // what a killed save left beside the file
    std::error_code ec;
    const bool present = fs::exists(path, ec);
    // Being unable to tell whether the file exists is an error and not an absence; otherwise an
    // unreachable folder would look like empty choices.
    if (ec) {
        if (error)
            *error = path.string() + ": " + ec.message();
        return false;
    }
    if (!present)
        return true;
    try {
        const toml::value doc = mod_parse_toml(path);
        const int64_t format_version = toml::find<int64_t>(doc, "format_version");
        if (format_version != 1 && format_version != 2)
            mod_fail("unsupported state format_version");
        if (doc.contains("sources"))
            for (const auto &[key, v] : toml::find(doc, "sources").as_table()) {
                if (!valid_id(key) || !v.is_string())
                    mod_fail("invalid shared source binding");
                sources[key] = fs::path(toml::get<std::string>(v));
            }
        if (doc.contains("package"))
            for (const toml::value &entry : toml::find(doc, "package").as_array()) {
                const std::string id = toml::find<std::string>(entry, "id");
                if (!valid_id(id))
                    mod_fail("invalid state package id");
                ModSelection &s = selections[id];
                // A missing or non-boolean value reads as off, and a version that is missing or
                // not a string reads as empty. Feature entries below are stricter and fail without
                // a boolean enabled.
                s.enabled = entry.contains("enabled") && entry.at("enabled").is_boolean() &&
                            entry.at("enabled").as_boolean();
                s.version = entry.contains("version") && entry.at("version").is_string()
                                ? toml::get<std::string>(entry.at("version"))
                                : std::string();
                s.values = read_values(entry, "state option values must be scalar");
                s.features.clear();
            }
        // A format 1 file yields sources and package entries alone; feature entries in it are
        // ignored.
        if (format_version == 2 && doc.contains("feature"))
            for (const toml::value &entry : toml::find(doc, "feature").as_array()) {
                const std::string package = toml::find<std::string>(entry, "package_id");
                const std::string id = toml::find<std::string>(entry, "id");
                if (!valid_id(package) || !valid_id(id))
                    mod_fail("invalid state feature identity");
                ModFeatureSelection f;
                f.enabled = toml::find<bool>(entry, "enabled");
                // The file has no way to say unset, so a listed feature counts as an explicit
                // choice. save_state prepares for this by writing the default in force.
                f.enabled_set = true;
                f.values = read_values(entry, "state feature option values must be scalar");
                if (entry.contains("resources"))
                    for (const auto &[key, v] : toml::find(entry, "resources").as_table()) {
                        if (!valid_id(key))
                            mod_fail("invalid state feature resource id");
                        if (!v.is_string())
                            mod_fail("state feature resource paths must be strings");
                        f.resources[key] = toml::get<std::string>(v);
                    }
                // Creates the package's selection if no package entry came before. A repeated
                // feature entry replaces the earlier one as a whole.
                selections[package].features[id] = std::move(f);
            }
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = path.string() + ": " + e.what();
        return false;
    }
}

// Builds the whole document in memory, checks it, then swaps it in for the old file. Order matters
// in TOML: format_version must come before the first table header, or it would belong to that
// table.
bool ModPackageManager::save_state(std::string *error) const
{
    StateWriter w;
    w.text = "format_version = 2\n";
    if (!sources.empty()) {
        w.text += "\n[sources]\n";
        for (const auto &[id, path] : sources)
            w.pair(id, path.string());
    }
    for (const auto &[id, s] : selections) {
        w.text += "\n[[package]]\n";
        w.line("id", id);
        if (!s.version.empty())
            w.line("version", s.version);
        const ModPackage *picked = find_selected(packages, id, s);
        // The switch and values are written for an installed legacy version; feature-style
        // packages keep theirs in the feature entries. enabled has to come before
        // [package.values], because keys after that header belong to the values table.
        if (picked && package_is_legacy(*picked)) {
            w.text += s.enabled ? "enabled = true\n" : "enabled = false\n";
            if (!s.values.empty()) {
                w.text += "[package.values]\n";
                for (const auto &[key, value] : s.values)
                    w.pair(key, value);
            }
        }
    }
    for (const auto &[id, s] : selections) {
        const ModPackage *picked = find_selected(packages, id, s);
        for (const auto &[fid, f] : s.features) {
            // An entry made by setting an option or path may have enabled_set false, and its
            // enabled flag then says nothing. The manifest default is written instead, because
            // load_state treats the value as explicit. A feature that is on by default thus stays
            // on after a save and load.
            bool enabled = f.enabled;
            if (!f.enabled_set && picked)
                if (const ModFeature *feature = find_feature(*picked, fid))
                    enabled = feature->default_enabled;
            w.text += "\n[[feature]]\n";
            w.line("package_id", id);
            w.line("id", fid);
            w.text += enabled ? "enabled = true\n" : "enabled = false\n";
            if (!f.values.empty()) {
                w.text += "[feature.values]\n";
                for (const auto &[key, value] : f.values)
                    w.pair(key, value);
            }
            if (!f.resources.empty()) {
                w.text += "[feature.resources]\n";
                for (const auto &[key, value] : f.resources)
                    w.pair(key, value);
            }
        }
    }
    // Refused before the folder or file is touched, so the last saved state remains.
    if (!w.utf8) {
        if (error)
            *error = "cannot save mod state: a path or value is not valid UTF-8";
        return false;
    }
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        if (error)
            *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    // Replaced whole through a temporary file of this process's own: runs sharing a mods folder never
    // rename each other's half-written copy.
    char why[512];
    FileReplace replace;
    if (file_replace_begin(&replace, (root / "state.toml").c_str(), why, sizeof why) != 0) {
        if (error)
            *error = "cannot write " + replace.temp;
        return false;
    }
    // A short write, for instance on a full disk, must not reach the commit, which would publish a
    // cut-off document.
    if (std::fwrite(w.text.data(), 1, w.text.size(), replace.file) != w.text.size()) {
        if (error)
            *error = "cannot finish " + replace.temp;
        file_replace_abandon(&replace);
        return false;
    }
    if (file_replace_commit(&replace, false, why, sizeof why) != 0) {
        if (error)
            *error = std::string("cannot publish state: ") + why;
        return false;
    }
    return true;
}

const ModFeature *ModPackageManager::selected_feature(const std::string &package, const std::string &feature) const
{
    const ModPackage *version = selected_package(package);
    return version ? find_feature(*version, feature) : nullptr;
}

namespace {

const ModSelection &stored_or_default(const std::map<std::string, ModSelection> &selections, const std::string &id)
{
    static const ModSelection k_default;
    const auto it = selections.find(id);
    return it != selections.end() ? it->second : k_default;
}

}  // namespace

// Reports the stored choice or the default, without requirements from other packages;
// feature_implicitly_enabled relies on that to tell the two apart.
bool ModPackageManager::feature_enabled(const std::string &package, const std::string &feature) const
{
    const ModPackage *version = selected_package(package);
    const ModFeature *f = version ? find_feature(*version, feature) : nullptr;
    return f && feature_on(*version, stored_or_default(selections, package), *f);
}

std::string ModPackageManager::feature_option_value(const std::string &package, const std::string &feature,
                                                    const std::string &option) const
{
    const ModPackage *version = selected_package(package);
    return version ? effective_option_value(*version, stored_or_default(selections, package), feature, option)
                   : std::string();
}

// Reads the selections a plan was resolved with, including options that requirements set, instead
// of the stored ones. resolve fills plan.selections on success, so for a failed plan this yields
// manifest defaults.
std::string ModPackageManager::feature_option_value(const ModResolution &plan, const std::string &package,
                                                    const std::string &feature, const std::string &option) const
{
    const ModPackage *version = selected_package(package);
    return version ? effective_option_value(*version, stored_or_default(plan.selections, package), feature, option)
                   : std::string();
}

// A shared resource is looked up by source name: first the binding in sources, then a path stored
// for a resource with the same source in an installed package. So one choice can serve several
// packages. Other resources use the path stored for their own feature.
fs::path ModPackageManager::feature_resource_path(const std::string &package, const std::string &feature,
                                                  const std::string &resource) const
{
    const ModPackage *version = selected_package(package);
    if (!version)
        return {};
    const ModResource *r = find_resource(*version, feature, resource);
    if (r && !r->shared_source.empty()) {
        const auto bound = sources.find(r->shared_source);
        if (bound != sources.end())
            return bound->second;
        for (const auto &entry : packages) {
            const auto stored = selections.find(entry.first);
            const ModPackage *other = selected_package(entry.first);
            if (!other || stored == selections.end())
                continue;
            for (const ModResource &o : other->resource) {
                if (o.shared_source != r->shared_source)
                    continue;
                fs::path path = effective_resource_path(*other, stored->second, o.feature, o.id);
                if (!path.empty())
                    return path;
            }
        }
        return {};
    }
    return effective_resource_path(*version, stored_or_default(selections, package), feature, resource);
}

// Lists packages that have stored choices but no installed version. Their entries stay in
// selections and save_state still writes their version and features, so those choices return if
// the package is installed again.
std::vector<std::string> ModPackageManager::dormant_selections() const
{
    std::vector<std::string> ids;
    for (const auto &[id, s] : selections) {
        const auto it = packages.find(id);
        if (it == packages.end() || it->second.empty())
            ids.push_back(id);
    }
    return ids;
}

}  // namespace KorvalithV4
