// launcher/launcher_mods.cpp — the Mods view's rules over the host's mod provider table (see the header).
#include "launcher/launcher_mods.h"

#include "launcher/launcher_api.h"
#include "launcher/launcher_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns the host's table of mod callbacks into what a mod list needs: filtered and sorted rows, a
// valid selection, option values and a status line. The list passes read each record afresh from
// the provider, apply the hidden-feature rules, then the search, and correct the selection stored
// in the model. Actions call one provider function and report a refusal through the shared error
// path. Provider functions are optional, so the pointers are tested before a call. Rows carry
// provider indices, because positions in a filtered or sorted list differ from them.
const char *T(const char *text) { return launcher_i18n_text(text); }

// ASCII lower case of every byte, others unchanged.
std::string lowered(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool haystack_matches(const char *search, const std::string &haystack)
{
    if (launcher_empty(search))
        return true;
    // Both sides are lowered, so neither the typed case nor the record's case matters; letters
    // outside ASCII must match exactly.
    return lowered(haystack).find(lowered(search)) != std::string::npos;
}

// Both callbacks are needed for a walk: one gives the bound, the other fills a record per index.
bool has_feature_walk(const MirselLauncherCModProvider *p) { return p && p->feature_count && p->feature_get; }

}  // namespace

void mod_set_status(LauncherModel *model, const char *text)
{
    if (model)
        launcher_copy(model->mod_status, T(text));
}

void mod_note_error(LauncherModel *model)
{
    if (!model)
        return;
    const MirselLauncherCModProvider *p = model->mods;
    // The provider's own text is shown as it is, while the fallback goes through translation in
    // mod_set_status.
    const char *error = p && p->error ? p->error(p->user_data) : nullptr;
    if (!launcher_empty(error))
        launcher_copy(model->mod_status, error);
    else
        mod_set_status(model, "The mod operation failed.");
}

bool mod_text_matches(const char *search, const MirselLauncherCModPackage &package)
{
    if (launcher_empty(search))
        return true;
    // The fields are joined by single spaces, so a search containing a space can match across the
    // end of one field and the start of the next.
    std::string hay = package.name;
    for (const char *part : {package.id, package.author, package.description})
        hay.append(" ").append(part);
    return haystack_matches(search, hay);
}

bool mod_feature_text_matches(const char *search, const MirselLauncherCModFeature &feature)
{
    if (launcher_empty(search))
        return true;
    std::string hay = feature.name;
    for (const char *part : {feature.id, feature.group, feature.author, feature.description, feature.package_name,
                             feature.package_id, feature.diagnostic})
        hay.append(" ").append(part);
    // The channel word is appended in English, so typing "exper" finds features of kind 1 whatever
    // their own text says.
    if (feature.kind == 1)
        hay.append(" EXPERIMENTAL");
    else if (feature.kind == 2)
        hay.append(" DEVELOPER");
    return haystack_matches(search, hay);
}

bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b)
{
    const MirselLauncherCModFeature &x = a.feature, &y = b.feature;
    // Each later key is compared only on a tie. Two equal records give false both ways, as the
    // sort requires of its comparison.
    int c = std::strcmp(x.group, y.group);
    if (c == 0)
        c = std::strcmp(x.name, y.name);
    if (c == 0)
        c = std::strcmp(x.package_id, y.package_id);
    if (c == 0)
        c = std::strcmp(x.id, y.id);
    return c < 0;
}

int launcher_mod_feature_concealed(const MirselLauncherCModProvider *provider, const MirselLauncherCModFeature *feature)
{
    return feature && feature->hidden && provider && provider->hide_hidden_features;
}

int launcher_mod_feature_listed(const MirselLauncherCModProvider *provider, const MirselLauncherCModFeature *feature)
{
    if (!feature)
        return 0;
    if (!feature->hidden)
        return 1;
    // Concealment wins over the enabled state: an enabled hidden feature is listed only while the
    // provider does not conceal hidden ones.
    if (provider && provider->hide_hidden_features)
        return 0;
    return feature->enabled != 0;
}

