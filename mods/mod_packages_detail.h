// mods/mod_packages_detail.h — helpers shared by the files of the package module (and its tests); not part
// of its interface.
#pragma once
#include "mods/mod_packages.h"

#include <stdexcept>

namespace KorvalithV4 {

// Parsed form of a version text. For 1.10.0 the numbers are 1, 10 and 0, which lets them be
// compared as numbers where plain text would put 1.10.0 before 1.9.0.
struct SemVer {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    // False until set, so a default-constructed value is not a version. The numbers alone cannot
    // show this, because a genuine 0.0.0 has the same zeros as an unfilled struct.
    bool valid = false;
};

SemVer parse_semver(const std::string &text);
// A result above zero means that `a` is the higher version; find_selected relies on this sign to
// pick the newest one.
int compare_semver(const std::string &a, const std::string &b);
// The concrete version comes first and the requirement second. Both are plain strings, so swapped
// arguments would compile without a warning.
bool version_satisfies(const std::string &version, const std::string &requirement);

bool valid_utf8(const std::string &text);
// Versions also name a folder and travel in 32-byte launcher records.
bool valid_version_text(const std::string &text);

const ModFeature *find_feature(const ModPackage &package, const std::string &feature);
const ModOption *find_option(const ModPackage &package, const std::string &feature, const std::string &option);
const ModResource *find_resource(const ModPackage &package, const std::string &feature, const std::string &resource);
bool package_is_legacy(const ModPackage &package);

bool parse_value_encoding(const std::string &name, ModValueEncoding &out);
bool parse_integer_predicate_op(const std::string &name, ModIntegerPredicateOp &out);
size_t value_encoding_width(ModValueEncoding encoding);
bool option_range_fits_encoding(const ModOption &option, ModValueEncoding encoding, int64_t addend);
bool encode_unsigned_value(ModValueEncoding encoding, int64_t value, std::vector<uint8_t> &out);
bool linked_lui_ori_pair(const uint8_t *bytes);
bool checked_add_int64(int64_t value, int64_t addend, int64_t &out);

bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const std::function<std::string(const std::string &option)> &value_of, std::string *reason);
// Changes the package in place. On false no feature is left, and both scanning and installing then
// drop the package, so the result must not be ignored.
bool strip_developer_features(ModPackage &package);

// Selections.
const ModPackage *find_selected(const std::map<std::string, std::map<std::string, ModPackage>> &packages,
                                const std::string &id, const ModSelection &selection);
bool is_feature_enabled(const ModPackage &package, const ModSelection &selection, const ModFeature &feature);
bool feature_on(const ModPackage &package, const ModSelection &selection, const ModFeature &feature);
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option);
std::string prospective_option_value(const ModPackage &package, const ModSelection &selection,
                                     const std::string &feature, const std::string &option,
                                     const std::string *over_feature, const std::string *over_option,
                                     const std::string *over_value);
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const std::map<std::string, std::string> &conditions);
std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              const std::string &feature, const std::string &resource);
// Together with find_selected this decides whether a package is in use: remove_version first
// resolves the version, then asks this with the same selection. Passing a different selection from
// the one that picked the package would give an answer about a version that is not active.
bool has_enabled_feature(const ModPackage &package, const ModSelection &selection);
std::string quote_toml(const std::string &text);

bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &visiting, std::string *error);
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection);
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *reason);
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string &failed_feature, std::string &reason);

// Collision checks over a plan under construction.
std::string overlap_resource(ModPatchTarget target, uint64_t address);
bool writes_overlap(const ModResolution::Write &a, const ModResolution::Write &b);
bool write_overlap_mismatch(const ModResolution::Write &a, const ModResolution::Write &b, uint64_t &address);
void check_plan_collisions(ModResolution &plan);

// Reports by exception, unlike the functions that return false and fill an error string, so a
// caller that promises a bool result has to catch it. The noreturn mark lets a function with a
// return value end in this call, and inline allows the definition to sit in a header included by
// several source files.
[[noreturn]] inline void mod_fail(const std::string &message) { throw std::runtime_error(message); }

}  // namespace KorvalithV4
