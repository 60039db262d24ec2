// manifest.toml reader: every rule of the format, the first broken one ends the read with one message.
#include "mods/mod_packages_detail.h"

#include "mods/mod_toml.h"

namespace KorvalithV4 {

namespace {

// Reading modes: required keys throw the library's error; strict keys take a default only when absent;
// lenient keys also take it when the value has another type.
std::string req_string(const toml::value &t, const char *key) { return toml::find<std::string>(t, key); }
// Integers are read as signed 64-bit, so a caller sees a negative or oversized number as written
// and can reject it before casting to an unsigned or narrower field.
int64_t req_int(const toml::value &t, const char *key) { return toml::find<int64_t>(t, key); }
bool req_bool(const toml::value &t, const char *key) { return toml::find<bool>(t, key); }

std::string strict_string(const toml::value &t, const char *key, const std::string &fallback)
{
    // The conversion runs for a key that is present, so a number written where text is due stops
    // the read instead of turning into the fallback.
    return t.contains(key) ? toml::find<std::string>(t, key) : fallback;
}

std::string lenient_string(const toml::value &t, const char *key, const std::string &fallback)
{
    if (t.contains(key) && t.at(key).is_string())
        return toml::get<std::string>(t.at(key));
    return fallback;
}

bool lenient_bool(const toml::value &t, const char *key, bool fallback)
{
    if (t.contains(key) && t.at(key).is_boolean())
        return t.at(key).as_boolean();
    return fallback;
}

int64_t lenient_int(const toml::value &t, const char *key, int64_t fallback)
{
    if (t.contains(key) && t.at(key).is_integer())
        return t.at(key).as_integer();
    return fallback;
}

const toml::array *find_array(const toml::value &root, const char *key)
{
    // Null means the key is absent, which callers take as "section not used". A key holding
    // something other than an array makes as_array throw. The pointer refers into root and is
    // valid only while root lives.
    return root.contains(key) ? &toml::find(root, key).as_array() : nullptr;
}

// A closed table names every key it does not know.
void check_keys(const toml::value &t, std::initializer_list<const char *> known, const std::string &what)
{
    // Compares the entry's keys with the allowed list by exact text, so a misspelt optional key
    // such as "adend" is reported by name rather than silently replaced by its default.
    for (const auto &entry : t.as_table()) {
        bool ok = false;
        for (const char *k : known)
            ok = ok || entry.first == k;
        if (!ok)
            mod_fail(what + " has unknown field: " + entry.first);
    }
}

// rfind with start position 0 can match only at the beginning, so this is a prefix test that does
// not scan the rest. Text shorter than the prefix gives npos and thus false.
bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool http_url(const std::string &url) { return starts_with(url, "https://") || starts_with(url, "http://"); }

// Folds "no such option" and "option of another type" into one null result, so callers check once
// and report one message. It needs read_options to have filled the package first.
const ModOption *integer_option(const ModPackage &package, const std::string &feature, const std::string &id)
{
    const ModOption *option = find_option(package, feature, id);
    return option && option->type == ModOptionType::integer ? option : nullptr;
}

// Merges the two spellings of a condition, the when_option/when_value pair and the "when" table,
// into one map from option id to required value, then checks the merged map against the options of
// the given feature. Options must already be in the package, otherwise each condition would be
// refused as unknown.
void read_conditions(const toml::value &t, const ModPackage &package, const std::string &feature,
                     std::map<std::string, std::string> &conditions, const std::string &context)
{
    const std::string when_option = strict_string(t, "when_option", "");
    const std::string when_value = strict_string(t, "when_value", "");
    // The comparison of the two empty tests is an exclusive or: one half without the other fails,
    // both or neither passes. A key set to an empty string counts as not given.
    if (when_option.empty() != when_value.empty())
        mod_fail(context + " condition requires both when_option and when_value");
    if (!when_option.empty())
        conditions[when_option] = when_value;
    // Naming the same option in both spellings is accepted when the values agree. With when_option
    // = "mode" and when_value = "hard", a table of mode = "hard" merges into one entry, while mode
    // = "easy" is a conflict.
    if (t.contains("when")) {
        const auto when = toml::find<std::map<std::string, std::string>>(t, "when");
        for (const auto &[key, value] : when) {
            const auto it = conditions.find(key);
            if (it != conditions.end() && it->second != value)
                mod_fail(context + " has conflicting conditions for " + key);
            conditions[key] = value;
        }
    }
    // Runs after the merge so that both spellings pass the same checks. The lookup is limited to
    // the owner's feature, so an entry cannot depend on an option of a different feature.
    for (const auto &[key, value] : conditions) {
        const ModOption *option = find_option(package, feature, key);
        if (!option)
            mod_fail(context + " references unknown option");
        if (!valid_option_value(*option, value))
            mod_fail(context + " condition has invalid option value");
    }
}

// Copies one condition into the separate option/value pair kept beside the map. std::map sorts by
// key, so this is the alphabetically first id, not the first one written: {zoom: "1", aspect: "2"}
// yields aspect and "2". With no conditions the outputs stay unchanged.
void first_condition(const std::map<std::string, std::string> &conditions, std::string &option, std::string &value)
{
    if (!conditions.empty()) {
        option = conditions.begin()->first;
        value = conditions.begin()->second;
    }
}

// In feature style the entry must name its owner. Otherwise everything belongs to the id "legacy",
// which has to match the id read_features gives its single generated feature.
std::string owning_feature(const toml::value &t, bool feature_style)
{
    return feature_style ? req_string(t, "feature") : std::string("legacy");
}

// Fills the top-level fields and checks just the links, the source URL and the channel; the
// remaining rules are in check_header, which must run next. The 64-bit format_version goes back to
// the caller because the later readers compare against it.
void read_header(const toml::value &root, ModPackage &out, int64_t &format_version)
{
    format_version = req_int(root, "format_version");
    // This is a narrowed copy for the package record. Version gates must use the 64-bit value,
    // since the cast drops the high bits.
    out.format_version = uint32_t(format_version);
    out.id = req_string(root, "id");
    out.version = req_string(root, "version");
    out.name = req_string(root, "name");
    out.author = strict_string(root, "author", "");
    if (const toml::array *links = find_array(root, "author_link")) {
        for (const toml::value &entry : *links) {
            ModAuthorLink link;
            link.name = req_string(entry, "name");
            link.url = req_string(entry, "url");
            // Compares with the links accepted so far, by exact name. The new link is appended
            // after the check, so it never matches itself.
            bool repeated = false;
            for (const ModAuthorLink &earlier : out.author_link)
                repeated = repeated || earlier.name == link.name;
            if (link.name.empty() || repeated)
                mod_fail("empty or duplicate author link name");
            if (!http_url(link.url))
                mod_fail("author link URL must use http or https");
            out.author_link.push_back(std::move(link));
        }
    }
    out.description = strict_string(root, "description", "");
    out.license = strict_string(root, "license", "");
    out.source_name = strict_string(root, "source_name", "");
    out.source_url = strict_string(root, "source_url", "");
    if (!out.source_url.empty() && !http_url(out.source_url))
        mod_fail("source URL must use http or https");
    // A URL without a name gets a generic title. A name without a URL is kept as it is.
    if (!out.source_url.empty() && out.source_name.empty())
        out.source_name = "Project page";
    out.resolver = strict_string(root, "resolver", "declarative");
    out.save_compatibility = strict_string(root, "save_compatibility", "shared");
    // The left side short-circuits: without a channel key, out.channel keeps the value it was
    // constructed with. An unknown name fails rather than falling back to that value.
    if (root.contains("channel") && !mod_channel_from_name(req_string(root, "channel"), out.channel))
        mod_fail("channel must be stable, experimental or developer");
}

// Checks the values read_header stored, so it must run after it and before the readers that depend
// on the version. It also reads "prepare", which read_resources later needs to be settled.
void check_header(const toml::value &root, ModPackage &out, int64_t format_version)
{
    // Checked on the 64-bit value: 2^32 + 1 must not pass as 1.
    if (format_version < 1 || format_version > 9)
        mod_fail("unsupported format_version");
    if (!valid_id(out.id))
        mod_fail("invalid package id");
    if (!parse_semver(out.version).valid || !valid_version_text(out.version))
        mod_fail("invalid semantic version");
    if (out.name.empty())
        mod_fail("package name is empty");
    if (out.resolver != "declarative" && !starts_with(out.resolver, "builtin:"))
        mod_fail("resolver must be declarative or builtin:<id>");
    if (out.save_compatibility != "shared" && out.save_compatibility != "isolated")
        mod_fail("save_compatibility must be shared or isolated");
    // Read leniently, so a value of another type counts as absent. A non-empty one needs both
    // version 9 and a valid id; either failing gives the same message.
    out.prepare = lenient_string(root, "prepare", "");
    if (!out.prepare.empty() && (format_version < 9 || !valid_id(out.prepare)))
        mod_fail("media preparation requires format_version 9 and a valid provider id");
}

// Reads the games the package applies to and its package-level relations. Ids of other packages
// are checked for form only, because nothing here looks them up.
void read_targets_and_links(const toml::value &root, ModPackage &out)
{
    if (const toml::array *targets = find_array(root, "target")) {
        for (const toml::value &entry : *targets) {
            ModTarget target;
            target.game_id = req_string(entry, "game_id");
            target.exe_sha256 = strict_string(entry, "exe_sha256", "");
            // Left empty when omitted. That is acceptable for a package without overlays;
            // read_overlays demands a valid hash on each target.
            target.disc_sha256 = strict_string(entry, "disc_sha256", "");
            if (target.game_id.empty())
                mod_fail("target game_id is empty");
            out.target.push_back(std::move(target));
        }
    }
    // Catches both a missing target key and an empty array, since either way nothing was appended.
    if (out.target.empty())
        mod_fail("package has no [[target]] entries");
    if (const toml::array *deps = find_array(root, "dependency")) {
        for (const toml::value &entry : *deps) {
            ModRequirement dep;
            dep.id = req_string(entry, "id");
            // An omitted version becomes "*", the same default that read_requirements uses.
            dep.version = strict_string(entry, "version", "*");
            if (!valid_id(dep.id))
                mod_fail("invalid dependency id");
            out.dependency.push_back(std::move(dep));
        }
    }
    // Asking for a vector of strings makes the library throw if an element has another type, so
    // the loop below checks only the form of the ids.
    if (root.contains("conflicts"))
        out.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
    for (const std::string &id : out.conflicts)
        if (!valid_id(id))
            mod_fail("invalid conflict id");
}

// Must run before the option, resource, constraint, patch, overlay and plugin readers, because
// they resolve their owner with find_feature. In feature style it reads the declared list;
// otherwise it creates one feature that stands for the whole package.
void read_features(const toml::value &root, ModPackage &out, int64_t format_version, bool feature_style)
{
    if (!feature_style) {
        ModFeature legacy;
        // This id must stay equal to the one owning_feature returns and the one read_derived_discs
        // passes to read_conditions. Changing it in one place would leave entries without an
        // owner.
        legacy.id = "legacy";
        legacy.name = out.name;
        legacy.author = out.author;
        legacy.description = out.description;
        legacy.channel = out.channel;
        legacy.legacy = true;
        out.feature.push_back(std::move(legacy));
        return;
    }
    // The dereference relies on feature_style meaning that root contains "feature", so find_array
    // cannot return null here. Calling this with feature_style true for a root without that key
    // would break it.
    for (const toml::value &entry : *find_array(root, "feature")) {
        ModFeature f;
        f.id = req_string(entry, "id");
        f.name = req_string(entry, "name");
        f.author = strict_string(entry, "author", "");
        f.description = strict_string(entry, "description", "");
        f.group = strict_string(entry, "group", "General");
        f.default_enabled = lenient_bool(entry, "default_enabled", false);
        f.hidden = lenient_bool(entry, "hidden", false);
        // The package channel is set first as the default, then replaced if the feature names its
        // own. This relies on read_header having filled out.channel.
        f.channel = out.channel;
        if (entry.contains("channel")) {
            if (format_version < 6)
                mod_fail("per-feature channel requires format_version 6");
            if (!mod_channel_from_name(req_string(entry, "channel"), f.channel))
                mod_fail("channel must be stable, experimental or developer");
        }
        // f is not in the list yet, so find_feature sees earlier features only: the first use of
        // an id passes and the second fails.
        if (!valid_id(f.id) || find_feature(out, f.id))
            mod_fail("invalid or duplicate feature id");
        if (f.name.empty())
            mod_fail("feature name is empty");
        out.feature.push_back(std::move(f));
    }
    // An empty feature array still selects feature style, and it ends here rather than yielding a
    // package with nothing to enable.
    if (out.feature.empty())
        mod_fail("package has no [[feature]] entries");
}

// Reads the options in two passes: the first builds and checks each one on its own, the second
// resolves disabled_by links between them. Defaults of all three types are stored as text, the
// form in which conditions and constraints compare values.
void read_options(const toml::value &root, ModPackage &out, bool feature_style)
{
    if (const toml::array *options = find_array(root, "option")) {
        for (const toml::value &entry : *options) {
            ModOption o;
            o.feature = owning_feature(entry, feature_style);
            o.id = req_string(entry, "id");
            o.label = req_string(entry, "label");
            o.description = strict_string(entry, "description", "");
            o.group = strict_string(entry, "group", "General");
            o.disabled_by = strict_string(entry, "disabled_by", "");
            const std::string type = req_string(entry, "type");
            // The owner is checked before the id because option ids are unique per feature, not
            // per package. Two features may both have an option called "speed".
            if (!find_feature(out, o.feature))
                mod_fail("option references unknown feature");
            if (!valid_id(o.id) || find_option(out, o.feature, o.id))
                mod_fail("invalid or duplicate option id");
            if (type == "boolean") {
                o.type = ModOptionType::boolean;
                o.default_value = lenient_string(entry, "default", "false");
                if (o.default_value != "true" && o.default_value != "false")
                    mod_fail("boolean default must be true or false");
            } else if (type == "choice") {
                o.type = ModOptionType::choice;
                o.default_value = req_string(entry, "default");
                // The choice array is required for this type: find throws when the key is missing.
                // All values are collected before the default is tested against them.
                for (const toml::value &c : toml::find(entry, "choice").as_array()) {
                    ModChoice choice;
                    choice.value = req_string(c, "value");
                    choice.label = req_string(c, "label");
                    // Values travel in 128-byte launcher records.
                    if (choice.value.size() > 127)
                        mod_fail("choice value is longer than 127 bytes");
                    o.choice.push_back(std::move(choice));
                }
                if (!valid_option_value(o, o.default_value))
                    mod_fail("choice default is not declared");
            } else if (type == "integer") {
                // min, max and default are required; step falls back to 1, which makes each
                // integer in the range selectable.
                o.type = ModOptionType::integer;
                o.min = req_int(entry, "min");
                o.max = req_int(entry, "max");
                o.step = lenient_int(entry, "step", 1);
                const int64_t fallback = req_int(entry, "default");
                // Both bounds are inclusive, and min equal to max is allowed. This has to pass
                // before the step test, whose unsigned subtraction needs the default to be at or
                // above min.
                if (o.max < o.min || fallback < o.min || fallback > o.max)
                    mod_fail("invalid integer bounds/default");
                // The default must lie on the grid that starts at min. With min -10 and step 5,
                // default 0 gives 10 % 5 = 0 and passes, while 3 gives 13 % 5 = 3 and fails.
                // Subtracting as unsigned avoids signed overflow on very wide ranges, and testing
                // step < 1 first prevents division by zero.
                if (o.step < 1 || (uint64_t(fallback) - uint64_t(o.min)) % uint64_t(o.step) != 0)
                    mod_fail("invalid integer bounds/default");
                // The number becomes decimal text again; constraint_satisfied parses that text
                // back when read_constraints tests the defaults.
                o.default_value = std::to_string(fallback);
            } else {
                mod_fail("unknown option type");
            }
            out.option.push_back(std::move(o));
        }
    }
    // Runs after all options are stored, so an option may name a switch declared further down in
    // the manifest.
    for (const ModOption &o : out.option) {
        if (o.disabled_by.empty())
            continue;
        if (o.disabled_by == o.id)
            mod_fail("option disabled_by references itself");
        // The lookup uses the option's own feature, so a boolean of the same id in another feature
        // does not count.
        const ModOption *by = find_option(out, o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            mod_fail("option disabled_by must name a boolean option in the same feature");
    }
}

// The full list of accepted format names. Three of them, "file", "n64-rom" and "psx-disc", may
// also carry a size and hash; read_resources refuses that for the two folder spellings.
bool known_resource_format(const std::string &format)
{
    return format == "file" || format == "directory" || format == "folder" || format == "n64-rom" ||
           format == "psx-disc";
}

// Reads the files or folders an owner has to supply. The section needs version 5, a fixed size and
// hash need 8, and input or hidden entries need 9. It relies on features and out.prepare being set
// already.
void read_resources(const toml::value &root, ModPackage &out, int64_t format_version, bool feature_style)
{
    const toml::array *resources = find_array(root, "resource");
    if (!resources)
        return;
    if (format_version < 5)
        mod_fail("resources require format_version 5");
    for (const toml::value &entry : *resources) {
        ModResource r;
        r.feature = owning_feature(entry, feature_style);
        r.id = req_string(entry, "id");
        r.label = req_string(entry, "label");
        r.description = lenient_string(entry, "description", "");
        r.file_patterns = lenient_string(entry, "file_patterns", "");
        r.file_description = lenient_string(entry, "file_description", "");
        r.format = lenient_string(entry, "format", "file");
        r.required = lenient_bool(entry, "required", false);
        // Any one of these signs makes the entry verified, and then size and sha256 are both
        // required. A lone sha256, or format "n64-rom" without a size, therefore fails in req_int.
        const bool verified = entry.contains("size") || entry.contains("sha256") || r.format == "n64-rom" ||
                              r.format == "psx-disc";
        if (verified) {
            if (format_version < 8)
                mod_fail("verified media requires format_version 8");
            const int64_t size = req_int(entry, "size");
            r.sha256 = req_string(entry, "sha256");
            // Sizes from 1 byte to 0x20000000 = 536870912 bytes (512 MiB) inclusive are accepted.
            // The range is tested on the signed value, so a negative size is caught before the
            // cast to unsigned.
            if (size < 1 || size > 0x20000000 || !valid_sha256(r.sha256) ||
                (r.format != "file" && r.format != "n64-rom" && r.format != "psx-disc"))
                mod_fail("invalid verified media identity or format");
            r.size = uint64_t(size);
        }
        r.shared_source = lenient_string(entry, "shared_source", "");
        r.input_only = lenient_bool(entry, "input_only", false);
        r.hidden = lenient_bool(entry, "hidden", false);
        // Three cases decide what shared_source may hold: an input entry may have one with a valid
        // id and also needs the package's "prepare"; a hidden entry that is not an input may not
        // have one; an ordinary entry may not either. An entry that is both input_only and hidden
        // follows the input rules.
        if (r.input_only) {
            if (format_version < 9)
                mod_fail("source bindings require format_version 9");
            if (!r.shared_source.empty() && !valid_id(r.shared_source))
                mod_fail("shared_source requires an input resource and valid id");
            if (out.prepare.empty())
                mod_fail("source inputs require a trusted preparer");
        } else if (r.hidden) {
            if (format_version < 9)
                mod_fail("source bindings require format_version 9");
            if (!r.shared_source.empty())
                mod_fail("shared_source requires an input resource and valid id");
        } else if (!r.shared_source.empty()) {
            // Always a failure; the version only picks the message. At version 8 the author is
            // told which version the key needs, at 9 that the entry is not an input.
            mod_fail(format_version >= 9 ? "shared_source requires an input resource and valid id"
                                         : "source bindings require format_version 9");
        }
        if (!find_feature(out, r.feature))
            mod_fail("resource references unknown feature");
        // Like options, resource ids are unique within one feature, so the pair of feature and id
        // identifies an entry.
        if (!valid_id(r.id) || find_resource(out, r.feature, r.id))
            mod_fail("invalid or duplicate resource id");
        if (r.label.empty())
            mod_fail("resource label is empty");
        if (!known_resource_format(r.format))
            mod_fail("unsupported resource format");
        out.resource.push_back(std::move(r));
    }
}

// Reads rules that tie options or features together. Options must be loaded first, because an
// ordered_integer rule is tested against their defaults right here. Both kinds fill the same
// struct, each using its own fields.
void read_constraints(const toml::value &root, ModPackage &out, int64_t format_version)
{
    const toml::array *constraints = find_array(root, "constraint");
    if (!constraints)
        return;
    if (format_version < 3)
        mod_fail("constraints require format_version 3");
    for (const toml::value &entry : *constraints) {
        ModConstraint c;
        c.feature = req_string(entry, "feature");
        const std::string kind = req_string(entry, "kind");
        if (!find_feature(out, c.feature))
            mod_fail("constraint references unknown feature");
        if (kind == "ordered_integer") {
            c.kind = ModConstraintKind::ordered_integer;
            const std::string direction = req_string(entry, "direction");
            c.options = toml::find<std::vector<std::string>>(entry, "options");
            if (direction == "nondecreasing")
                c.direction = ModOrderDirection::nondecreasing;
            else if (direction == "nonincreasing")
                c.direction = ModOrderDirection::nonincreasing;
            else
                mod_fail("ordered_integer direction must be nondecreasing or nonincreasing");
            if (c.options.size() < 2)
                mod_fail("ordered_integer requires at least two options");
            // Each entry must be an integer option of this feature and differ from those before
            // it. The pairwise search is quadratic, which matters little for short lists.
            for (size_t i = 0; i < c.options.size(); ++i) {
                if (!integer_option(out, c.feature, c.options[i]))
                    mod_fail("ordered_integer must reference same-feature integer options");
                for (size_t k = 0; k < i; ++k)
                    if (c.options[k] == c.options[i])
                        mod_fail("ordered_integer contains a duplicate option");
            }
            std::string reason;
            // Supplies the declared defaults as the values to test, so the shared check can run
            // before any user choice exists. The loop above has already shown that each id
            // resolves.
            const auto defaults = [&](const std::string &id) {
                const ModOption *o = find_option(out, c.feature, id);
                return o ? o->default_value : std::string();
            };
            // A package whose own defaults break its rule is refused. With options low and high,
            // direction nondecreasing and defaults 10 and 5, the check fails and the reason names
            // both labels.
            if (!constraint_satisfied(out, c, defaults, &reason))
                mod_fail("constraint defaults are invalid: " + reason);
        } else if (kind == "requires_feature") {
            c.kind = ModConstraintKind::requires_feature;
            if (format_version < 4)
                mod_fail("requires_feature constraints require format_version 4");
            c.requires_feature = req_string(entry, "requires_feature");
            // Looked up in this package, so the required feature must be declared here. A need for
            // a feature of another package goes through read_requirements.
            if (!find_feature(out, c.requires_feature))
                mod_fail("requires_feature references unknown feature");
            c.requires_option = lenient_string(entry, "requires_option", "");
            c.requires_value = lenient_string(entry, "requires_value", "");
            // Both empty means the rule asks just for the feature; both set narrows it to one
            // option value. Half a pair is refused.
            if (c.requires_option.empty() != c.requires_value.empty())
                mod_fail("requires_feature option constraint requires both requires_option and requires_value");
            if (!c.requires_option.empty()) {
                // The option is looked up under the required feature, not under the feature that
                // owns the constraint.
                const ModOption *o = find_option(out, c.requires_feature, c.requires_option);
                if (!o)
                    mod_fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value))
                    mod_fail("requires_feature references invalid option value");
            }
        } else {
            mod_fail("unknown constraint kind");
        }
        out.constraint.push_back(std::move(c));
    }
}

// Reads needs that point at features of other packages. Those packages are not looked up here, so
// their ids are checked for form only; the owner and the conditions are checked against this
// package.
void read_requirements(const toml::value &root, ModPackage &out, int64_t format_version, bool feature_style)
{
    const toml::array *requirements = find_array(root, "requirement");
    if (!requirements)
        return;
    if (!feature_style)
        mod_fail("requirements require explicit [[feature]] ownership");
    if (format_version < 7)
        mod_fail("requirements require format_version 7");
    for (const toml::value &entry : *requirements) {
        check_keys(entry, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                   "requirement");
        ModFeatureRequirement r;
        r.feature = req_string(entry, "feature");
        if (!find_feature(out, r.feature))
            mod_fail("requirement references unknown feature");
        r.package = req_string(entry, "package");
        r.requires_feature = req_string(entry, "requires_feature");
        r.version = lenient_string(entry, "version", "*");
        if (!valid_id(r.package) || !valid_id(r.requires_feature))
            mod_fail("requirement references an invalid id");
        // Needs inside one package have their own form, which read_constraints can resolve fully.
        // Allowing them here would give the same rule two spellings.
        if (r.package == out.id)
            mod_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        // An omitted version has already become "*", so this is reached only for an explicit empty
        // string.
        if (r.version.empty())
            mod_fail("requirement version is empty");
        read_conditions(entry, out, r.feature, r.conditions, "requirement");
        out.requirement.push_back(std::move(r));
    }
}

// A half-open byte range, offset up to but not including offset + length, counted from the start
// of a patch's expected bytes. read_sparse_fields uses it to detect fields that would write the
// same byte.
struct RelativeRange {
    uint64_t offset;
    uint64_t length;
};

// Reads a patch that changes selected bytes inside its expected guard, each field being a literal
// or an encoded option value. p must already hold feature, target, offset and expected, since the
// bounds, alignment and instruction checks read them.
void read_sparse_fields(const toml::value &entry, const ModPackage &out, ModPatch &p, int64_t format_version)
{
    if (format_version < 4)
        mod_fail("sparse patch fields require format_version 4");
    const toml::array &fields = toml::find(entry, "fields").as_array();
    if (fields.empty())
        mod_fail("sparse patch fields must not be empty");
    // Holds the ranges claimed by the fields accepted so far in this patch.
    std::vector<RelativeRange> taken;
    for (const toml::value &ft : fields) {
        check_keys(ft, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field");
        const int64_t offset = lenient_int(ft, "offset", 0);
        if (offset < 0)
            mod_fail("sparse patch field offset must not be negative");
        const bool has_option = ft.contains("option"), has_replace = ft.contains("replace");
        const bool has_encoding = ft.contains("encoding"), has_addend = ft.contains("addend");
        bool dynamic;
        // Sorts the field into dynamic or literal. Literal means replace alone; any option or
        // encoding, or an addend without replace, means dynamic. Mixing replace with one of the
        // other three fails, and so does a field with none of the four.
        if (has_option) {
            if (has_replace)
                mod_fail("sparse patch field requires exactly one of literal replace or option encoding");
            dynamic = true;
        } else if (!has_encoding) {
            if (has_replace == has_addend)
                mod_fail("sparse patch field requires exactly one of literal replace or option encoding");
            dynamic = has_addend;
        } else {
            if (has_replace)
                mod_fail("sparse patch field requires exactly one of literal replace or option encoding");
            dynamic = true;
        }
        ModPatchField field;
        field.offset = uint64_t(offset);
        std::vector<RelativeRange> ranges;
        uint64_t width;
        if (dynamic) {
            // An incomplete dynamic field, such as one with only an addend, gets through the
            // sorting above and is refused here.
            if (!has_option || !has_encoding)
                mod_fail("sparse dynamic field requires option and encoding");
            field.option = req_string(ft, "option");
            if (!parse_value_encoding(req_string(ft, "encoding"), field.encoding))
                mod_fail("sparse dynamic field encoding is unsupported");
            field.addend = lenient_int(ft, "addend", 0);
            const ModOption *option = integer_option(out, p.feature, field.option);
            if (!option)
                mod_fail("sparse dynamic field must reference a same-feature integer option");
            // Takes the option, encoding and addend together, so a value that would not fit is
            // refused while reading and not when a user selects it.
            if (!option_range_fits_encoding(*option, field.encoding, field.addend))
                mod_fail("sparse dynamic field option range/addend does not fit encoding");
            width = value_encoding_width(field.encoding);
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The order matters: the offset is compared with the guard size before the
                // subtraction, and at least 8 bytes are confirmed before data() + offset is read
                // as two 4-byte instructions. Alignment is tested on the sum, so a patch at 0x1002
                // with a field at 2 is aligned at 0x1004.
                const bool ok = p.target == ModPatchTarget::main_exe && field.addend == 0 &&
                                (p.offset + field.offset) % 4 == 0 && field.offset <= p.expected.size() &&
                                p.expected.size() - field.offset >= 8 &&
                                linked_lui_ori_pair(p.expected.data() + field.offset);
                if (!ok)
                    mod_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an "
                             "addend");
                // Claims just the first two bytes of each instruction, which on a little-endian
                // MIPS hold the 16-bit immediate. A field at offset 8 takes bytes 8-9 and 12-13
                // and leaves the opcode and register bytes unclaimed.
                ranges = {{field.offset, 2}, {field.offset + 4, 2}};
            } else {
                ranges = {{field.offset, width}};
            }
        } else {
            if (!parse_hex_bytes(req_string(ft, "replace"), field.replace) || field.replace.empty())
                mod_fail("sparse patch literal field must be non-empty hex");
            width = field.replace.size();
            ranges = {{field.offset, width}};
        }
        // The first comparison keeps the unsigned subtraction from wrapping. With an 8-byte guard,
        // a field at 6 of width 4 has 8 - 6 = 2 bytes left and fails; at 4 it fits exactly.
        if (field.offset > p.expected.size() || p.expected.size() - field.offset < width)
            mod_fail("sparse patch field exceeds expected guard");
        // Two half-open ranges meet when each starts before the other ends. {0,2} and {2,2} only
        // touch and pass; {0,4} and {2,2} overlap. The sums cannot wrap, because the bounds check
        // above has confined both ranges to the guard.
        for (const RelativeRange &r : ranges)
            for (const RelativeRange &t : taken)
                if (r.offset < t.offset + t.length && t.offset < r.offset + r.length)
                    mod_fail("sparse patch fields overlap");
        // Added after the comparison, so a field is not tested against its own ranges.
        taken.insert(taken.end(), ranges.begin(), ranges.end());
        p.fields.push_back(std::move(field));
    }
}