int launcher_mod_package_listed(const MirselLauncherCModProvider *provider, const char *package_id)
{
    // Without a feature walk, or with concealment off, there is no ground to drop a package, so it
    // stays listed.
    if (!has_feature_walk(provider) || !package_id || !provider->hide_hidden_features)
        return 1;
    // Tells a package with only hidden features, which is dropped, from one with no features at
    // all, which stays. The walk covers the provider's whole feature list for each package asked
    // about, unless a visible feature ends it early.
    bool has_features = false;
    const int n = provider->feature_count(provider->user_data);
    for (int i = 0; i < n; ++i) {
        auto f = mod_zeroed<MirselLauncherCModFeature>();
        // A record the provider fails to deliver is passed over and does not count as a feature of
        // the package.
        if (!provider->feature_get(provider->user_data, i, &f) || std::strcmp(f.package_id, package_id) != 0)
            continue;
        if (!f.hidden)
            return 1;
        has_features = true;
    }
    return !has_features;
}

int launcher_mod_listed_feature_count(const MirselLauncherCModProvider *provider)
{
    if (!has_feature_walk(provider))
        return 0;
    int listed = 0;
    const int n = provider->feature_count(provider->user_data);
    for (int i = 0; i < n; ++i) {
        auto f = mod_zeroed<MirselLauncherCModFeature>();
        if (provider->feature_get(provider->user_data, i, &f) && launcher_mod_feature_listed(provider, &f))
            ++listed;
    }
    return listed;
}

bool mod_feature_mode(const MirselLauncherCModProvider *p)
{
    // All five are required together, so code that has seen true here can call them without
    // testing each pointer.
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

const char *mod_archive_extension(const MirselLauncherCModProvider *p)
{
    return p && !launcher_empty(p->archive_extension) ? p->archive_extension : ".razove";
}

std::string mod_install_pattern(const MirselLauncherCModProvider *p)
{
    std::string pattern = std::string("*") + mod_archive_extension(p);
    // The limit includes the leading star, which leaves 62 characters for the extension.
    if (pattern.size() > 63)
        pattern.resize(63);
    return pattern;
}

const char *mod_archive_description(const MirselLauncherCModProvider *p)
{
    return p && !launcher_empty(p->archive_description) ? p->archive_description
                                                         : "Korvalith mod package (.razove)";
}

void mod_install(LauncherModel *model, const char *path)
{
    if (!model || !path)
        return;
    const MirselLauncherCModProvider *p = model->mods;
    // A provider without an install function takes the error branch too, so the user still gets a
    // message.
    if (p && p->install && p->install(p->user_data, path))
        mod_set_status(model, "Package installed. Changes apply when you press PLAY.");
    else
        mod_note_error(model);
}

void mod_remove(LauncherModel *model, const char *package_id, const char *version)
{
    const MirselLauncherCModProvider *p = model ? model->mods : nullptr;
    if (!p)
        return;
    // Only a successful removal moves the selection. If the new index is not a listed package, the
    // next mod_package_rows pass corrects it.
    if (p->remove && p->remove(p->user_data, package_id, version)) {
        if (model->mod_package_selected > 0)
            --model->mod_package_selected;
    } else {
        mod_note_error(model);
    }
}

void mod_select_version(LauncherModel *model, const char *package_id, const char *version)
{
    const MirselLauncherCModProvider *p = model ? model->mods : nullptr;
    // A missing select function counts as a refusal. Success leaves the status line alone.
    if (p && !(p->select && p->select(p->user_data, package_id, version)))
        mod_note_error(model);
}

void mod_resource_picked(LauncherModel *model, const char *package_id, const char *feature_id,
                         const char *resource_id, const char *label, const char *path)
{
    const MirselLauncherCModProvider *p = model ? model->mods : nullptr;
    if (!path || !p)
        return;
    // The translated text is used as the format string, so a translation has to keep exactly one
    // %s for the label.
    if (p->feature_resource_set_path &&
        p->feature_resource_set_path(p->user_data, package_id, feature_id, resource_id, path))
        std::snprintf(model->mod_status, sizeof model->mod_status, T("%s verified. Changes apply on PLAY."), label);
    else
        mod_note_error(model);
}

std::vector<int32_t> mod_package_rows(LauncherModel *model)
{
    std::vector<int32_t> rows;
    const MirselLauncherCModProvider *p = model ? model->mods : nullptr;
    if (!p || !p->package_count || !p->package_get)
        return rows;
    // first and selected_listed are worked out before the search is applied. Typing a search
    // therefore does not move the selection, even when the selected package is filtered out of the
    // rows.
    int32_t first = -1;
    bool selected_listed = false;
    const int n = p->package_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        auto pkg = mod_zeroed<MirselLauncherCModPackage>();
        if (!p->package_get(p->user_data, i, &pkg) || !launcher_mod_package_listed(p, pkg.id))
            continue;
        if (first < 0)
            first = i;
        selected_listed = selected_listed || model->mod_package_selected == i;
        if (mod_text_matches(model->mod_search, pkg))
            rows.push_back(i);
    }
    // With packages 0 and 1 concealed and 0 selected, the selection goes to 2 if that is the first
    // listed one. When no package is listed it stays as it was.
    if (!selected_listed && first >= 0)
        model->mod_package_selected = first;
    return rows;
}

