// Changes to the stored choices, the rules between features (constraints inside a package, requirements
// across packages) and the effective selections that requirements imply.
#include "mods/mod_packages_detail.h"

#include <tuple>

namespace fs = std::filesystem;

namespace KorvalithV4 {

// Tells whether one constraint holds for the given choices. A constraint whose own feature is
// unknown or off does not apply and counts as held. Callers may pass a null reason, as the cascade
// does.
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *reason)
{
    const ModFeature *owner = find_feature(package, constraint.feature);
    if (!owner || !feature_on(package, selection, *owner))
        return true;
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature *required = find_feature(package, constraint.requires_feature);
        const std::string label =
            required && !required->name.empty() ? required->name : constraint.requires_feature;
        if (!required || !feature_on(package, selection, *required)) {
            if (reason)
                *reason = "requires " + label + " to be enabled";
            return false;
        }
        // An empty requires_option asks just that the feature be on. Otherwise the effective
        // value, which can be a manifest default, must match the required text exactly, so 1 and
        // 01 differ.
        if (constraint.requires_option.empty() ||
            effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
                constraint.requires_value)
            return true;
        const ModOption *option = find_option(package, constraint.requires_feature, constraint.requires_option);
        const std::string option_label = option && !option->label.empty() ? option->label : constraint.requires_option;
        if (reason)
            *reason = "requires " + label + " " + option_label + " = " + constraint.requires_value;
        return false;
    }
    if (constraint.kind == ModConstraintKind::ordered_integer)
        return constraint_satisfied(
            package, constraint,
            [&](const std::string &option) {
                return effective_option_value(package, selection, constraint.feature, option);
            },
            reason);
    // A kind not handled above fails instead of passing, so a package that relies on it is refused
    // while the feature is on.
    if (reason)
        *reason = "unsupported constraint kind";
    return false;
}

// Stops at the first broken constraint in manifest order, so just that one is named to the user.
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string &failed_feature, std::string &reason)
{
    for (const ModConstraint &c : package.constraint)
        if (!runtime_constraint_satisfied(package, selection, c, &reason)) {
            failed_feature = c.feature;
            return false;
        }
    return true;
}

// Enables what a feature needs inside its package, directly and through further requirements, and
// sets the required option values. The feature itself is left to the caller. A failure can leave
// some of the changes in selection, so callers pass a copy and discard it on false.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &visiting, std::string *error)
{
    // visiting holds the features on the current path. Meeting one again means a cycle, which ends
    // the branch without an error: if first and second require each other, both end up enabled and
    // the recursion stops.
    if (!visiting.insert(feature).second)
        return true;
    for (const ModConstraint &c : package.constraint) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature)
            continue;
        const ModFeature *required = find_feature(package, c.requires_feature);
        // A legacy feature is switched by the package's enabled flag and not by an entry in
        // features, so it cannot be turned on this way.
        if (!required || required->legacy) {
            if (error)
                *error = feature + ": has an invalid feature requirement";
            visiting.erase(feature);
            return false;
        }
        ModFeatureSelection &entry = selection.features[c.requires_feature];
        entry.enabled = true;
        entry.enabled_set = true;
        // This overwrites a value the user chose. If two features ask for different values, the
        // one applied last stays, and the later constraint check fails for the other.
        if (!c.requires_option.empty())
            entry.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, c.requires_feature, visiting, error)) {
            visiting.erase(feature);
            return false;
        }
    }
    visiting.erase(feature);
    return true;
}

// Turns off features whose requirements no longer hold, until a pass changes nothing. Switching
// one off can break another: if top needs middle and middle needs base, disabling base takes
// middle and then top. It ends because features are only turned off here, and one that is off is
// skipped. Ordering constraints are left to the commit check.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint &c : package.constraint) {
            if (c.kind != ModConstraintKind::requires_feature)
                continue;
            const ModFeature *owner = find_feature(package, c.feature);
            if (!owner || owner->legacy || !feature_on(package, selection, *owner) ||
                runtime_constraint_satisfied(package, selection, c, nullptr))
                continue;
            ModFeatureSelection &entry = selection.features[c.feature];
            entry.enabled = false;
            entry.enabled_set = true;
            changed = true;
        }
    }
}

namespace {

void set_error(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
}

// Keeps the working copy when the package's constraints hold on it.
bool commit_if_constraints_hold(std::map<std::string, ModSelection> &selections, const std::string &package,
                                const std::string &feature, const ModPackage &version, ModSelection &copy,
                                std::string *error)
{
    std::string failed, reason;
    if (!package_constraints_satisfied(version, copy, failed, reason)) {
        set_error(error, package + "/" + (failed.empty() ? feature : failed) + ": " + reason);
        return false;
    }
    // The edited choices are stored at this one point, so a refused edit leaves the earlier ones
    // as they were. copy is moved from and must not be used afterwards.
    selections[package] = std::move(copy);
    return true;
}

}  // namespace