// Reads a patch whose new bytes come from one integer option, written at an offset inside the
// expected bytes. As with sparse fields, p needs its feature, target, offset and expected bytes
// first.
void read_replace_from(const toml::value &entry, const ModPackage &out, ModPatch &p, int64_t format_version)
{
    if (format_version < 2)
        mod_fail("replace_from requires format_version 2");
    const toml::value &rf = toml::find(entry, "replace_from");
    check_keys(rf, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
    p.replace_from_option = req_string(rf, "option");
    const std::string encoding = req_string(rf, "encoding");
    const int64_t offset = lenient_int(rf, "offset", 0);
    if (offset < 0)
        mod_fail("replace_from offset must not be negative");
    p.replace_from_offset = uint64_t(offset);
    p.replace_from_addend = lenient_int(rf, "addend", 0);
    p.replace_from_omit_when_default = lenient_bool(rf, "omit_when_default", false);
    if (!parse_value_encoding(encoding, p.replace_from_encoding))
        mod_fail("replace_from encoding is unsupported");
    // The version 3 gate waits until the encoding is parsed, because only some encodings need it.
    // A plain encoding without omit_when_default is fine at version 2.
    const bool mips = p.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((mips || p.replace_from_omit_when_default) && format_version < 3)
        mod_fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption *option = integer_option(out, p.feature, p.replace_from_option);
    if (!option)
        mod_fail("replace_from must reference a same-feature integer option");
    const uint64_t width = value_encoding_width(p.replace_from_encoding);
    // The encoded value may be shorter than the guard but must lie wholly inside it. The offset is
    // compared first so that the subtraction cannot wrap.
    if (p.replace_from_offset > p.expected.size() || p.expected.size() - p.replace_from_offset < width)
        mod_fail("replace_from value exceeds expected byte range");
    if (!option_range_fits_encoding(*option, p.replace_from_encoding, p.replace_from_addend))
        mod_fail("replace_from option range/addend does not fit encoding");
    // Stricter than the sparse form: the guard must be exactly the 8 bytes of the pair, with the
    // value at offset 0. The size test also has to come before linked_lui_ori_pair, which is
    // handed a bare pointer without a length.
    if (mips) {
        if (p.target != ModPatchTarget::main_exe || p.expected.size() != 8 || p.replace_from_addend != 0 ||
            p.offset % 4 != 0 || p.replace_from_offset != 0)
            mod_fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset "
                     "zero without an addend");
        if (!linked_lui_ori_pair(p.expected.data()))
            mod_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Adds a numeric comparison on one integer option to a patch, separate from the exact-value
// conditions of read_conditions. Options must already be loaded, as their bounds and step decide
// which comparison values are allowed.
void read_when_integer(const toml::value &entry, const ModPackage &out, ModPatch &p, int64_t format_version)
{
    if (format_version < 4)
        mod_fail("when_integer requires format_version 4");
    const toml::value &wi = toml::find(entry, "when_integer");
    check_keys(wi, {"option", "op", "value"}, "when_integer");
    p.when_integer = true;
    p.when_integer_option = req_string(wi, "option");
    if (!parse_integer_predicate_op(req_string(wi, "op"), p.when_integer_op))
        mod_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    p.when_integer_value = req_int(wi, "value");
    const ModOption *option = integer_option(out, p.feature, p.when_integer_option);
    if (!option)
        mod_fail("when_integer must reference a same-feature integer option");
    // Applies to all operators, with both bounds inclusive: for an option from 0 to 10, "lt 11" is
    // refused.
    if (p.when_integer_value < option->min || p.when_integer_value > option->max)
        mod_fail("when_integer value is outside option bounds");
    // Only eq and ne need a value the option can really take; an ordering test makes sense between
    // two steps as well.
    const bool equality =
        p.when_integer_op == ModIntegerPredicateOp::eq || p.when_integer_op == ModIntegerPredicateOp::ne;
    // With min 0 and step 5, eq 7 leaves 7 % 5 = 2 and is refused, while lt 7 is accepted and
    // holds for 0 and 5. Testing step first rules out a division by zero.
    if (equality &&
        (option->step < 1 || (uint64_t(p.when_integer_value) - uint64_t(option->min)) % uint64_t(option->step) != 0))
        mod_fail("when_integer equality value is not selectable");
}

// Reads byte patches in a fixed order: owner, target and offset, expected bytes, then one of the
// three forms of new data, and after that the address limits and conditions. The form readers rely
// on the earlier fields, so new steps must keep that order.
void read_patches(const toml::value &root, ModPackage &out, int64_t format_version, bool feature_style)
{
    const toml::array *patches = find_array(root, "patch");
    if (!patches)
        return;
    // Position in the patch array, used as the default for "order" so that patches without one are
    // numbered as written.
    int64_t index = 0;
    for (const toml::value &entry : *patches) {
        ModPatch p;
        p.feature = owning_feature(entry, feature_style);
        if (!find_feature(out, p.feature))
            mod_fail("patch references unknown feature");
        const std::string target = req_string(entry, "target");
        if (target == "main_exe") {
            p.target = ModPatchTarget::main_exe;
            const int64_t address = req_int(entry, "address");
            if (address < 0)
                mod_fail("patch address is negative");
            p.offset = uint64_t(address);
        } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
            // "disc" is a second spelling of "disc_raw"; both get the raw sector layout below.
            p.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
            const int64_t offset = req_int(entry, "offset");
            if (offset < 0)
                mod_fail("patch offset is negative");
            p.offset = uint64_t(offset);
        } else {
            mod_fail("patch target must be main_exe, disc_raw, or disc_user");
        }
        // These bytes are the guard that the patch is measured by: their count sets the patch
        // length, and the sub-readers bound their offsets by it.
        if (!parse_hex_bytes(req_string(entry, "expected"), p.expected) || p.expected.empty())
            mod_fail("patch expected must be non-empty hex");
        const bool has_replace = entry.contains("replace"), has_from = entry.contains("replace_from");
        const bool has_fields = entry.contains("fields");
        // Counting the three flags refuses both none and several. Each form is then read in its
        // own step, so exactly one of the blocks below runs.
        if (int(has_replace) + int(has_from) + int(has_fields) != 1)
            mod_fail("patch requires exactly one of replace, replace_from, or fields");
        if (has_replace &&
            (!parse_hex_bytes(req_string(entry, "replace"), p.replace) || p.replace.size() != p.expected.size()))
            mod_fail("patch expected/replace must be equal-length non-empty hex");
        if (has_fields)
            read_sparse_fields(entry, out, p, format_version);
        if (has_from)
            read_replace_from(entry, out, p, format_version);
        const uint64_t length = p.expected.size();
        if (p.target == ModPatchTarget::main_exe) {
            // The end may reach 2^32 but not pass it: at 0xFFFFFFFC a 4-byte patch fits and an
            // 8-byte one fails. The first test keeps the subtraction from wrapping.
            if (p.offset > 0xFFFFFFFFull || (uint64_t(1) << 32) - p.offset < length)
                mod_fail("main_exe patch exceeds 32-bit guest address space");
        } else {
            // Raw sectors are 2352 bytes, user data 2048. A raw offset of 4700 lies at 4700 % 2352
            // = 2348 within its sector, so 4 bytes still fit and 5 would cross into the next.
            const uint64_t sector = p.target == ModPatchTarget::disc_raw ? 2352 : 2048;
            if (p.offset % sector + length > sector)
                mod_fail("disc patch may not cross a sector boundary");
            // The quotient is the sector number, which must fit in 32 bits.
            if (p.offset / sector > 0xFFFFFFFFull)
                mod_fail("disc patch LBA exceeds runtime index range");
        }
        // An explicit order may repeat or be negative; nothing here compares it with that of other
        // patches.
        p.order = lenient_int(entry, "order", index);
        read_conditions(entry, out, p.feature, p.conditions, "patch");
        first_condition(p.conditions, p.when_option, p.when_value);
        if (entry.contains("when_integer"))
            read_when_integer(entry, out, p, format_version);
        out.patch.push_back(std::move(p));
        ++index;
    }
}

// Reads files from the package that cover a range of the disc. Each payload is loaded and hashed
// here, but the entry keeps only its path, hash and size. out.directory must be set before this
// runs, because the paths are built from it.
void read_overlays(const toml::value &root, ModPackage &out, int64_t format_version, bool feature_style)
{
    const toml::array *overlays = find_array(root, "overlay");
    if (!overlays)
        return;
    if (!feature_style)
        mod_fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const toml::value &entry : *overlays) {
        ModOverlay o;
        o.feature = req_string(entry, "feature");
        if (!find_feature(out, o.feature))
            mod_fail("overlay references unknown feature");
        const std::string target = req_string(entry, "target");
        if (target == "disc_raw")
            o.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user")
            o.target = ModPatchTarget::disc_user;
        else
            mod_fail("overlay target must be disc_raw or disc_user");
        const int64_t offset = req_int(entry, "offset");
        if (offset < 0)
            mod_fail("overlay offset is negative");
        o.offset = uint64_t(offset);
        const std::string file = req_string(entry, "file");
        // Checked before the name is joined to the package directory, since the joined path is
        // opened right below.
        if (!safe_archive_name(file))
            mod_fail("overlay file path is unsafe");
        o.file = out.directory / file;
        o.sha256 = req_string(entry, "sha256");
        o.expected_sha256 = strict_string(entry, "expected_sha256", "");
        if (!valid_sha256(o.sha256) || (!o.expected_sha256.empty() && !valid_sha256(o.expected_sha256)))
            mod_fail("overlay hashes must be lowercase SHA-256");
        std::vector<uint8_t> payload;
        std::string error;
        if (!read_file(o.file, payload, &error))
            mod_fail(error);
        if (payload.empty())
            mod_fail("overlay payload is empty");
        // The hash is taken over the whole file content, so a file changed after packing makes the
        // whole manifest fail to load, not just this overlay.
        if (fingerprint_text(std::string(payload.begin(), payload.end())) != o.sha256)
            mod_fail("overlay payload checksum failed");
        o.size = payload.size();
        // Unsigned addition wraps around, so a sum smaller than the offset shows that the end does
        // not fit in 64 bits.
        if (o.offset + o.size < o.offset)
            mod_fail("overlay range overflows");
        o.order = lenient_int(entry, "order", index);
        read_conditions(entry, out, o.feature, o.conditions, "overlay");
        // Records a dependence on the state of a feature, given by package and feature id. Just
        // the form of the ids is checked, and "enabled" has to be written out because it has no
        // default.
        if (entry.contains("when_feature")) {
            if (format_version < 4)
                mod_fail("overlay when_feature requires format_version 4");
            const toml::value &wf = toml::find(entry, "when_feature");
            check_keys(wf, {"package", "feature", "enabled"}, "overlay when_feature");
            o.when_feature = true;
            o.when_feature_package = req_string(wf, "package");
            o.when_feature_feature = req_string(wf, "feature");
            o.when_feature_enabled = req_bool(wf, "enabled");
            if (!valid_id(o.when_feature_package) || !valid_id(o.when_feature_feature))
                mod_fail("overlay when_feature references an invalid id");
        }
        out.overlay.push_back(std::move(o));
        ++index;
    }
    // Runs whenever the overlay section exists, even if it is an empty array. The hash that
    // read_targets_and_links treats as optional becomes mandatory for each target here.
    for (const ModTarget &t : out.target)
        if (!valid_sha256(t.disc_sha256))
            mod_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Reads references to plugins by id; just the form of the id is checked. The section needs feature
// style and version 5, and both gates come before any entry is looked at.
void read_plugins(const toml::value &root, ModPackage &out, int64_t format_version, bool feature_style)
{
    const toml::array *plugins = find_array(root, "plugin");
    if (!plugins)
        return;
    if (!feature_style)
        mod_fail("plugins require explicit [[feature]] ownership");
    if (format_version < 5)
        mod_fail("plugins require format_version 5");
    int64_t index = 0;
    for (const toml::value &entry : *plugins) {
        ModPlugin p;
        p.feature = req_string(entry, "feature");
        if (!find_feature(out, p.feature))
            mod_fail("plugin references unknown feature");
        p.id = req_string(entry, "id");
        if (!valid_id(p.id))
            mod_fail("invalid plugin id");
        p.order = lenient_int(entry, "order", index);
        // Absent, or of another type, leaves both netplay flags at their initial values. Otherwise
        // one of the two names sets one flag, so a plugin cannot get both from here.
        const std::string netplay = lenient_string(entry, "netplay", "");
        if (netplay == "local_view")
            p.netplay_local_view = true;
        else if (netplay == "input")
            p.netplay_input = true;
        else if (!netplay.empty())
            mod_fail("plugin netplay must be \"local_view\" or \"input\"");
        read_conditions(entry, out, p.feature, p.conditions, "plugin");
        out.plugin.push_back(std::move(p));
        ++index;
    }
}

// The opposite gate to overlays and plugins: this section is accepted only without declared
// features. Its conditions are therefore resolved against the generated "legacy" feature.
void read_derived_discs(const toml::value &root, ModPackage &out, bool feature_style)
{
    const toml::array *discs = find_array(root, "derived_disc");
    if (!discs)
        return;
    if (feature_style)
        mod_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value &entry : *discs) {
        ModDerivedDisc d;
        d.kind = lenient_string(entry, "kind", "vcdiff");
        const std::string patch = req_string(entry, "patch");
        d.patch_sha256 = req_string(entry, "patch_sha256");
        d.output_size = req_int(entry, "output_size");
        d.output_sha256 = req_string(entry, "output_sha256");
        if (d.kind != "vcdiff")
            mod_fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch))
            mod_fail("derived_disc patch path is unsafe");
        if (!valid_sha256(d.patch_sha256) || !valid_sha256(d.output_sha256))
            mod_fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size < 1)
            mod_fail("derived_disc output_size must be positive");
        read_conditions(entry, out, "legacy", d.conditions, "derived_disc");
        first_condition(d.conditions, d.when_option, d.when_value);
        d.patch = out.directory / patch;
        // Passing an error_code makes a failed lookup return false instead of throwing, so a
        // missing or unreadable path ends in the message below. Only the file's presence is tested
        // here; patch_sha256 is stored without being compared.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(d.patch, ec))
            mod_fail("derived_disc patch asset is missing: " + patch);
        out.derived_disc.push_back(std::move(d));
    }
}

}  // namespace