std::vector<ModFeatureListItem> mod_feature_rows(LauncherModel *model, int *listed)
{
    std::vector<ModFeatureListItem> rows;
    int count_listed = 0;
    const MirselLauncherCModProvider *p = model ? model->mods : nullptr;
    if (has_feature_walk(p)) {
        const int n = p->feature_count(p->user_data);
        // The feature count can shrink between passes, so the index is brought back into range
        // first: selection 7 with 5 features becomes 4.
        if (n <= 0)
            model->mod_feature_selected = 0;
        else if (model->mod_feature_selected >= n)
            model->mod_feature_selected = n - 1;
        int32_t first = -1;
        bool selected_listed = false;
        for (int i = 0; i < n; ++i) {
            ModFeatureListItem row;
            std::memset(&row, 0, sizeof row);
            // Sorting moves the rows, so each one keeps its provider index; the selection is
            // stored as that index, not as a row position.
            row.index = i;
            if (!p->feature_get(p->user_data, i, &row.feature) || !launcher_mod_feature_listed(p, &row.feature))
                continue;
            ++count_listed;
            if (first < 0)
                first = i;
            selected_listed = selected_listed || model->mod_feature_selected == i;
            if (mod_feature_text_matches(model->mod_search, row.feature))
                rows.push_back(row);
        }
        // The sort has to come before the selection fix below, which takes the front row as the
        // one shown at the top.
        std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
        // A selection that vanished takes the first row shown (the first listed one when none is shown).
        if (!selected_listed && first >= 0)
            model->mod_feature_selected = rows.empty() ? first : rows.front().index;
    }
    // Written on every path, so without a model or a feature walk the caller reads 0.
    if (listed)
        *listed = count_listed;
    return rows;
}

int64_t mod_integer_parse(const MirselLauncherCModOption &option)
{
    if (!option.value[0])
        return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(option.value, &end, 10);
    // Three cases fall back to min: a number out of range, no digits at all, and text after the
    // digits, as in "12x".
    if (errno != 0 || end == option.value || *end != 0)
        return option.min;
    return v;
}

int64_t mod_integer_clamp(const MirselLauncherCModOption &option, int64_t value)
{
    // The upper limit is applied first so that the lower one has the last word: with min 5 and max
    // 3, the value 4 becomes 3 and then 5.
    if (value > option.max)
        value = option.max;
    if (value < option.min)
        value = option.min;  // min wins when it is above max
    return value;
}

// A step of zero or below counts as 1, which also keeps the remainder in mod_integer_commit from
// dividing by zero.
int64_t mod_integer_step(const MirselLauncherCModOption &option) { return option.step < 1 ? 1 : option.step; }

int64_t mod_integer_commit(const MirselLauncherCModOption &option, int64_t value)
{
    value = mod_integer_clamp(option, value);
    // After the clamp the value is not below min, so the unsigned difference is the true distance
    // even where a signed one would overflow. With min 3, step 5 and value 11, the offset is 8,
    // the remainder 3 and the result 8. A max off the grid is not reached: min 0, max 10 and step
    // 4 turn 10 into 8.
    const uint64_t offset = uint64_t(value) - uint64_t(option.min);
    return int64_t(uint64_t(value) - offset % uint64_t(mod_integer_step(option)));
}

