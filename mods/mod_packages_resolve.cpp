// Resolution: the catalog and the effective selections become one plan of writes, overlays, a derived
// disc, plugins and resources, with collision checks and a fingerprint.
#include "mods/mod_packages_detail.h"

#include "mods/mod_media.h"

#include <algorithm>

namespace KorvalithV4 {

namespace {

const ModSelection &selection_of(const std::map<std::string, ModSelection> &selections, const std::string &id)
{
    static const ModSelection k_default;
    const auto it = selections.find(id);
    return it != selections.end() ? it->second : k_default;
}

// An entry naming a feature the package does not declare counts as off, so it is left out of the
// plan without an error.
bool entry_feature_on(const ModPackage &package, const ModSelection &selection, const std::string &feature)
{
    const ModFeature *f = find_feature(package, feature);
    return f && feature_on(package, selection, *f);
}

// One matching target is enough. A game id of * fits any game and an empty hash skips that
// comparison, while a package with an empty target list fits nothing.
bool targets(const ModPackage &package, const std::string &game_id, const std::string &exe, const std::string &disc)
{
    for (const ModTarget &t : package.target)
        if ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
            (t.disc_sha256.empty() || t.disc_sha256 == disc))
            return true;
    return false;
}

bool integer_predicate(ModIntegerPredicateOp op, int64_t v, int64_t rhs)
{
    switch (op) {
    case ModIntegerPredicateOp::eq:
        return v == rhs;
    case ModIntegerPredicateOp::ne:
        return v != rhs;
    case ModIntegerPredicateOp::lt:
        return v < rhs;
    case ModIntegerPredicateOp::le:
        return v <= rhs;
    case ModIntegerPredicateOp::gt:
        return v > rhs;
    case ModIntegerPredicateOp::ge:
        return v >= rhs;
    }
    return false;
}

// Entries taken in manifest order, then sorted stably by their order key.
template <typename Entry> void sort_by_order(std::vector<const Entry *> &taken)
{
    // Ties must keep manifest order, which std::sort does not promise: orders 2, 1, 1 give the
    // second, the third and then the first entry.
    std::stable_sort(taken.begin(), taken.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
}

// Working state for one resolve call. effective and active are filled first, check_package and
// visit then read them, and the methods that build output run per package in the order visit
// produced. Problems go to plan.errors rather than stopping the run, so one call can report
// several.
struct Resolver {
    ModResolution &plan;
    std::map<std::string, ModSelection> effective;
    std::map<std::string, const ModPackage *> active;
    std::map<std::string, bool> visit_done;  // false while in progress

    // Depth-first walk that appends a package after its dependencies, so resolve can go through
    // plan.packages front to back. If alpha depends on zeta, visiting alpha gives zeta, alpha, and
    // the later visit to zeta returns at once.
    void visit(const std::string &id)
    {
        const auto state = visit_done.find(id);
        if (state != visit_done.end()) {
            // Still false means the walk came back to a package whose dependencies are being
            // visited. Returning ends the recursion, and the error makes resolve give up before
            // the order is used.
            if (!state->second)
                plan.errors.push_back("dependency cycle includes " + id);
            return;
        }
        // Must be set before the recursion below, or a cycle would recurse without end.
        visit_done[id] = false;
        const ModPackage *package = active.at(id);
        // The set drops repeated ids and fixes the visiting order by id, whatever the manifest's
        // order. Inactive dependencies are skipped because active.at would throw on them;
        // check_package has already reported them.
        std::set<std::string> deps;
        for (const ModRequirement &d : package->dependency)
            if (active.count(d.id))
                deps.insert(d.id);
        for (const std::string &d : deps)
            visit(d);
        visit_done[id] = true;
        plan.packages.push_back(package);
    }

    void check_package(const std::string &id, const ModPackage &package)
    {
        const ModSelection &selection = selection_of(effective, id);
        for (const ModRequirement &d : package.dependency) {
            const auto it = active.find(d.id);
            if (it == active.end())
                plan.errors.push_back(id + " requires enabled package " + d.id);
            else if (!version_satisfies(it->second->version, d.version))
                plan.errors.push_back(id + " requires " + d.id + " " + d.version);
        }
        for (const std::string &c : package.conflicts)
            if (active.count(c))
                plan.errors.push_back(id + " conflicts with " + c);
        std::string failed, reason;
        if (!package_constraints_satisfied(package, selection, failed, reason))
            plan.errors.push_back(id + "/" + failed + ": " + reason);
        // Stored values are tested again because load_state accepts them without knowing the
        // options, and select_version keeps values that were checked against another version. A
        // package without an entry runs on manifest defaults.
        if (effective.count(id)) {
            for (const ModOption &o : package.option) {
                const ModFeature *f = find_feature(package, o.feature);
                if (!f)
                    continue;
                // Stays null while the option's feature is off, so a bad value under a disabled
                // feature does not block the plan.
                const std::map<std::string, std::string> *values = nullptr;
                if (f->legacy) {
                    if (selection.enabled)
                        values = &selection.values;
                } else if (is_feature_enabled(package, selection, *f)) {
                    const auto e = selection.features.find(f->id);
                    if (e != selection.features.end())
                        values = &e->second.values;
                }
                if (!values)
                    continue;
                const auto v = values->find(o.id);
                if (v != values->end() && !valid_option_value(o, v->second))
                    plan.errors.push_back(id + "/" + o.feature + ": invalid value for " + o.id);
            }
        }
        // rfind with position 0 is a prefix test, and 8 is the length of that prefix. Catching an
        // unknown name here lets resolve use at() on the table later.
        if (package.resolver.rfind("builtin:", 0) == 0) {
            const std::string name = package.resolver.substr(8);
            if (!builtin_resolvers().count(name))
                plan.errors.push_back(id + ": built-in resolver is unavailable: " + name);
        }
    }

    // Fails when the text is not a canonical integer or when the sum leaves the int64 range. An
    // option of 10 with an addend of -1 gives v = 9.
    bool option_value_int(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                          const std::string &option, int64_t addend, int64_t &v)
    {
        int64_t value = 0;
        return parse_canonical_int64(effective_option_value(package, selection, feature, option), value) &&
               checked_add_int64(value, addend, v);
    }

    // Turns one selected patch into at most one write, in one of three ways: sparse fields, one
    // value encoded from an option, or fixed replacement bytes. The expected bytes travel along as
    // the guard. An encoding error drops the whole patch, including fields already converted.
    void write_from_patch(const ModPackage &package, const ModSelection &selection, const ModPatch &p)
    {
        ModResolution::Write w;
        w.target = p.target;
        w.offset = p.offset;
        w.guard = p.expected;
        w.package = package.id;
        w.feature = p.feature;
        const std::string prefix = package.id + "/" + p.feature;
        if (!p.fields.empty()) {
            std::vector<ModResolution::Write::Field> candidates;
            for (const ModPatchField &f : p.fields) {
                if (f.option.empty()) {
                    candidates.push_back({f.offset, f.replace});
                    continue;
                }
                int64_t v = 0;
                std::vector<uint8_t> bytes;
                if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
                    // The range test comes before the shifts, which would cut a wider value down
                    // silently: -1 would turn into four FF bytes.
                    if (!option_value_int(package, selection, p.feature, f.option, f.addend, v) || v < 0 ||
                        v > 0xFFFFFFFF) {
                        plan.errors.push_back(prefix + ": could not encode sparse field option " + f.option);
                        return;
                    }
                    // A lui/ori pair holds the two halves in the low two bytes of two consecutive
                    // little-endian instruction words. 0x80123456 gives 12 80 at the offset and 56
                    // 34 four bytes later, leaving the opcode and register bytes alone. ori
                    // zero-extends its immediate, so the upper half needs no carry correction.
                    candidates.push_back({f.offset, {uint8_t(v >> 16), uint8_t(v >> 24)}});
                    candidates.push_back({f.offset + 4, {uint8_t(v), uint8_t(v >> 8)}});
                } else {
                    if (!option_value_int(package, selection, p.feature, f.option, f.addend, v) ||
                        !encode_unsigned_value(f.encoding, v, bytes)) {
                        plan.errors.push_back(prefix + ": could not encode sparse field option " + f.option);
                        return;
                    }
                    candidates.push_back({f.offset, bytes});
                }
            }
            // A field that already equals the expected bytes is left out, so the write owns just
            // the fields that change something. Precondition: the field lies within expected,
            // since std::equal reads there without a bounds check.
            for (ModResolution::Write::Field &c : candidates)
                if (!std::equal(c.bytes.begin(), c.bytes.end(), p.expected.begin() + std::ptrdiff_t(c.offset)))
                    w.owned.push_back(std::move(c));
            if (w.owned.empty())
                return;
            // A lui/ori field adds two pieces four bytes apart, so candidates can be out of order:
            // a pair at 0 followed by a field at 2 yields 0, 4, 2, sorted here to 0, 2, 4.
            std::stable_sort(w.owned.begin(), w.owned.end(),
                             [](const auto &a, const auto &b) { return a.offset < b.offset; });
        } else if (!p.replace_from_option.empty()) {
            const std::string value = effective_option_value(package, selection, p.feature, p.replace_from_option);
            const ModOption *o = find_option(package, p.feature, p.replace_from_option);
            // This compares text before encoding. With the flag set, the default choice means no
            // write at all, even if its encoding differs from the expected bytes.
            if (p.replace_from_omit_when_default && o && value == o->default_value)
                return;
            int64_t v = 0;
            std::vector<uint8_t> bytes;
            // Starting from the expected bytes keeps what lies outside the encoded value
            // unchanged: 01 02 03 04 with FF 00 placed at offset 2 becomes 01 02 FF 00.
            w.replace = p.expected;
            const bool mips = p.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
            const bool encoded =
                option_value_int(package, selection, p.feature, p.replace_from_option, p.replace_from_addend, v) &&
                (mips ? v >= 0 && v <= 0xFFFFFFFF : encode_unsigned_value(p.replace_from_encoding, v, bytes));
            if (!encoded) {
                plan.errors.push_back(prefix + ": could not encode replace_from option " + p.replace_from_option);
                return;
            }
            if (mips) {
                w.replace[0] = uint8_t(v >> 16);
                w.replace[1] = uint8_t(v >> 24);
                w.replace[4] = uint8_t(v);
                w.replace[5] = uint8_t(v >> 8);
            } else {
                std::copy(bytes.begin(), bytes.end(), w.replace.begin() + std::ptrdiff_t(p.replace_from_offset));
            }
            // Without the omit flag, a write that changes nothing is dropped. With it, a
            // non-default choice is kept even when it encodes to the expected bytes.
            if (w.replace == w.guard && !p.replace_from_omit_when_default)
                return;
        } else {
            w.replace = p.replace;
        }
        plan.writes.push_back(std::move(w));
    }

    void declarative_writes(const ModPackage &package, const ModSelection &selection)
    {
        if (!package.feature.empty() && package.feature[0].legacy && selection.enabled)
            for (const ModDerivedDisc &d : package.derived_disc)
                if (conditions_match(package, selection, "legacy", d.conditions))
                    plan.derived_discs.push_back(
                        {d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, package.id});
        std::vector<const ModPatch *> taken;
        for (const ModPatch &p : package.patch) {
            if (!entry_feature_on(package, selection, p.feature) ||
                !conditions_match(package, selection, p.feature, p.conditions))
                continue;
            // Text that does not parse as a canonical integer counts as a failed predicate, so the
            // patch is skipped and no error is raised.
            if (p.when_integer) {
                int64_t v = 0;
                if (!parse_canonical_int64(effective_option_value(package, selection, p.feature, p.when_integer_option),
                                           v) ||
                    !integer_predicate(p.when_integer_op, v, p.when_integer_value))
                    continue;
            }
            taken.push_back(&p);
        }
        sort_by_order(taken);
        for (const ModPatch *p : taken)
            write_from_patch(package, selection, *p);
    }

    // An inactive package or an unknown feature counts as off. So an overlay that asks for the
    // feature to be disabled also applies when that package is not in play.
    bool when_feature_holds(const ModOverlay &o)
    {
        bool state = false;
        const auto it = active.find(o.when_feature_package);
        if (it != active.end())
            if (const ModFeature *f = find_feature(*it->second, o.when_feature_feature))
                state = feature_on(*it->second, selection_of(effective, o.when_feature_package), *f);
        return state == o.when_feature_enabled;
    }

    void overlays(const ModPackage &package, const ModSelection &selection)
    {
        std::vector<const ModOverlay *> taken;
        for (const ModOverlay &o : package.overlay)
            if (entry_feature_on(package, selection, o.feature) &&
                conditions_match(package, selection, o.feature, o.conditions) &&
                (!o.when_feature || when_feature_holds(o)))
                taken.push_back(&o);
        sort_by_order(taken);
        for (const ModOverlay *o : taken) {
            const std::string prefix = package.id + "/" + o->feature;
            std::vector<uint8_t> data;
            std::string error;
            if (!read_file(o->file, data, &error)) {
                plan.errors.push_back(prefix + ": " + error);
                continue;
            }
            // Compares the file with the size and hash in the manifest, so a payload edited on
            // disk stops the plan. The size test comes first and spares hashing a file of the
            // wrong length.
            if (data.size() != o->size || fingerprint_text(std::string(data.begin(), data.end())) != o->sha256) {
                plan.errors.push_back(prefix + ": overlay payload changed after installation");
                continue;
            }
            plan.overlays.push_back(
                {o->target, o->offset, std::move(data), o->sha256, o->expected_sha256, package.id, o->feature});
        }
    }

    void plugins_and_resources(const ModPackage &package, const ModSelection &selection, bool defer_prepared_media)
    {
        std::vector<const ModPlugin *> taken;
        for (const ModPlugin &p : package.plugin)
            if (entry_feature_on(package, selection, p.feature) &&
                conditions_match(package, selection, p.feature, p.conditions))
                taken.push_back(&p);
        sort_by_order(taken);
        for (const ModPlugin *p : taken) {
            if (mod_plugin_registered(p->id))
                plan.plugins.push_back({p->id, package.id, p->feature, p->netplay_local_view, p->netplay_input});
            else
                plan.errors.push_back(package.id + "/" + p->feature + ": trusted plugin is unavailable: " + p->id);
        }
        // With deferral on, a package that has prepare steps contributes its plugins but none of
        // its resources, and a missing required resource is not reported for it.
        if (defer_prepared_media && !package.prepare.empty())
            return;
        for (const ModResource &r : package.resource) {
            if (r.input_only || !entry_feature_on(package, selection, r.feature))
                continue;
            const std::string prefix = package.id + "/" + r.feature;
            const std::filesystem::path path = effective_resource_path(package, selection, r.feature, r.id);
            if (path.empty()) {
                if (r.required)
                    plan.errors.push_back(prefix + ": required resource not selected: " + r.id);
                continue;
            }
            ModResolution::Resource resource{package.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
            // A resource with a hash is loaded here against its declared size and hash, and the
            // media goes into the plan. Without a hash the path is passed on as chosen and media
            // stays null.
            if (!r.sha256.empty()) {
                std::string error;
                if (!load_mod_media(path, r.format, size_t(r.size), r.sha256, resource.media, &error)) {
                    plan.errors.push_back(prefix + ": " + r.id + ": " + error);
                    continue;
                }
            }
            plan.resources.push_back(std::move(resource));
        }
    }
};

}  // namespace

// Works in stages: effective selections, active packages, checks and ordering, then output,
// collisions and the fingerprint. Errors from the early stages end it before payload files are
// read. ok is set only when no stage recorded an error; after a failure the errors, diagnostics
// and implicit features remain for the caller.
ModResolution ModPackageManager::resolve(const std::string &game_id, const std::string &exe_sha256,
                                         const std::string &disc_sha256, bool defer_prepared_media) const
{
    ModResolution plan;
    Resolver r{plan, {}, {}, {}};
    r.effective = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    for (const auto &entry : packages) {
        const std::string &id = entry.first;
        const ModSelection &selection = selection_of(r.effective, id);
        const ModPackage *version = find_selected(packages, id, selection);
        if (!version) {
            // A package without a selection is passed over quietly. An entry in effective, stored
            // or implied by another package, makes the missing version an error.
            if (r.effective.count(id))
                plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Tested before the target, so an installed package for another game causes no error while
        // it is switched off.
        if (!has_enabled_feature(*version, selection))
            continue;
        if (targets(*version, game_id, exe_sha256, disc_sha256))
            r.active[id] = version;
        else
            plan.errors.push_back("package does not target this game/image: " + id);
    }
    for (const auto &[id, package] : r.active)
        r.check_package(id, *package);
    for (const auto &entry : r.active)
        r.visit(entry.first);
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    for (const ModPackage *package : plan.packages) {
        const ModSelection &selection = selection_of(r.effective, package->id);
        if (package->resolver == "declarative") {
            r.declarative_writes(*package, selection);
        } else {
            const ModBuiltinResolverContext context{r.active, r.effective};
            const auto &resolver = builtin_resolvers().at(package->resolver.substr(8));
            // A resolver may report its own reasons. The general message is added when it fails
            // and the error list is still empty, so a failure cannot pass as success.
            if (!resolver(*package, selection, context, plan.writes, plan.errors) && plan.errors.empty())
                plan.errors.push_back(package->id + ": built-in resolver failed");
        }
        r.overlays(*package, selection);
        r.plugins_and_resources(*package, selection, defer_prepared_media);
    }
    if (plan.derived_discs.size() > 1) {
        std::string ids;
        for (const auto &d : plan.derived_discs)
            ids += (ids.empty() ? "" : ", ") + d.package;
        plan.errors.push_back("more than one derived-disc provider is active: " + ids);
    }
    check_plan_collisions(plan);

    if (plan.errors.empty()) {
        // Must run before effective is moved into the plan below, since it reads the selections.
        // The disc hash is part of the input, which ties the fingerprint to the source image.
        plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, r.effective, plan.writes, plan.overlays,
                                                                 plan.derived_discs, plan.plugins, plan.resources,
                                                                 disc_sha256));
        plan.selections = std::move(r.effective);
        plan.ok = true;
    } else {
        // Removes the partly built output, so a failed plan carries nothing a caller could apply.
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
    }
    return plan;
}

}  // namespace KorvalithV4
