// A plan's canonical text (its SHA-256 is the fingerprint peers compare) and the collision checks that
// decide which writes, overlays and plugins a plan keeps.
#include "mods/mod_packages_detail.h"

#include <algorithm>
#include <sstream>

namespace KorvalithV4 {

namespace {

// These names go into the canonical text as well as the collision messages, so changing one
// changes the fingerprint of plans that write to that target.
const char *target_name(ModPatchTarget target)
{
    switch (target) {
    case ModPatchTarget::main_exe:
        return "main_exe";
    case ModPatchTarget::disc_raw:
        return "disc_raw";
    default:
        return "disc_user";
    }
}

// Free text (versions, values, paths, the disc digest) may hold the line's own separators; those bytes are
// percent-encoded so that two different plans never write the same text. Ordinary text stays as it is.
std::string field_text(const std::string &text)
{
    static const char k_digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative,
        // pass the b < 0x20 test and index k_digits out of range. As it is, bytes from 0x80 up
        // pass through unchanged.
        const uint8_t b = uint8_t(c);
        // The percent sign is in the list so that a literal "%3A" becomes "%253A" and can't be
        // confused with an encoded colon. Newline falls under 0x20, so a value can't start a line
        // of its own. Example: "1.0:b" becomes "1.0%3Ab".
        if (b < 0x20 || b == 0x7F || c == '%' || c == ':' || c == '=' || c == '@' || c == ',' || c == '>') {
            out += '%';
            out += k_digits[b >> 4];
            out += k_digits[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Works out a feature's effective state from the user's selection. The on/off state comes back
// through enabled, and the result is the chosen option values, or null when nothing is stored for
// the feature. The pointer leads into *selection, so it is valid just as long as that object is.
const std::map<std::string, std::string> *feature_values(const ModSelection *selection, const ModFeature &feature,
                                                         bool &enabled)
{
    enabled = feature.default_enabled;
    if (!selection)
        return nullptr;
    // A legacy feature takes its state and values from the selection itself, not from the
    // per-feature map, and the selection's enabled flag replaces the default unconditionally.
    if (feature.legacy) {
        enabled = selection->enabled;
        return &selection->values;
    }
    const auto it = selection->features.find(feature.id);
    if (it == selection->features.end())
        return nullptr;
    // A stored entry may hold values without an explicit on/off choice. In that case the manifest
    // default stands, but the values are still returned.
    if (it->second.enabled_set)
        enabled = it->second.enabled;
    return &it->second.values;
}

}  // namespace

// Entries are written in the order the caller's vectors hold them and nothing is sorted here, so
// the same plan in a different order gives a different text. Any change to a prefix, separator or
// number base changes fingerprints too, and peers must agree on the format.
std::string canonical_resolution(const std::vector<const ModPackage *> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &source_disc)
{
    std::ostringstream out;
    out << "source_disc=" << field_text(source_disc) << '\n';
    for (const ModPackage *package : packages) {
        out << package->id << '@' << field_text(package->version) << '\n';
        const auto entry = selections.find(package->id);
        const ModSelection *selection = entry != selections.end() ? &entry->second : nullptr;
        for (const ModFeature &feature : package->feature) {
            bool enabled = false;
            const std::map<std::string, std::string> *values = feature_values(selection, feature, enabled);
            out << "feature:" << feature.id << '=' << (enabled ? "enabled" : "disabled") << '\n';
            // Options are written for disabled features as well, so a changed value alters the
            // text even while its feature is off.
            for (const ModOption &option : package->option) {
                if (option.feature != feature.id)
                    continue;
                // The effective value is written, not where it came from: choosing the default
                // explicitly gives the same line as not choosing at all. Stored values whose id
                // matches no option of this feature leave no trace.
                std::string value = option.default_value;
                if (values) {
                    const auto v = values->find(option.id);
                    if (v != values->end())
                        value = v->second;
                }
                out << "feature:" << feature.id << ':' << option.id << '=' << field_text(value) << '\n';
            }
        }
    }
    for (const ModResolution::Write &w : writes) {
        // A write without owned fields replaces its whole guard range and prints as
        // offset:guard>replacement. One with owned fields gets the "sparse_" prefix and lists each
        // field's offset, relative to the write, with its new bytes, so the two forms can't read
        // alike.
        if (w.owned.empty()) {
            // std::hex stays set on the stream until it is undone, so std::dec follows each
            // hexadecimal offset. Without it, later sizes such as output_size would print in
            // hexadecimal.
            out << target_name(w.target) << '@' << std::hex << w.offset << std::dec << ':' << hex_bytes(w.guard)
                << '>' << hex_bytes(w.replace);
        } else {
            out << "sparse_" << target_name(w.target) << '@' << std::hex << w.offset << std::dec
                << ":guard=" << hex_bytes(w.guard) << ":owned=";
            for (const auto &f : w.owned)
                out << std::hex << f.offset << std::dec << '=' << hex_bytes(f.bytes) << ',';
        }
        out << ':' << w.package << ':' << w.feature << '\n';
    }
    for (const ModResolution::Overlay &o : overlays)
        out << (o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") << '@' << std::hex
            << o.offset << std::dec << ':' << o.sha256 << ':' << o.expected_sha256 << ':' << o.package << ':'
            << o.feature << '\n';
    for (const ModResolution::DerivedDisc &d : derived_discs)
        out << "derived_disc:" << field_text(d.kind) << ':' << d.patch_sha256 << ':' << uint64_t(d.output_size) << ':'
            << d.output_sha256 << ':' << d.package << '\n';
    for (const ModResolution::Plugin &p : plugins)
        out << "plugin:" << p.id << ':' << p.package << ':' << p.feature << '\n';
    for (const ModResolution::Resource &r : resources) {
        out << "resource:" << r.package << ':' << r.feature << ':' << r.id << '=';
        // A resource with media loaded is identified by format, size and digest, and its path is
        // left out. Without media the path text itself goes into the fingerprint.
        if (r.media)
            out << field_text(r.format) << ':' << r.media->size() << ':' << field_text(r.sha256);
        else
            out << field_text(r.path.native());
        out << '\n';
    }
    return out.str();
}

// Names a single address as a half-open range for messages. The stream stays in hexadecimal for
// the second number, so address 0x1FF in main_exe gives "main_exe:0x1ff-0x200".
std::string overlap_resource(ModPatchTarget target, uint64_t address)
{
    std::ostringstream out;
    out << target_name(target) << ":0x" << std::hex << address << "-0x" << address + 1;
    return out.str();
}

namespace {

// Saturates instead of wrapping: a start of UINT64_MAX - 2 with length 8 gives UINT64_MAX. A
// wrapped end would be smaller than its start and make the range look empty.
uint64_t end_of(uint64_t start, uint64_t length) { return length > UINT64_MAX - start ? UINT64_MAX : start + length; }

// A run of bytes that an entry changes. The pointers are borrowed from the write or overlay it was
// built from, which must outlive the span and keep its vectors unmodified.
struct Span {
    uint64_t start;
    const uint8_t *guard;  // guard bytes at start
    const uint8_t *bytes;  // new bytes
    uint64_t length;
};

// Turns both forms of write into one list: a plain write gives a single span over its replacement,
// a sparse one a span per owned field, with guard moved forward to match. The write must have
// passed well_formed, since otherwise guard could point past the end of its vector.
std::vector<Span> owned_spans(const ModResolution::Write &w)
{
    std::vector<Span> spans;
    if (w.owned.empty()) {
        spans.push_back({w.offset, w.guard.data(), w.replace.data(), w.replace.size()});
    } else {
        for (const auto &f : w.owned)
            spans.push_back({w.offset + f.offset, w.guard.data() + f.offset, f.bytes.data(), f.bytes.size()});
    }
    return spans;
}

// Establishes what the comparisons below rely on when they index guard and new bytes: the guard is
// not empty, and the new bytes lie within it. A plain write must match its guard in length, and a
// sparse one must leave replace empty.
bool well_formed(const ModResolution::Write &w)
{
    if (w.guard.empty())
        return false;
    if (w.owned.empty())
        return w.replace.size() == w.guard.size();
    if (!w.replace.empty())
        return false;
    uint64_t previous_end = 0;
    for (const auto &f : w.owned) {
        // Testing offset against the guard size first keeps the subtraction from wrapping. Fields
        // must also be sorted and disjoint: with an 8-byte guard, fields at 0 (4 bytes) and 4 (2
        // bytes) pass, but moving the second to 3 fails because 3 is below the previous end of 4.
        if (f.bytes.empty() || f.offset > w.guard.size() || w.guard.size() - f.offset < f.bytes.size() ||
            f.offset < previous_end)
            return false;
        previous_end = f.offset + f.bytes.size();
    }
    return true;
}

// Leaves target, package and feature out. The caller compares writes of one target, and two
// packages asking for the very same change count as duplicates, not as a conflict.
bool identical(const ModResolution::Write &a, const ModResolution::Write &b)
{
    if (a.offset != b.offset || a.guard != b.guard || a.replace != b.replace || a.owned.size() != b.owned.size())
        return false;
    for (size_t i = 0; i < a.owned.size(); ++i)
        if (a.owned[i].offset != b.owned[i].offset || a.owned[i].bytes != b.owned[i].bytes)
            return false;
    return true;
}

// Both guards describe the bytes expected before patching, so where they overlap they must agree
// or the two writes can't both apply. The first differing address is returned through address,
// which is left untouched when there is no mismatch.
bool guard_mismatch(const ModResolution::Write &a, const ModResolution::Write &b, uint64_t &address)
{
    const uint64_t start = std::max(a.offset, b.offset);
    const uint64_t end = std::min(end_of(a.offset, a.guard.size()), end_of(b.offset, b.guard.size()));
    for (uint64_t x = start; x < end; ++x)
        if (a.guard[x - a.offset] != b.guard[x - b.offset]) {
            address = x;
            return true;
        }
    return false;
}

// First address in [start, end) where `data` (based at data_start) differs from the span's new bytes.
bool data_mismatch(const Span &s, const std::vector<uint8_t> &data, uint64_t data_start, uint64_t &address)
{
    const uint64_t start = std::max(s.start, data_start);
    const uint64_t end = std::min(end_of(s.start, s.length), end_of(data_start, data.size()));
    for (uint64_t x = start; x < end; ++x)
        if (s.bytes[x - s.start] != data[x - data_start]) {
            address = x;
            return true;
        }
    return false;
}

// Admitted writes by target and offset. Only writes whose guard ranges meet a new entry's range can be
// identical to it, contradict its guard or contest its bytes, so the checks visit just those, in
// admission order; plans of ten thousand writes stay far from quadratic.
class AdmittedWrites {
public:
    void add(const ModResolution::Write &w, size_t index)
    {
        Target &t = targets_[w.target];
        t.by_offset.emplace(w.offset, index);
        t.longest = std::max<uint64_t>(t.longest, w.guard.size());
    }
    // Indexes of admitted writes of `target` whose guard range meets [start, end), in admission order.
    std::vector<size_t> meeting(const std::vector<ModResolution::Write> &admitted, ModPatchTarget target,
                                uint64_t start, uint64_t end) const
    {
        // Offsets are sorted but lengths vary, so a write starting before start may still reach
        // into the range. None is longer than longest, which bounds how far back to look. With
        // longest 16 and start 0x100 the search begins at 0xF0; a write at 0xF8 is kept if its
        // guard is 16 bytes long (end 0x108) and skipped if it is 4 (end 0xFC).
        std::vector<size_t> found;
        const auto t = targets_.find(target);
        if (t == targets_.end())
            return found;
        const uint64_t from = start > t->second.longest ? start - t->second.longest : 0;
        const auto &by_offset = t->second.by_offset;
        for (auto it = by_offset.lower_bound(from); it != by_offset.end() && it->first < end; ++it) {
            const ModResolution::Write &a = admitted[it->second];
            if (end_of(a.offset, a.guard.size()) > start)
                found.push_back(it->second);
        }
        // The map yields offset order. Sorting the indexes restores admission order, so the
        // conflict reported is the one with the earliest admitted write.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    struct Target {
        std::multimap<uint64_t, size_t> by_offset;
        uint64_t longest = 0;
    };
    // Stores positions in the caller's vector, not pointers, so the vector may reallocate as it
    // grows. Entries in it must not be removed or reordered while the index is in use.
    std::map<ModPatchTarget, Target> targets_;
};

// The verb carries its own surrounding spaces, giving "b/y collides at main_exe:0x10-0x11 with
// a/x". The message is copied into errors before it is moved into diagnostics, so those two steps
// can't be swapped.
void report(ModResolution &plan, const std::string &resource, const std::string &package, const std::string &feature,
            const std::string &other_package, const std::string &other_feature, const char *verb)
{
    std::string message = package + "/" + feature + verb + resource + " with " + other_package + "/" + other_feature;
    plan.errors.push_back(message);
    plan.diagnostics.push_back({std::move(message), resource, package, feature, other_package, other_feature});
}

}  // namespace

bool writes_overlap(const ModResolution::Write &a, const ModResolution::Write &b)
{
    for (const Span &x : owned_spans(a))
        for (const Span &y : owned_spans(b))
            if (x.start < y.start + y.length && y.start < x.start + x.length)
                return true;
    return false;
}

// Writes may share addresses as long as both guard and new bytes agree there. Overlap between one
// write's new bytes and the other's mere guard bytes is not compared here.
bool write_overlap_mismatch(const ModResolution::Write &a, const ModResolution::Write &b, uint64_t &address)
{
    const std::vector<Span> bs = owned_spans(b);
    for (const Span &x : owned_spans(a))
        for (const Span &y : bs) {
            const uint64_t start = std::max(x.start, y.start);
            const uint64_t end = std::min(x.start + x.length, y.start + y.length);
            for (uint64_t i = start; i < end; ++i)
                if (x.guard[i - x.start] != y.guard[i - y.start] || x.bytes[i - x.start] != y.bytes[i - y.start]) {
                    address = i;
                    return true;
                }
        }
    return false;
}

// Filters plugins, then writes, then overlays, keeping the first entry admitted and reporting
// later ones that conflict with it. The order of entries in the plan therefore decides who wins.
// Lists are rebuilt on the side and assigned back, while report appends just to errors and
// diagnostics, so the loops stay valid.
void check_plan_collisions(ModResolution &plan)
{
    std::vector<ModResolution::Plugin> plugins;
    for (ModResolution::Plugin &p : plan.plugins) {
        const ModResolution::Plugin *earlier = nullptr;
        for (const ModResolution::Plugin &a : plugins)
            if (a.id == p.id) {
                earlier = &a;
                break;
            }
        // A repeat from the same package and feature is dropped silently. The same id from another
        // owner is dropped too, but reported.
        if (!earlier)
            plugins.push_back(std::move(p));
        else if (earlier->package != p.package || earlier->feature != p.feature)
            report(plan, "plugin:" + p.id, p.package, p.feature, earlier->package, earlier->feature, " collides at ");
    }
    plan.plugins = std::move(plugins);

    std::vector<ModResolution::Write> writes;
    AdmittedWrites index;
    for (ModResolution::Write &w : plan.writes) {
        // Must come before the other checks, which index the guard and replacement bytes without
        // testing bounds.
        if (!well_formed(w)) {
            plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
            continue;
        }
        bool admit = true;
        for (const size_t i : index.meeting(writes, w.target, w.offset, end_of(w.offset, w.guard.size()))) {
            const ModResolution::Write &a = writes[i];
            uint64_t address = 0;
            // An exact duplicate is dropped without an error. It can't conflict with another
            // admitted write either, because its twin has already been checked against them, so
            // stopping at the first hit hides nothing.
            if (identical(a, w)) {
                admit = false;
            } else if (guard_mismatch(a, w, address)) {
                report(plan, overlap_resource(w.target, address), w.package, w.feature, a.package, a.feature,
                       " has an incompatible guard at ");
                // Partly overlapping writes that agree on the shared bytes are both kept.
                admit = false;
            } else if (writes_overlap(a, w) && write_overlap_mismatch(a, w, address)) {
                report(plan, overlap_resource(w.target, address), w.package, w.feature, a.package, a.feature,
                       " collides at ");
                admit = false;
            }
            if (!admit)
                break;
        }
        if (admit) {
            // Add to the index before the move: add reads the offset and guard size from w, and
            // writes.size() is the position w is about to take.
            index.add(w, writes.size());
            writes.push_back(std::move(w));
        }
    }
    plan.writes = std::move(writes);

    std::vector<ModResolution::Overlay> overlays;
    for (ModResolution::Overlay &o : plan.overlays) {
        bool admit = true;
        // Runs against plan.writes after the filtered list has been assigned, so the positions in
        // index still match. An overlay is compared with a write's new bytes alone; covering guard
        // bytes that the write leaves unchanged is no collision.
        for (const size_t i : index.meeting(plan.writes, o.target, o.offset, end_of(o.offset, o.data.size()))) {
            const ModResolution::Write &w = plan.writes[i];
            uint64_t address = 0;
            for (const Span &s : owned_spans(w))
                if (data_mismatch(s, o.data, o.offset, address)) {
                    report(plan, overlap_resource(o.target, address), o.package, o.feature, w.package, w.feature,
                           " collides at ");
                    admit = false;
                    break;
                }
            if (!admit)
                break;
        }
        for (size_t i = 0; admit && i < overlays.size(); ++i) {
            const ModResolution::Overlay &a = overlays[i];
            if (a.target != o.target || !(a.offset < o.offset + o.data.size() && o.offset < a.offset + a.data.size()))
                continue;
            // The same data at the same place is a duplicate if the expected digest matches too.
            // If the digests differ, both overlays stay, so both expectations remain in the plan
            // and its text.
            if (a.offset == o.offset && a.data == o.data) {
                if (a.expected_sha256 == o.expected_sha256)
                    admit = false;
                continue;
            }
            // The guard can be null because data_mismatch reads just the new bytes.
            const Span s{a.offset, nullptr, a.data.data(), a.data.size()};
            uint64_t address = 0;
            if (data_mismatch(s, o.data, o.offset, address)) {
                report(plan, overlap_resource(o.target, address), o.package, o.feature, a.package, a.feature,
                       " collides at ");
                admit = false;
            }
        }
        if (admit)
            overlays.push_back(std::move(o));
    }
    plan.overlays = std::move(overlays);
}

}  // namespace KorvalithV4
