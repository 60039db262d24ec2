// Cue sheet reader: FILE, TRACK, INDEX, PREGAP and POSTGAP lines; everything else is ignored.
#include "disc/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Turns cue text into a CueSheet of file and track records and looks up the named files on disk.
// parse_cue_sheet reads the cue into memory and hands it to parse_cue_text, which walks it line by
// line and keeps the track being described in local variables until its INDEX 01 line completes
// it. FILE lines pass through file_keyword_end, parse_file_line and resolve_cue_relative_file, so
// path and exists are a snapshot taken while parsing. Keywords are matched on an upper-cased copy
// of the line, while file names are cut from the original and keep their case.
std::string upper_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// mm:ss:ff in frames, wrapping like 32-bit arithmetic instead of overflowing.
int32_t msf_frames(int mm, int ss, int ff)
{
    // The sum is made in 64 bits, where no int input can overflow it; 00:02:00 gives (0 * 60 + 2)
    // * 75 + 0 = 150 frames.
    const int64_t v = (int64_t(mm) * 60 + ss) * 75 + ff;
    return int32_t(uint32_t(uint64_t(v)));
}

bool exists_not_folder(const fs::path &p)
{
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    // The error_code overload does not throw, so a lookup that fails counts as a missing file.
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        return false;
    return st.type() != fs::file_type::directory;
}

// The FILE keyword is only a keyword at the start of a line (after blanks); returns the offset just
// past it, or npos. CDTEXTFILE, TITLE "PROFILE" and REM lines therefore never count as FILE lines.
size_t file_keyword_end(const std::string &upper)
{
    size_t p = 0;
    while (p < upper.size() && is_blank(upper[p]))
        ++p;
    // p is at most upper.size(), which compare accepts; a blank line compares as empty text and is
    // rejected.
    if (upper.compare(p, 4, "FILE") != 0)
        return std::string::npos;
    p += 4;
    // A quote may follow the keyword directly, as in FILE"a.bin", but a longer word such as FILES
    // is refused.
    if (p < upper.size() && !is_blank(upper[p]) && upper[p] != '"')
        return std::string::npos;
    return p;
}

bool parse_file_line(const std::string &line, size_t start, const fs::path &folder, CueFileRef *out)
{
    std::string name;
    size_t rest = 0;
    // A quote anywhere after the keyword selects the quoted form, the only one in which a name can
    // contain blanks.
    const size_t quote = line.find('"', start);
    if (quote != std::string::npos) {
        const size_t close = line.find('"', quote + 1);
        // An unterminated or empty name rejects the line before *out is touched.
        if (close == std::string::npos || close == quote + 1)
            return false;
        name = line.substr(quote + 1, close - quote - 1);
        rest = close + 1;
    } else {
        size_t b = start;
        while (b < line.size() && is_blank(line[b]))
            ++b;
        size_t e = b;
        while (e < line.size() && !is_blank(line[e]))
            ++e;
        if (e == b)
            return false;
        name = line.substr(b, e - b);
        rest = e;
    }
    size_t tb = rest;
    while (tb < line.size() && is_blank(line[tb]))
        ++tb;
    size_t te = tb;
    while (te < line.size() && !is_blank(line[te]))
        ++te;
    // The word after the name decides binary; if it is missing, type is empty and the file counts
    // as non-binary.
    const std::string type = upper_ascii(line.substr(tb, te - tb));
    out->name = name;
    out->binary = type == "BINARY";
    out->path = resolve_cue_relative_file(folder, name);
    out->exists = exists_not_folder(out->path);
    return true;
}

} // namespace

bool CueSheet::usable() const
{
    // Tracks are not examined: a sheet with files but no recorded track can still be usable.
    if (!opened || files.empty())
        return false;
    for (const CueFileRef &f : files)
        if (!f.binary || !f.exists)
            return false;
    return true;
}

bool CueSheet::has_non_binary_file() const
{
    for (const CueFileRef &f : files)
        if (!f.binary)
            return true;
    return false;
}

uint64_t CueSheet::data_file_index() const
{
    // The first data track in sheet order wins. The result is also 0 when there is none, so 0 does
    // not prove that files has an entry.
    for (const CueTrackRef &t : tracks)
        if (!t.audio && t.file_index < files.size())
            return t.file_index;
    return 0;
}

