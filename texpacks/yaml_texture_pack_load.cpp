// texpacks/yaml_texture_pack_load.cpp — config.yaml pack layout: the record's creation from a folder tree of
// named replacement images, the entry table with its indexes, notes and the small accessors.
#include "texpacks/texpack_error.h"
#include "texpacks/yaml_texture_pack_internal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Counts the walk's entries of every type, folders and unrelated files included, not just images.
constexpr size_t k_scan_entry_limit = 1048576;
constexpr int    k_nesting_limit = 16;
constexpr size_t k_notes_kept = 2047;

// A text shorter than the prefix compares unequal, because substr stops at the end of the text.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Walks replacements_dir and files every named image; returns the failure that ends creation, or empty.
std::string scan_replacements(YamlTexturePack *pack)
{
    std::vector<fs::path> files;
    std::error_code ec;
    size_t visited = 0;
    fs::recursive_directory_iterator it(pack->replacements_dir, fs::directory_options::skip_permission_denied, ec);
    // A failed open or step sets ec, which ends the loop just as reaching the end does; the test
    // after the loop tells the two apart.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (++visited > k_scan_entry_limit)
            return "texture replacement directory scan limit exceeded";
        // Kept apart from ec so that one entry whose type cannot be read is skipped without ending
        // the walk.
        std::error_code status_ec;
        // Depth 0 is the direct content of replacements_dir, so entries at depth 16 are still
        // visited and nothing below them is. The note is given for each entry met at that depth.
        if (it.depth() >= k_nesting_limit) {
            yaml_texture_pack_note(pack, "replacement nesting exceeds 16 levels");
            it.disable_recursion_pending();  // files at this depth still count
        }
        if (!it->is_regular_file(status_ec))
            continue;
        const std::string name = it->path().filename().string();
        // Other names are passed over without a note; only files with one of these prefixes can
        // cause a diagnostic.
        if (!starts_with(name, "texupload-") && !starts_with(name, "texpage-") && !starts_with(name, "vram-write-"))
            continue;
        if (!yaml_texture_image_extension(name)) {
            yaml_texture_pack_note(pack, "unsupported replacement image format");
            continue;
        }
        if (files.size() == k_yaml_texture_entry_limit)
            return "texture replacement file limit (262144) exceeded";
        files.push_back(it->path());
    }
    if (ec)
        return "cannot scan replacement directory: " + ec.message();
    // Directory iteration order is unspecified, so without the sort the entry ids and the file
    // that wins a duplicate name could change between loads.
    std::sort(files.begin(), files.end());  // component by component: decides entry order and duplicates
    for (const fs::path &file : files) {
        YamlTextureKey key;
        // The key has no initial value and is filled only when the parser returns 1, so it must
        // not be read in the other branch.
        if (yaml_texture_parse_name(file.filename().c_str(), &key))
            yaml_texture_pack_add_entry(pack, key, file.string());
        else
            yaml_texture_pack_note(pack, "invalid or unsupported replacement filename");
    }
    return {};
}

// Builds the whole pack or returns the reason it cannot.
std::string build_pack(const char *dir, YamlTexturePack *pack)
{
    std::error_code ec;
    fs::path root = fs::absolute(dir, ec).lexically_normal();
    if (ec || (fs::exists(root, ec) && !fs::is_directory(root, ec)))
        return "texture pack root is not a directory";
    // With "/t/replacements" the root becomes "/t" and dumps go to "/t/dumps", the same result as
    // passing "/t".
    if (root.filename() == "replacements") {
        pack->replacements_dir = root;
        root = root.parent_path();
    } else {
        pack->replacements_dir = root / "replacements";
    }
    pack->root = root.string();
    pack->dumps_dir = root / "dumps";
    const fs::file_status status = fs::status(pack->replacements_dir, ec);
    // A missing folder can set ec too, but its type is then not_found; that gives a pack without
    // scanned files, not a failure.
    if (ec && status.type() != fs::file_type::not_found)
        return "cannot inspect replacement directory: " + ec.message();
    if (fs::is_directory(status)) {
        if (std::string failure = scan_replacements(pack); !failure.empty())
            return failure;
    }
    // Runs after the scan, so a scanned file already holds its name when an alias repeats it.
    yaml_texture_pack_read_config(pack);
    return {};
}

}  // namespace

void yaml_texture_pack_note(YamlTexturePack *pack, std::string_view message)
{
    pack->note_count++;
    // Tested before appending, so the last message is kept whole and the text may pass 2047 by its
    // length.
    if (pack->notes.size() > k_notes_kept)
        return;
    if (!pack->notes.empty())
        pack->notes += "; ";
    pack->notes += message;
}