// Handles packages with the single legacy switch. No constraints or dependencies are tested here;
// resolve reports them when the package takes part in a plan.
bool ModPackageManager::set_enabled(const std::string &package, bool enabled, std::string *error)
{
    if (packages.find(package) == packages.end()) {
        set_error(error, "package is not installed");
        return false;
    }
    const ModPackage *version = selected_package(package);
    if (!version) {
        set_error(error, "package/version is not installed");
        return false;
    }
    if (!package_is_legacy(*version)) {
        set_error(error, "feature-style packages must be enabled per feature");
        return false;
    }
    selections[package].enabled = enabled;
    return true;
}

// Changes the version and keeps the stored options and features, even where the new version does
// not know or accept them. check_package tests option values again when the package is active.
bool ModPackageManager::select_version(const std::string &package, const std::string &version, std::string *error)
{
    const auto it = packages.find(package);
    if (it == packages.end() || it->second.find(version) == it->second.end()) {
        set_error(error, "package version is not installed");
        return false;
    }
    selections[package].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string &package, const std::string &option, const std::string &value,
                                   std::string *error)
{
    const ModPackage *version = selected_package(package);
    if (!version) {
        set_error(error, "package/version is not installed");
        return false;
    }
    if (!package_is_legacy(*version)) {
        set_error(error, "feature-style package options must name a feature");
        return false;
    }
    // Options of a legacy package are declared under the feature id legacy but stored in the
    // selection's own values map, where effective_option_value looks for them.
    const ModOption *o = find_option(*version, "legacy", option);
    if (!o) {
        set_error(error, "unknown package option");
        return false;
    }
    if (!valid_option_value(*o, value)) {
        set_error(error, "invalid option value");
        return false;
    }
    selections[package].values[option] = value;
    return true;
}

// Edits a copy and commits it as a whole. Enabling also switches on what the feature requires;
// disabling also switches off what depended on it. The final check covers constraints that neither
// step repairs, such as an ordering between option values.
bool ModPackageManager::set_feature_enabled(const std::string &package, const std::string &feature, bool enabled,
                                            std::string *error)
{
    const ModPackage *version = selected_package(package);
    const ModFeature *f = version ? find_feature(*version, feature) : nullptr;
    if (!f || f->legacy) {
        set_error(error, "unknown package feature");
        return false;
    }
    ModSelection copy = selections[package];
    if (enabled) {
        std::set<std::string> visiting;
        if (!apply_feature_requirements(*version, copy, feature, visiting, error))
            return false;
        ModFeatureSelection &entry = copy.features[feature];
        entry.enabled = true;
        entry.enabled_set = true;
    } else {
        ModFeatureSelection &entry = copy.features[feature];
        entry.enabled = false;
        entry.enabled_set = true;
        cascade_unsatisfied_feature_requirements(*version, copy);
    }
    return commit_if_constraints_hold(selections, package, feature, *version, copy, error);
}