std::vector<std::string> mod_file_patterns(const char *text)
{
    std::vector<std::string> patterns;
    std::string piece;
    // The loop has no end condition because the terminator must pass through the body too, where
    // it flushes the last piece. "*.png,,*.jpg" gives two patterns; a space after a comma stays in
    // its piece.
    for (const char *c = text ? text : "";; ++c) {
        if (*c == ',' || *c == 0) {
            if (!piece.empty())
                patterns.push_back(piece);
            piece.clear();
            if (*c == 0)
                break;
        } else {
            piece.push_back(*c);
        }
    }
    return patterns;
}

bool mod_resource_is_folder(const MirselLauncherCModResource &resource)
{
    return std::strcmp(resource.kind, "directory") == 0 || std::strcmp(resource.kind, "folder") == 0;
}

bool mod_link_allowed(const char *url)
{
    if (!url)
        return false;
    for (const char *scheme : {"http://", "https://"})
        if (strncasecmp(url, scheme, std::strlen(scheme)) == 0 && url[std::strlen(scheme)])
            return true;
    return false;
}

std::vector<ModAuthorPiece> mod_author_pieces(const char *author, const MirselLauncherCModAuthorLink *links,
                                              int link_count)
{
    std::vector<ModAuthorPiece> pieces;
    const std::string text = author ? author : "";
    if (text.empty())
        return pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        // At most the first eight links are considered, whatever link_count says.
        for (int i = 0; links && i < link_count && i < 8; ++i) {
            if (!links[i].name[0] || !links[i].url[0])
                continue;
            const size_t at = text.find(links[i].name, pos);
            // A name that is not found gives npos, which is never below best, so which stays -1 if
            // none occurs. The strict comparison leaves a tie with the earlier link.
            if (at < best) {
                best = at;
                which = i;
            }
        }
        // No link name occurs in the rest, so it becomes one plain piece and the cut is done.
        if (which < 0) {
            pieces.push_back({text.substr(pos), ""});
            break;
        }
        if (best > pos)
            pieces.push_back({text.substr(pos, best - pos), ""});
        pieces.push_back({links[which].name, links[which].url});
        // Names are not empty here, so pos moves forward on each round and the loop ends. "A and
        // B" with links named B and A gives the link A, the plain text " and " and the link B.
        pos = best + std::strlen(links[which].name);
    }
    return pieces;
}

void set_all_mod_features(LauncherModel *model, bool enable)
{
    const MirselLauncherCModProvider *p = model ? model->mods : nullptr;
    if (!has_feature_walk(p) || !p->feature_enable)
        return;
    // All records are read before the first switch, so a failed read returns with nothing changed.
    // The copies also keep the old enabled values that the way back needs.
    std::vector<MirselLauncherCModFeature> all;
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        all.push_back(mod_zeroed<MirselLauncherCModFeature>());
        if (!p->feature_get(p->user_data, i, &all.back())) {
            mod_note_error(model);
            return;
        }
    }
    // These point into all, which must not grow from here on or they would dangle.
    std::vector<const MirselLauncherCModFeature *> changed;
    for (const MirselLauncherCModFeature &f : all) {
        // Concealed features are left as they are, and those already in the wanted state are
        // skipped, so changed holds only what this call switched.
        if (launcher_mod_feature_concealed(p, &f) || (f.enabled != 0) == enable)
            continue;
        if (p->feature_enable(p->user_data, f.package_id, f.id, enable)) {
            changed.push_back(&f);
            continue;
        }
        // The error text is copied before the way back starts, because those further provider
        // calls may replace it.
        char kept[256] = {};
        if (p->error)
            launcher_copy(kept, p->error(p->user_data));
        // Undone in reverse order, latest switch first, each back to its recorded state. The
        // results are not checked; the message shown is the one from the original failure.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            p->feature_enable(p->user_data, (*it)->package_id, (*it)->id, (*it)->enabled);
        if (kept[0])
            launcher_copy(model->mod_status, kept);
        else
            mod_note_error(model);
        return;
    }
    // Also reached when no feature needed switching.
    mod_set_status(model, enable ? "All mod features enabled. Changes apply on PLAY."
                                 : "All mod features disabled. Changes apply on PLAY.");
}