void yaml_texture_pack_add_entry(YamlTexturePack *pack, const YamlTextureKey &key, const std::string &path)
{
    // The name is rebuilt from the key, so files in different folders or with different extensions
    // collide when their keys are equal.
    std::string name = yaml_texture_stem(key);
    if (auto earlier = pack->names.find(name); earlier != pack->names.end()) {
        YamlTextureEntry &first = pack->entries[earlier->second];
        // The first entry keeps its path and the later path is dropped. The count is of names, not
        // files: three files with one name add 1.
        if (!first.duplicate) {
            first.duplicate = true;
            pack->duplicate_count++;
        }
        return;
    }
    // Checked after the duplicate test, so repeated names still pass at the limit, and before any
    // table changes.
    if (pack->entries.size() >= k_yaml_texture_entry_limit)
        throw std::length_error("texture replacement entry limit (262144) exceeded");
    // The position the entry takes in the push_back below; the names and both indexes store this
    // 0-based value, while callers get it plus 1.
    const uint64_t index = pack->entries.size();
    pack->names.emplace(std::move(name), index);
    if (key.kind == YAML_TEXTURE_PAGE) {
        // Each 16-bit field gets its own bits, so two geometries never share a key: offsets 0,0
        // with size 16x32 give 16 * 65536 + 32 = 1048608.
        const uint64_t region_key = uint64_t(key.offset_x) << 48 | uint64_t(key.offset_y) << 32 |
                                    uint64_t(key.width) << 16 | key.height;
        YamlTexturePageRegion &region = pack->page_index[key.mode][region_key];
        region.offset_x = key.offset_x;
        region.offset_y = key.offset_y;
        region.width = key.width;
        region.height = key.height;
        region.hashes[key.hash].push_back(index);
    } else {
        // A list, since keys with equal mode and hash can still differ in palette hash, offsets or
        // size.
        pack->upload_index[key.mode][key.hash].push_back(index);
    }
    pack->entries.push_back({key, path, false});
}

int yaml_texture_pack_create(const char *dir, YamlTexturePack **out, char *error, size_t error_size)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!dir || !*dir) {
        texpack_write_error(error, error_size, "texture pack root is unset");
        return 0;
    }
    // No exception leaves this function: the entry limit's length_error arrives here as text, and
    // the unique_ptr frees the half-built pack.
    try {
        auto pack = std::make_unique<YamlTexturePack>();
        if (std::string failure = build_pack(dir, pack.get()); !failure.empty()) {
            texpack_write_error(error, error_size, failure.c_str());
            return 0;
        }
        *out = pack.release();
        return 1;
    } catch (const std::exception &e) {
        texpack_write_error(error, error_size, e.what());
    } catch (...) {
        texpack_write_error(error, error_size, "texture pack allocation failed");
    }
    return 0;
}

void yaml_texture_pack_destroy(YamlTexturePack *pack)
{
    // Must come before the delete: the worker's destructor writes only dumps already queued, not
    // records still held by sources. A failure is not reported.
    if (pack)
        yaml_texture_pack_flush_dumps(pack, nullptr, 0);  // what was recorded is written before the thread ends
    delete pack;
}

void yaml_texture_pack_get_info(YamlTexturePack *pack, YamlTexturePackInfo *out)
{
    if (!out)
        return;
    *out = YamlTexturePackInfo{};
    if (!pack)
        return;
    // Rebuilt on each call so that the current dump_error follows the notes without being stored
    // in them; this is what ends the life of an earlier call's text.
    pack->info_text = pack->notes;
    if (!pack->dump_error.empty())
        pack->info_text += (pack->info_text.empty() ? "" : "; ") + pack->dump_error;
    out->root = pack->root.c_str();
    out->notes = pack->info_text.c_str();
    out->entry_count = pack->entries.size();
    out->duplicate_count = pack->duplicate_count;
    out->note_count = pack->note_count;
    out->dumps_queued = pack->dumps_queued;
    // Records leave a source once their dumps are queued, so these two counts cover what is still
    // waiting, and only in sources this pack owns.
    for (const YamlSourceRef &source : pack->sources)
        if (source->owner == pack && !source->records.empty()) {
            out->used_sources++;
            out->palette_records += source->records.size();
        }
    out->snapshot_bytes = pack->snapshot_bytes;
}

void yaml_texture_pack_get_config(const YamlTexturePack *pack, YamlTexturePackConfig *out)
{
    if (!out)
        return;
    if (pack)
        *out = pack->config;
    else
        std::memset(static_cast<void *>(out), 0, sizeof *out);  // all zeros, not the defaults
}

int yaml_texture_pack_linear_filter(const YamlTexturePack *pack)
{
    return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}

// A pack's revision starts at 1, so 0 stands for no pack.
uint64_t yaml_texture_pack_revision(const YamlTexturePack *pack) { return pack ? pack->revision : 0; }