CueSheet parse_cue_text(const std::string &text, const fs::path &folder)
{
    CueSheet sheet;
    sheet.opened = true;

    // current_track is above 0 only between a TRACK line and its INDEX 01; last_recorded then
    // takes over the number so that a later POSTGAP can find its track.
    int32_t current_track = -1;
    int32_t last_recorded = -1;
    bool has_index0 = false;
    int32_t index0 = 0;
    int32_t pending_pregap = 0;
    bool current_audio = false;

    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline runs to the end of the text; pos then becomes size + 1 and
        // ends the loop.
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // upper_ascii keeps the length, so an offset found in upper is also valid in line.
        const std::string upper = upper_ascii(line);

        const size_t file_end = file_keyword_end(upper);
        if (file_end != std::string::npos) {
            CueFileRef ref;
            if (parse_file_line(line, file_end, folder, &ref))
                sheet.files.push_back(std::move(ref));
            // This reset also runs when the FILE line was rejected, so an INDEX after any FILE
            // line needs a new TRACK line first.
            current_track = -1;
            last_recorded = -1;
            has_index0 = false;
            index0 = 0;
            pending_pregap = 0;
            continue;
        }

        int a = 0, b = 0, c = 0, d = 0;
        char mode[32] = {};
        // Both number and mode must be present; %31s leaves room in mode for the terminator.
        if (std::sscanf(upper.c_str(), " TRACK %d %31s", &a, mode) == 2) {
            current_track = a;
            current_audio = std::string(mode).find("AUDIO") != std::string::npos;
            last_recorded = -1;
            has_index0 = false;
            index0 = 0;
            pending_pregap = 0;
            continue;
        }
        if (std::sscanf(upper.c_str(), " PREGAP %d:%d:%d", &a, &b, &c) == 3) {
            // Counts only before the track's INDEX 01, because recording the track sets
            // current_track back to -1.
            if (current_track > 0)
                pending_pregap = msf_frames(a, b, c);
            continue;
        }
        if (std::sscanf(upper.c_str(), " POSTGAP %d:%d:%d", &a, &b, &c) == 3) {
            if (last_recorded >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last_recorded)
                sheet.tracks.back().postgap = msf_frames(a, b, c);
            continue;
        }
        // The check on files keeps size() - 1 below from wrapping when an INDEX comes before any
        // FILE.
        if (std::sscanf(upper.c_str(), " INDEX %d %d:%d:%d", &a, &b, &c, &d) == 4 && current_track > 0 &&
            !sheet.files.empty()) {
            // INDEX 00 is only held until INDEX 01 stores the track. For 05:00:00 and 05:02:00 the
            // record gets index0 = 22500 and index1 = 22650. Higher index numbers are ignored.
            if (a == 0) {
                has_index0 = true;
                index0 = msf_frames(b, c, d);
            } else if (a == 1) {
                CueTrackRef t;
                t.number = current_track;
                t.audio = current_audio;
                t.file_index = sheet.files.size() - 1;
                t.index1 = msf_frames(b, c, d);
                t.index0 = index0;
                t.has_index0 = has_index0;
                t.pregap = pending_pregap;
                sheet.tracks.push_back(t);
                last_recorded = current_track;
                // Ends the track, so a second INDEX 01 under the same TRACK line adds no
                // duplicate.
                current_track = -1;
            }
            continue;
        }
    }
    return sheet;
}

CueSheet parse_cue_sheet(const fs::path &cue_path)
{
    std::ifstream in(cue_path, std::ios::binary);
    if (!in)
        return CueSheet{};
    // An empty cue sets failbit on text, not on in, and so comes back opened but with no files.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return CueSheet{};
    return parse_cue_text(text.str(), cue_path.parent_path());
}

bool path_has_extension_ci(const fs::path &path, const char *extension)
{
    const std::string ext = path.extension().string();
    const std::string want(extension);
    return ext.size() == want.size() && upper_ascii(ext) == upper_ascii(want);
}

fs::path resolve_cue_relative_file(const fs::path &folder, const std::string &name)
{
    std::string fixed = name;
    for (char &c : fixed)
        if (c == '\\')
            c = '/';
    const fs::path named(fixed);
    // A rooted name is used as it stands; others are placed under folder.
    const fs::path candidate = named.has_root_directory() ? named : folder / named;

    std::error_code ec;
    // An exact match wins, so the folder is listed only after a miss.
    const fs::file_status st = fs::status(candidate, ec);
    if (!ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none)
        return candidate;

    const fs::path parent = candidate.has_parent_path() ? candidate.parent_path() : fs::path(".");
    if (!fs::is_directory(parent, ec) || ec)
        return candidate;
    const std::string want = upper_ascii(candidate.filename().string());
    fs::directory_iterator it(parent, ec);
    // increment(ec) reports a listing error instead of throwing. If several names differ only in
    // case, the first one listed is taken.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string have = it->path().filename().string();
        if (have.size() == want.size() && upper_ascii(have) == want)
            return candidate.has_parent_path() ? it->path() : fs::path(have);
    }
    return candidate;
}

} // namespace KorvalithV4