// Tests an ordering rule against values the caller supplies through value_of, so the same code
// serves the defaults in read_constraints and any other set of values. It reports the first broken
// pair; reason may be null.
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const std::function<std::string(const std::string &option)> &value_of, std::string *reason)
{
    // Any other kind returns false and leaves reason untouched, so callers should pass
    // ordered_integer rules only.
    if (constraint.kind != ModConstraintKind::ordered_integer)
        return false;
    // Messages show the option's label, or the raw id when the option cannot be found.
    const auto name_of = [&](const std::string &id) {
        const ModOption *o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    // Comparing neighbours is enough, because order carries over: if a <= b and b <= c, then a <=
    // c. A list with fewer than two options has no pair and passes.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        int64_t first = 0, second = 0;
        // Text that does not parse counts as a failed rule, not as zero. That includes the empty
        // string the defaults lookup gives for an unknown option.
        if (!parse_canonical_int64(value_of(constraint.options[i - 1]), first) ||
            !parse_canonical_int64(value_of(constraint.options[i]), second)) {
            if (reason)
                *reason = "constraint references a non-integer value";
            return false;
        }
        const bool up = constraint.direction == ModOrderDirection::nondecreasing;
        // Equal neighbours pass in both directions. For nondecreasing, 3, 3, 5 holds, while 3, 5,
        // 4 fails at the pair 5 and 4.
        if (up ? second < first : first < second) {
            if (reason)
                *reason = name_of(constraint.options[i - 1]) +
                          (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                          name_of(constraint.options[i]);
            return false;
        }
    }
    return true;
}

// Loads one manifest and turns an exception from the library or from a broken rule into false plus
// a message that starts with the manifest path. The readers run in dependency order: features
// before options, options before whatever refers to them.
bool ModPackageManager::read_manifest(const std::filesystem::path &manifest, ModPackage &out, std::string *error)
{
    try {
        const toml::value root = mod_parse_toml(manifest);
        // Reset after parsing, so a file that does not parse leaves the caller's package as it
        // was. A rule broken later leaves it partly filled, so its contents mean something only
        // when this returns true.
        out = ModPackage();
        int64_t format_version = 0;
        read_header(root, out, format_version);
        // Set before the overlay and derived disc readers, which join their file names to it.
        out.directory = manifest.parent_path();
        check_header(root, out, format_version);
        // The mere presence of the key picks the style for the whole manifest, and the later
        // readers that depend on it all get this one value.
        const bool feature_style = root.contains("feature");
        read_targets_and_links(root, out);
        read_features(root, out, format_version, feature_style);
        read_options(root, out, feature_style);
        read_resources(root, out, format_version, feature_style);
        read_constraints(root, out, format_version);
        read_requirements(root, out, format_version, feature_style);
        read_patches(root, out, format_version, feature_style);
        read_overlays(root, out, format_version, feature_style);
        read_plugins(root, out, format_version, feature_style);
        read_derived_discs(root, out, feature_style);
        return true;
    } catch (const std::exception &e) {
        // The caller may pass null when it needs just the result.
        if (error)
            *error = manifest.string() + ": " + e.what();
        return false;
    }
}

}  // namespace KorvalithV4
