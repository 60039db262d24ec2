// One boolean of game.toml's [controller] table, set by editing the file's text line by line.
#include "config/config_detail.h"
#include "config/config_loader.h"
#include "config/toml_file.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace KorvalithV4 {

using namespace config_detail;

namespace {

// Returns the index of the first character from i on that is neither space nor tab. When there is
// none the result is not below line.size(), so callers test it before indexing.
size_t skip_blanks(std::string_view line, size_t i)
{
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i;
}

// Both [table] and [[array]] headers count, because either one ends the body of the table before
// it.
bool starts_table(std::string_view line)
{
    const size_t i = skip_blanks(line, 0);
    return i < line.size() && line[i] == '[';
}

// "[controller]", also with blanks inside the brackets or the name quoted; "[[...]]" never matches.
bool is_controller_header(std::string_view line)
{
    const size_t open = skip_blanks(line, 0);
    if (open >= line.size() || line[open] != '[')
        return false;
    // Text after the first ']' is ignored, so a trailing comment does no harm. For
    // "[[controller]]" the inner text is "[controller", which fails the comparison below.
    const size_t close = line.find(']', open + 1);
    if (close == std::string_view::npos)
        return false;
    std::string_view inner = line.substr(open + 1, close - open - 1);
    const size_t first = skip_blanks(inner, 0);
    inner.remove_prefix(first);
    while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t'))
        inner.remove_suffix(1);
    return inner == "controller" || inner == "\"controller\"" || inner == "'controller'";
}

// A line that assigns `key` (bare or quoted, any blanks before '='); comment lines never match.
bool assigns_key(std::string_view line, const std::string &key)
{
    size_t i = skip_blanks(line, 0);
    if (i >= line.size() || line[i] == '#')
        return false;
    size_t end = 0;
    // A matching prefix is not enough yet: key "dead" also matches the line "deadzone = 1", and
    // the final test for '=' turns that down.
    if (line.compare(i, key.size(), key) == 0) {
        end = i + key.size();
    } else if ((line[i] == '"' || line[i] == '\'') && line.compare(i + 1, key.size(), key) == 0 &&
               i + 1 + key.size() < line.size() && line[i + 1 + key.size()] == line[i]) {
        // Steps over the key and both quotes. For key ab and the line "ab" = 1 with its quotes, i
        // is 0 and end becomes 4, the blank before '='.
        end = i + key.size() + 2;
    } else {
        return false;
    }
    end = skip_blanks(line, end);
    return end < line.size() && line[end] == '=';
}

bool has_content(std::string_view line) { return skip_blanks(line, 0) < line.size(); }

// Works on the first [controller] table only: replaces the key's line, inserts one if the key is
// absent, or appends a new table if there is no header. Lines are split without their '\r' and
// joined with '\n', so an edit inside an existing table turns CRLF endings into LF.
std::string edited_text(const std::string &text, const std::string &key, const std::string &new_line)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // Skips the newline. Text ending in '\n' therefore yields no extra empty line, and that
        // last newline has to be put back after the join.
        start = end + 1;
    }
    size_t header = 0;
    while (header < lines.size() && !is_controller_header(lines[header]))
        ++header;
    // Without a header the old text is kept byte for byte and the table goes at its end, after a
    // newline that closes an unfinished last line.
    if (header == lines.size()) {
        std::string out = text;
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
        return out;
    }
    // The body stops at the next header or at the end of the file, so a key of the same name in
    // another table is not touched.
    size_t body_end = header + 1;
    while (body_end < lines.size() && !starts_table(lines[body_end]))
        ++body_end;
    bool replaced = false;
    for (size_t i = header + 1; i < body_end && !replaced; ++i)
        if (assigns_key(lines[i], key)) {
            // The whole line is replaced, including its indentation and any comment after the old
            // value.
            lines[i] = new_line;
            replaced = true;
        }
    // A new key goes after the last line of the body that is not blank, which keeps the blank
    // lines before the next table. With the lines [controller], a = 1, an empty one and [video],
    // insert_at is 2. In an empty table it is the line right after the header.
    if (!replaced) {
        size_t insert_at = header + 1;
        for (size_t i = header + 1; i < body_end; ++i)
            if (has_content(lines[i]))
                insert_at = i + 1;
        lines.insert(lines.begin() + std::ptrdiff_t(insert_at), new_line);
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    if (!text.empty() && text.back() == '\n')
        out += '\n';
    return out;
}

// Turns a parse exception into false, so malformed text becomes a refused edit. When the parse
// throws, out keeps its earlier value.
bool parse_text(const std::string &text, const std::string &name, toml::value &out)
{
    try {
        out = toml_file::parse_text(text, name);
        return out.is_table();
    } catch (const std::exception &) {
        return false;
    }
}

// The edit must read back as the old document with only controller.key set: a layout the line editor
// does not understand (dotted keys, inline tables, multi-line values) is refused instead of damaged.
bool edit_is_exact(const std::string &before, const std::string &after, const std::string &key, bool value,
                   const std::string &name)
{
    toml::value expected = toml::table{};
    // Empty text, as from a file that does not exist, stands for an empty table and skips the
    // parser.
    if (!before.empty() && !parse_text(before, name, expected))
        return false;
    auto &root = expected.as_table();
    auto it = root.find("controller");
    if (it == root.end())
        it = root.emplace("controller", toml::table{}).first;
    // A document where controller is a plain value, such as controller = 3, has no place for the
    // key and is refused.
    if (!it->second.is_table())
        return false;
    it->second.as_table()[key] = toml::value(value);
    toml::value actual;
    return parse_text(after, name, actual) && actual == expected;
}

} // namespace

// The edit is built and checked in memory before anything is written, so every false return ahead
// of the final call leaves the file as it was. A file that does not exist is treated as empty text
// and gets created.
bool upsert_game_toml_controller_bool(const std::filesystem::path &path, const std::string &key, bool value)
{
    if (key.empty())
        return false;
    std::string text;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // The type is tested before ec because a file that is not found may set ec too, and that case
    // must go on with empty text.
    if (status.type() != std::filesystem::file_type::not_found) {
        // Only a regular file that reads whole is edited; anything else stays as it is.
        if (ec || status.type() != std::filesystem::file_type::regular)
            return false;
        try {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                return false;
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad())
                return false;
        } catch (const std::exception &) {
            return false;
        }
    }
    // The key is written bare. One that TOML would read differently is caught by the check below:
    // "a.b" would create a nested table and "a b" does not parse, so both return false.
    const std::string new_line = key + " = " + (value ? "true" : "false");
    const std::string out = edited_text(text, key, new_line);
    if (!edit_is_exact(text, out, key, value, path.string()))
        return false;
    return write_file_replacing(path, out);
}

} // namespace KorvalithV4