// A new value can break a feature that demanded the old one. If wide requires mode = a and mode is
// set to b, the cascade disables wide and the edit goes through. A broken ordering constraint on
// an enabled feature makes the edit fail instead.
bool ModPackageManager::set_feature_option(const std::string &package, const std::string &feature,
                                           const std::string &option, const std::string &value, std::string *error)
{
    const ModPackage *version = selected_package(package);
    const ModFeature *f = version ? find_feature(*version, feature) : nullptr;
    const ModOption *o = f && !f->legacy ? find_option(*version, feature, option) : nullptr;
    if (!o) {
        set_error(error, "unknown feature option");
        return false;
    }
    if (!valid_option_value(*o, value)) {
        set_error(error, "invalid feature option value");
        return false;
    }
    ModSelection copy = selections[package];
    copy.features[feature].values[option] = value;
    cascade_unsatisfied_feature_requirements(*version, copy);
    return commit_if_constraints_hold(selections, package, feature, *version, copy, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string &package, const std::string &feature,
                                                  const std::string &resource, const fs::path &path,
                                                  std::string *error)
{
    const ModPackage *version = selected_package(package);
    const ModFeature *f = version ? find_feature(*version, feature) : nullptr;
    const ModResource *r = f && !f->legacy ? find_resource(*version, feature, resource) : nullptr;
    if (!r) {
        set_error(error, "unknown feature resource");
        return false;
    }
    if (path.empty()) {
        set_error(error, "resource path is empty");
        return false;
    }
    const bool folder = r->format == "directory" || r->format == "folder";
    std::error_code ec;
    // The error_code form reports a missing or unreachable path without throwing, and both are
    // treated as not found. status follows symbolic links, so a link to a file is accepted as a
    // file.
    const fs::file_status status = fs::status(path, ec);
    const fs::file_type type = ec ? fs::file_type::not_found : status.type();
    if (type != (folder ? fs::file_type::directory : fs::file_type::regular)) {
        set_error(error, folder ? "selected resource path is not a directory" : "selected resource path is not a file");
        return false;
    }
    // A shared resource is bound by its source name, so feature_resource_path gives the same path
    // to other resources with that name. Unshared ones are stored per feature.
    if (!r->shared_source.empty())
        sources[r->shared_source] = path;
    else
        selections[package].features[feature].resources[resource] = path.string();
    return true;
}

// Copies the stored selections and switches on features that enabled ones require in other
// packages, repeating because a newly enabled feature can bring requirements of its own. The
// stored choices stay untouched. The three output lists may be null. An unmet requirement is
// reported and leaves the copy unchanged.
std::map<std::string, ModSelection>
ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit,
                                        std::vector<ModResolution::Diagnostic> *diagnostics,
                                        std::vector<std::string> *messages) const
{
    std::map<std::string, ModSelection> effective = selections;
    // Remembers requirements already acted on, so a later pass does not repeat a message. Since a
    // further pass needs a new entry here, the loop ends.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> ledger;
    // Returns a copy and inserts nothing, so packages without choices do not gain an entry;
    // resolve tells selected from unselected packages by that. It is called anew for each
    // requirement because earlier ones may have changed effective.
    const auto current = [&](const std::string &id) {
        const auto it = effective.find(id);
        return it != effective.end() ? it->second : ModSelection();
    };
    for (bool switched = true; switched;) {
        switched = false;
        for (const auto &entry : packages) {
            const std::string &p = entry.first;
            const ModPackage *version = find_selected(packages, p, current(p));
            if (!version)
                continue;
            for (const ModFeatureRequirement &r : version->requirement) {
                const ModSelection selection = current(p);
                const ModFeature *owner = find_feature(*version, r.feature);
                if (!owner || !feature_on(*version, selection, *owner))
                    continue;
                bool match = true;
                for (const auto &[option, value] : r.conditions)
                    match = match && effective_option_value(*version, selection, r.feature, option) == value;
                // Conditions are tested first and a mismatch is not recorded, since a later pass
                // may set the option values they wait for.
                if (!match || !ledger.emplace(p, r.feature, r.package, r.requires_feature).second)
                    continue;
                const std::string &q = r.package, &g = r.requires_feature;
                const auto report = [&](const std::string &reason) {
                    const std::string message = p + "/" + r.feature + " requires " + q + "/" + g + ", but " + reason;
                    if (messages)
                        messages->push_back(message);
                    if (diagnostics)
                        diagnostics->push_back({message, "requirement:" + q + "/" + g, p, r.feature, q, g});
                };
                const auto q_entry = packages.find(q);
                if (q_entry == packages.end() || q_entry->second.empty()) {
                    report("package " + q + " is not in this build's mod catalog");
                    continue;
                }
                ModSelection q_selection = current(q);
                const ModPackage *q_version = find_selected(packages, q, q_selection);
                if (!q_version) {
                    report("the selected version of " + q + " is not installed");
                    continue;
                }
                if (!version_satisfies(q_version->version, r.version)) {
                    report(q + " " + q_version->version + " does not satisfy " + r.version);
                    continue;
                }
                const ModFeature *required = find_feature(*q_version, g);
                if (!required || required->legacy) {
                    report(q + " " + q_version->version + " has no feature " + g);
                    continue;
                }
                if (feature_on(*q_version, q_selection, *required))
                    continue;
                ModFeatureSelection &e = q_selection.features[g];
                e.enabled = true;
                e.enabled_set = true;
                std::set<std::string> visiting;
                std::string error;
                // q_selection is a copy, so a failure part way drops its changes too. The
                // package's constraints are not checked here; check_package does that on the
                // finished selections.
                if (!apply_feature_requirements(*q_version, q_selection, g, visiting, &error)) {
                    report(error);
                    continue;
                }
                effective[q] = std::move(q_selection);
                switched = true;
                // Names the feature that was enabled and then the one that asked for it. Features
                // pulled in by apply_feature_requirements are not listed separately.
                if (implicit)
                    implicit->push_back({q, g, p, r.feature});
            }
        }
    }
    return effective;
}

// Runs the whole computation again on each call, so the answer follows the current choices. A
// feature already on by choice or default returns false first.
bool ModPackageManager::feature_implicitly_enabled(const std::string &package, const std::string &feature) const
{
    if (feature_enabled(package, feature))
        return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit, nullptr, nullptr);
    for (const auto &i : implicit)
        if (i.package == package && i.feature == feature)
            return true;
    return false;
}

}  // namespace KorvalithV4
