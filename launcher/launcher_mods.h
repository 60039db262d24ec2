// launcher/launcher_mods.h — the rules of the Mods view that need no window: the status line and its
// error rule, the package and feature searches, the feature list's order, the hidden-feature rules, the
// integer option's clamp and step grid, the list passes with their selection fix-up, and the actions
// (install, remove, Enable all / Disable all). Everything goes through the host's mod provider table and
// keeps no copy of its catalog; the pages in launcher_mods_page.cpp draw over these.
#pragma once
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A zero-filled record, as the provider expects it before filling it.
template <typename R>
R mod_zeroed()
{
    R r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// One row of the feature list: the provider index and a copy of the record.
struct ModFeatureListItem {
    int32_t index;
    MirselLauncherCModFeature feature;
};

// The status line from the provider's error text, else "The mod operation failed."; cut to 255 characters.
void mod_note_error(LauncherModel *model);
// Writes a status text (translated) into the status line.
void mod_set_status(LauncherModel *model, const char *text);

// Case-blind (ASCII) substring search over "name id author description"; an empty search matches all.
bool mod_text_matches(const char *search, const MirselLauncherCModPackage &package);
// The same over "label id group author description package_name package_id note" and the channel word.
bool mod_feature_text_matches(const char *search, const MirselLauncherCModFeature &feature);
// List order: by group (the empty group first), then label, package id and feature id; bytewise.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);

extern "C" {
// A hidden feature while the provider conceals hidden features.
int launcher_mod_feature_concealed(const MirselLauncherCModProvider *provider, const MirselLauncherCModFeature *feature);
// Shown in the lists: every visible feature; a hidden one only when not concealed and then while enabled.
int launcher_mod_feature_listed(const MirselLauncherCModProvider *provider, const MirselLauncherCModFeature *feature);
// False only for a package all of whose features are hidden while hidden features are concealed.
int launcher_mod_package_listed(const MirselLauncherCModProvider *provider, const char *package_id);
int launcher_mod_listed_feature_count(const MirselLauncherCModProvider *provider);
}

// The provider has the five feature operations: the feature page replaces the package page's enable
// checkbox, tags and options.
bool mod_feature_mode(const MirselLauncherCModProvider *provider);

// The archive extension (".razove" by default), the install pattern "*<ext>" and the filter label.
const char *mod_archive_extension(const MirselLauncherCModProvider *provider);
std::string mod_install_pattern(const MirselLauncherCModProvider *provider);
const char *mod_archive_description(const MirselLauncherCModProvider *provider);
// The picker's callback: installs the archive and writes the status line.
void mod_install(LauncherModel *model, const char *path);
// Removes one installed version; on success the selection moves up by one (not below 0).
void mod_remove(LauncherModel *model, const char *package_id, const char *version);
// Selects an installed version of a package (the version combo); a refusal shows the provider's text.
void mod_select_version(LauncherModel *model, const char *package_id, const char *version);
// A resource picker's callback: sets the picked path and writes "<label> verified. Changes apply on PLAY.";
// a cancelled pick (null path) changes nothing.
void mod_resource_picked(LauncherModel *model, const char *package_id, const char *feature_id,
                         const char *resource_id, const char *label, const char *path);

// The package list pass: the provider indices of the rows to draw (listed and matching the search). When
// the selection is not a listed package it moves to the first listed one.
std::vector<int32_t> mod_package_rows(LauncherModel *model);
// The feature list pass: the listed features that match the search, in list order; `listed` counts every
// listed feature. The selection is clamped to the count and moved to the first row when it is not listed.
std::vector<ModFeatureListItem> mod_feature_rows(LauncherModel *model, int *listed);

// Integer options: the value text parsed (min when it is not a whole decimal number, 0 when empty),
// clamping (min wins over max), and the commit's clamp plus snap down to the step grid counted from min.
int64_t mod_integer_parse(const MirselLauncherCModOption &option);
int64_t mod_integer_clamp(const MirselLauncherCModOption &option, int64_t value);
int64_t mod_integer_commit(const MirselLauncherCModOption &option, int64_t value);
int64_t mod_integer_step(const MirselLauncherCModOption &option);

// A resource's picker patterns: the text split at commas, empty pieces dropped, nothing trimmed.
std::vector<std::string> mod_file_patterns(const char *text);
// A resource is a folder when its kind is "directory" or "folder".
bool mod_resource_is_folder(const MirselLauncherCModResource &resource);

// Links open only http and https targets; any other text stays plain.
bool mod_link_allowed(const char *url);
// The author line cut into pieces: plain text (empty url) and the links whose names occur in it, earliest
// occurrence first (ties to the earlier link); links with an empty name or url are never used.
struct ModAuthorPiece {
    std::string text;
    std::string url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char *author, const MirselLauncherCModAuthorLink *links,
                                              int link_count);

// Enable all / Disable all: all or nothing; a failure part way switches the earlier changes back.
void set_all_mod_features(LauncherModel *model, bool enable);
