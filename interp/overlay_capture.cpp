// interp/overlay_capture.cpp — snapshots of RAM and of the executed/dispatched-word evidence, written as the
// capture file (committed atomically as the latest file and kept in an additive history folder), the table
// of DMA destinations, and the writer thread of snapshots taken before DMA overwrites executed code.
#include "interp/overlay_capture.h"
#include "interp/overlay_capture_snapshot.h"

#include "core/exec_modes.h"
#include "core/memory.h"
#include "disc/digest.h"
#include "interp/overlay_loader_control.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace {

// Turns the marks of executed and dispatched guest words, together with the RAM bytes they belong
// to, into JSON capture files. A snapshot freezes RAM and marks, a view presents either a snapshot
// or the live state to the JSON writer, and the commit step names the result by its hash and puts
// it in place. Before a DMA overwrites a page with executed words, a snapshot goes to the writer
// thread, or is written at once when that fails, and only then are the page's marks cleared.
// Commits from different threads are serialised by one mutex, and sequence numbers keep an older
// snapshot from replacing a newer latest file.
constexpr uint32_t k_page = 4096;
constexpr size_t k_path_max = 768;
constexpr int k_region_capacity = 4096;
// Taken from the executed-word bitmap but also used to copy the dispatch bitmap and each segment
// plane, so all of them must have the same size.
constexpr size_t k_bitmap_bytes = sizeof g_dirty_ram_exec_pc_bitmap;
constexpr uint32_t k_page_bitmap_words = sizeof g_dirty_ram_exec_page_bitmap / 4;

struct CaptureRegion {
    // The DMA address exactly as overlay_capture_on_dma received it, without masking; lookups
    // compare it the same way.
    uint32_t offset;
    uint32_t length;
    std::unique_ptr<uint8_t[]> bytes;
};

// What a snapshot is written from: its own copies, or the live state for the synchronous fallback.
struct CaptureView {
    // Borrowed pointers only: the snapshot or live state behind a view must stay in place until
    // the file is written.
    const uint8_t *ram;
    const uint8_t *dispatch;
    const uint8_t *segment[3];
    const uint8_t *executed;
    const uint32_t *pages;  // executed pages of the snapshot's range
    // Number of valid words in `pages`; a page beyond them counts as not executed.
    uint32_t page_words;
    uint64_t seq;
};

}  // namespace

// A frozen copy of RAM and the evidence; owns every buffer.
struct CaptureSnapshot {
    std::unique_ptr<uint8_t[]> ram, dispatch, segment[3], executed;
    uint32_t pages[k_page_bitmap_words];
    uint32_t page_words;
    // Signature of the committed file; 0 means the last attempt failed and the snapshot still
    // needs a retry.
    uint64_t result_sig;
    uint64_t seq;
    uint64_t retry_frame;
    uint32_t retry_count;
    uint32_t attempts;  // while queued to the preserve writer

    // The result points into this object, including its `pages` array, and must not be used after
    // the snapshot is deleted.
    CaptureView view() const
    {
        return {ram.get(), dispatch.get(), {segment[0].get(), segment[1].get(), segment[2].get()}, executed.get(),
                pages, page_words, seq};
    }
};

namespace {

struct CaptureState {
    bool enabled;
    // Set by the first DMA seen after the game has started and not cleared again. Until then no
    // snapshot is taken before a DMA and overlay_capture_write_json does nothing.
    bool active;
    std::string capture_path;
    std::mutex commit_mutex;  // history names, the latest file, and the durable log
    // Atomic because snapshots are numbered without holding a mutex. The first one gets 1, so it
    // is above the initial latest_commit_seq of 0.
    std::atomic<uint32_t> snapshot_seq;
    // Highest sequence number that became the latest file; read and written under commit_mutex.
    uint64_t latest_commit_seq;

    bool history_enabled;
    std::string history_persist_dir;
    std::string history_game_id;
    std::string history_session;
    std::string history_addendum;
    uint32_t history_sequence;
    // Signature of the last recorded commit, meaningful only while history_written is set.
    uint64_t history_last_sig;
    bool history_written;

    CaptureRegion entries[k_region_capacity];
    int count;

    // Guards the thread object, the queue and the stop flag. It is not held while a snapshot is
    // being written, so a caller that enqueues does not wait for the disk.
    std::mutex preserve_mutex;
    std::condition_variable preserve_cond;
    std::thread preserve_thread;
    std::deque<CaptureSnapshotPtr> preserve_queue;
    bool preserve_stop;
};
// Never destroyed: the preserve writer may still run when the process exits without a shutdown.
CaptureState &s_capture = *new CaptureState();

// One bit stands for one 4-byte word, 32 words to four bytes. Offset 0x1004 is word 0x401: byte
// 0x80, bit 1.
bool bit_of(const uint8_t *bitmap, uint32_t offset) { return (bitmap[offset >> 5] >> ((offset >> 2) & 7)) & 1; }

uint32_t ram_pages(void) { return g_psx_ram_size / k_page; }

// Pages of [start, end) holding an executed word, widened by one page each side when asked.
void capture_executed_pages(uint32_t *out, uint32_t words, const uint8_t *executed, uint32_t start, uint32_t end,
                            bool widen)
{
    // `words` must not exceed the size of `out`, since the whole range is cleared before anything
    // else is checked.
    memset(out, 0, words * 4);
    if (end > g_psx_ram_size)
        end = g_psx_ram_size;
    if (start >= end)
        return;
    uint32_t first = start / k_page, last = (end - 1) / k_page;
    // Widening only extends the pages that are examined; a neighbour is reported only if it holds
    // an executed word itself. A range 0x5000 to 0x6000 covers page 5 and examines pages 4 to 6,
    // so that code running across the border ends up in one window.
    if (widen) {
        if (first > 0)
            --first;
        if (last + 1 < ram_pages())
            ++last;
    }
    for (uint32_t page = first; page <= last; ++page) {
        // Keeps the store below inside `out` when RAM has more pages than the bitmap has words
        // for.
        if (page / 32 >= words)
            continue;
        const uint8_t *marks = executed + size_t(page) * k_dirty_ram_page_slice_bytes;
        for (uint32_t i = 0; i < k_dirty_ram_page_slice_bytes; ++i)
            if (marks[i]) {
                out[page / 32] |= 1u << (page % 32);
                break;
            }
    }
}

template <class T> std::unique_ptr<T[]> copy_of(const T *source, size_t count)
{
    // Plain new would throw; here a failed allocation becomes a null pointer that the caller can
    // turn into its fallback.
    std::unique_ptr<T[]> copy(new (std::nothrow) T[count]);
    if (copy)
        memcpy(copy.get(), source, count * sizeof(T));
    return copy;
}

// Copies all of RAM and all marks, while `start` and `end` only choose the pages that will be
// written out. Returns null when any buffer cannot be allocated; the buffers already made are
// released with the snapshot.
CaptureSnapshotPtr capture_snapshot_create(uint32_t start, uint32_t end)
{
    CaptureSnapshotPtr snap(new (std::nothrow) CaptureSnapshot());
    if (!snap)
        return nullptr;
    snap->ram = copy_of(g_psx_ram, g_psx_ram_size);
    snap->dispatch = copy_of(&g_dirty_ram_dispatch_pc_bitmap[0][0], k_bitmap_bytes);
    for (int plane = 0; plane < 3; ++plane)
        snap->segment[plane] = copy_of(&g_dirty_ram_dispatch_seg_bitmap[plane][0][0], k_bitmap_bytes);
    snap->executed = copy_of(&g_dirty_ram_exec_pc_bitmap[0][0], k_bitmap_bytes);
    if (!snap->ram || !snap->dispatch || !snap->segment[0] || !snap->segment[1] || !snap->segment[2] ||
        !snap->executed)
        return nullptr;
    snap->page_words = dirty_ram_get_bitmap_word_count();
    // Works on the frozen copy and not on the live bitmap, so the page list matches the marks that
    // are written with it.
    capture_executed_pages(snap->pages, snap->page_words, snap->executed.get(), start, end, true);
    // Numbered last, so a failed snapshot uses up no sequence number.
    snap->seq = s_capture.snapshot_seq.fetch_add(1) + 1;
    return snap;
}

// ---------------------------------------------------------------------------------------------------------
// The capture file

constexpr char k_base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string &out, const uint8_t *data, size_t size)
{
    // Each group of three bytes becomes four characters of six bits.
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        const char quad[4] = {k_base64[v >> 18], k_base64[(v >> 12) & 63], k_base64[(v >> 6) & 63], k_base64[v & 63]};
        out.append(quad, 4);
    }
    // One or two bytes are left. The missing ones count as zero and their characters become '=': a
    // lone byte 0x4D gives "TQ==", and two bytes end in a single '='.
    if (i < size) {
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0);
        const char quad[4] = {k_base64[v >> 18], k_base64[(v >> 12) & 63],
                              i + 1 < size ? k_base64[(v >> 6) & 63] : '=', '='};
        out.append(quad, 4);
    }
}

// The words of [offset, offset + size) whose bit is set in every given bitmap, as quoted addresses.
void append_items(std::string &out, uint32_t offset, uint32_t size, const uint8_t *a, const uint8_t *b, uint32_t tag)
{
    bool first = true;
    // The longest item, comma, space, quotes and a ten-character address, takes 14 characters and
    // the terminator.
    char item[16];
    for (uint32_t at = offset; at < offset + size; at += 4) {
        if (!bit_of(a, at) || (b && !bit_of(b, at)))
            continue;
        // The offsets lie below the segment bits, so the OR simply forms the guest address:
        // 0x10000 with tag 0x80000000 prints as 0x80010000.
        snprintf(item, sizeof item, "%s\"0x%08X\"", first ? "" : ", ", at | tag);
        out += item;
        first = false;
    }
}

void write_window_object(std::string &out, const CaptureView &view, uint32_t offset, uint32_t size, uint32_t guard)
{
    char line[128];
    out += "  {\n    \"schema\": \"korvalith overlay capture v3\",\n";
    // `size` already includes the guard word, and `guard` tells the reader how many bytes at the
    // end belong to it.
    snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n    \"guard_bytes\": %u,\n",
             ((offset & g_psx_ram_mask & 0x7FFFFFu) | 0x80000000u), size, guard);
    out += line;
    out += "    \"bytes_b64\": \"";
    append_base64(out, view.ram + offset, size);
    out += "\",\n    \"executed_pcs\": [";
    append_items(out, offset, size, view.executed, nullptr, 0x80000000u);
    out += "],\n    \"dispatch_entry_pcs\": [";
    append_items(out, offset, size, view.dispatch, nullptr, 0x80000000u);
    out += "],\n    \"dispatch_entry_segments\": {";
    static const char *const k_names[3] = {"kuseg", "kseg0", "kseg1"};
    static const uint32_t k_tags[3] = {0, 0x80000000u, 0xA0000000u};
    // A word is listed under a segment when both its dispatch bit and that segment's bit are set,
    // so one word can appear under several segments, each time with that segment's address.
    for (int plane = 0; plane < 3; ++plane) {
        out += plane ? ", \"" : "\"";
        out += k_names[plane];
        out += "\": [";
        append_items(out, offset, size, view.dispatch, view.segment[plane], k_tags[plane]);
        out += "]";
    }
    out += "},\n    \"function_entry_pcs\": [],\n    \"seeds\": [";
    // The seeds are the same list as the dispatch entries.
    append_items(out, offset, size, view.dispatch, nullptr, 0x80000000u);
    out += "]\n  }";
}

// The windows of the pages [p0, p1): runs of executed pages, each with a guard word when RAM follows.
void write_json_window(std::string &out, const CaptureView &view, uint32_t p0, uint32_t p1, bool *first)
{
    auto page_set = [&](uint32_t page) {
        return page / 32 < view.page_words && (view.pages[page / 32] >> (page % 32)) & 1;
    };
    for (uint32_t a = p0; a < p1;) {
        if (!page_set(a)) {
            ++a;
            continue;
        }
        uint32_t b = a;
        while (b < p1 && page_set(b))
            ++b;
        const uint32_t offset = a * k_page;
        // Pages 20 and 21 give offset 0x14000 and 0x2000 bytes, and the guard makes that 0x2004. A
        // run that ends at the end of RAM has no following word and keeps its page-multiple size.
        uint32_t size = (b - a) * k_page, guard = 0;
        if (uint64_t(offset) + size + 4 <= g_psx_ram_size) {
            size += 4;
            guard = 4;
        }
        // Must come before the checks below, because their `continue` would otherwise meet the
        // same run again for ever.
        a = b;
        // The page bitmap can describe more pages than the RAM has, so a run that reaches past RAM
        // is dropped before its bytes are read.
        if (uint64_t(offset) + size > g_psx_ram_size)
            continue;
        bool evidence = false;
        for (uint32_t at = offset; at < offset + size && !evidence; at += 4)
            evidence = bit_of(view.dispatch, at) || bit_of(view.executed, at);
        if (!evidence)
            continue;
        if (!*first)
            out += ",\n";
        *first = false;
        write_window_object(out, view, offset, size, guard);
    }
}

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A signal can interrupt the call before anything is written; that is a retry and not an
        // error. A short write just advances the pointer, and a write of zero bytes counts as
        // failure so that the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes `size` bytes to a new file at `path`, flushed and synced; the file is removed on failure.
bool write_file_synced(const std::string &path, const char *data, size_t size, bool append = false)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
    // close is evaluated first so that the descriptor is released even after a failed write, and
    // an error it reports still makes the result false.
    ok = ::close(fd) == 0 && ok;
    // In append mode the file holds earlier records, so a failure must not delete it.
    if (!ok && !append)
        ::unlink(path.c_str());
    return ok;
}

bool write_json_snapshot(const std::string &path, const CaptureView &view)
{
    std::string out = "[\n";
    bool first = true;
    const uint32_t floor_page = g_overlay_region_floor / k_page;
    // The three calls split runs at page 16 (offset 0x10000) and at the overlay floor: executed
    // code on both sides of such a border becomes two windows. They share `first`, which keeps the
    // commas between objects right when one part yields nothing.
    write_json_window(out, view, 0, 16, &first);
    write_json_window(out, view, 16, floor_page, &first);
    write_json_window(out, view, floor_page, view.page_words * 32, &first);
    out += "\n]\n";
    return write_file_synced(path, out.data(), out.size());
}

bool read_file(const std::string &path, std::string *out)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    out->clear();
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        out->append(chunk, n);
    // fread returns 0 both at the end and on an error, so the two are told apart here; after an
    // error `out` holds a partial file.
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// Hashes each byte in order by XOR and multiplication modulo 2^64. The result names history files,
// and callers treat 0 as "no capture". Equal hashes are not taken as equal content:
// capture_commit_temp compares the bytes.
uint64_t capture_sig_of(const std::string &bytes)
{
    uint64_t hash = 0x14650FB0739D0383ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

bool exists(const std::string &path)
{
    // Any stat error counts as absent, not just a missing file.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Copies bytes to `path` under its temporary name, then renames it into place.
bool copy_file_atomic(const std::string &bytes, const std::string &path, const std::string &temp)
{
    // The temporary file is synced before the rename, so the final name does not appear with
    // partial content. Both names must be on the same file system, or rename fails.
    if (!write_file_synced(temp, bytes.data(), bytes.size()))
        return false;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            // Quotes and backslashes get a backslash; bytes from 0x80 upwards pass through
            // unchanged.
            if (c == '"' || c == '\\')
                out += '\\';
            out += char(c);
        }
    }
    return out + "\"";
}

// The JSON without white space outside string literals.
std::string json_compact(const std::string &json)
{
    // The log holds one record per line, so the line feeds of the capture file have to go before
    // it can be embedded.
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            out += c;
            // Copies the escaped character together with its backslash, so that an escaped quote
            // does not end the string.
            if (c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (!isspace((unsigned char)c)) {
            out += c;
        }
    }
    return out;
}

// Appends one line to the history log, after a line feed when its last line is unfinished.
bool append_history_line(const std::string &line)
{
    const std::string &log = s_capture.history_addendum;
    std::string text = line;
    if (FILE *file = fopen(log.c_str(), "rb")) {
        // On an empty log the seek to one byte before the end fails, and no line feed is added. A
        // log cut off in the middle of a record gets one, which keeps the new record on a line of
        // its own.
        if (fseek(file, -1, SEEK_END) == 0 && fgetc(file) != '\n')
            text.insert(text.begin(), '\n');
        fclose(file);
    }
    if (write_file_synced(log, text.data(), text.size(), true))
        return true;
    fprintf(stderr, "korvalith: failed to append overlay capture history %s\n", log.c_str());
    return false;
}

// The durable history: an immutable copy in the persist folder (when set) and a line in the log.
void record_history(uint64_t sig, const std::string &bytes, const char *reason)
{
    // The caller holds commit_mutex. Only a repeat of the last recorded signature is skipped:
    // contents A, B, A give three records.
    CaptureState &c = s_capture;
    if (!c.history_enabled || (c.history_written && c.history_last_sig == sig))
        return;
    // Advances even if the write below fails, so numbers in the log can have gaps but do not
    // repeat within a session.
    const uint32_t n = ++c.history_sequence;
    char head[512];
    const char *schema_tail = "";
    std::string tail;
    bool record_sig = true;
    if (!c.history_persist_dir.empty()) {
        char name[1024];
        snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", c.history_persist_dir.c_str(),
                 c.history_game_id.c_str(), c.history_session.c_str(), n, (unsigned long long)sig);
        char temp[1100];
        snprintf(temp, sizeof temp, "%s.tmp-p%d", name, int(getpid()));
        // With the copy in place the log line refers to it by name ("v2"). Without a persist
        // folder, or when the copy fails, the whole capture goes into the line itself ("v1").
        if (copy_file_atomic(bytes, name, temp)) {
            schema_tail = "v2";
            tail = json_string(name);
        } else {
            fprintf(stderr, "korvalith: failed to persist overlay capture snapshot %s\n", name);
            // The signature is then not remembered, so the next commit of the same content tries
            // to persist it again.
            record_sig = false;
        }
    }
    if (tail.empty()) {
        schema_tail = "v1";
        tail = json_compact(bytes);
    }
    snprintf(head, sizeof head,
             "{\"schema\":\"korvalith overlay capture addendum %s\",\"game\":\"%s\",\"session\":\"%s\","
             "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"%s\":",
             schema_tail, c.history_game_id.c_str(), c.history_session.c_str(), n, reason, (unsigned long long)sig,
             schema_tail[1] == '2' ? "snapshot" : "captures");
    // A failed append leaves the signature unrecorded as well, which lets a later identical commit
    // write the line.
    if (append_history_line(head + tail + "}\n") && record_sig) {
        c.history_last_sig = sig;
        c.history_written = true;
    }
}

// Puts a written temporary file in place: into the history folder (when new) and as the latest file.
uint64_t capture_commit_temp(const std::string &temp, const char *reason, uint64_t seq)
{
    // Returns the content's signature, or 0 when the file could not be read or its history copy
    // failed. A failed replacement of the latest file is only reported: the content is already in
    // the history folder, so no retry is needed.
    CaptureState &c = s_capture;
    std::string bytes;
    // The hash is taken from what was read back from disk, and the same bytes then go to the
    // history.
    const uint64_t sig = read_file(temp, &bytes) ? capture_sig_of(bytes) : 0;
    if (sig == 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    // Held to the end, so that choosing a free name, comparing sequence numbers and writing the
    // log are one step for all threads.
    std::lock_guard<std::mutex> lock(c.commit_mutex);
    const std::string folder = c.capture_path + ".d";
    ::mkdir(folder.c_str(), 0755);
    char name[1024];
    snprintf(name, sizeof name, "%s/%016llX.json", folder.c_str(), (unsigned long long)sig);
    std::string existing;
    // Ends at a name that is free or already holds exactly these bytes. A file of other content,
    // or one that cannot be read, is kept and the next suffix is tried: "-1", then "-2".
    for (unsigned suffix = 1; exists(name) && !(read_file(name, &existing) && existing == bytes); ++suffix)
        snprintf(name, sizeof name, "%s/%016llX-%u.json", folder.c_str(), (unsigned long long)sig, suffix);
    bool history_failed = false;
    if (!exists(name)) {
        char copy[1100];
        snprintf(copy, sizeof copy, "%s.%lu.%llu.tmp", name, (unsigned long)getpid(), (unsigned long long)seq);
        if (!copy_file_atomic(bytes, name, copy)) {
            fprintf(stderr, "korvalith: ERROR: additive capture history write failed: %s\n", name);
            history_failed = true;
        }
    }
    // The writer thread can finish an old snapshot after a newer one was committed. Its content
    // stays in the history, but the latest file is left alone. An equal number passes, so a retry
    // of the same snapshot may replace its own file.
    if (seq < c.latest_commit_seq) {
        ::unlink(temp.c_str());
    } else if (::rename(temp.c_str(), c.capture_path.c_str()) != 0) {
        ::unlink(temp.c_str());
        fprintf(stderr, "korvalith: ERROR: latest capture write failed: %s\n", c.capture_path.c_str());
    } else {
        c.latest_commit_seq = seq;
    }
    if (history_failed)
        return 0;
    record_history(sig, bytes, reason);
    return sig;
}

uint64_t write_and_commit_snapshot(const CaptureView &view, const char *reason)
{
    char temp[k_path_max + 64];
    // Process id and sequence number make the name unique among writers at work at the same time;
    // lying beside the capture file, it can be renamed into place.
    snprintf(temp, sizeof temp, "%s.%lu.%llu.tmp", s_capture.capture_path.c_str(), (unsigned long)getpid(),
             (unsigned long long)view.seq);
    if (!write_json_snapshot(temp, view))
        return 0;
    return capture_commit_temp(temp, reason, view.seq);
}

// ---------------------------------------------------------------------------------------------------------
// The preserve writer: snapshots queued before an overwrite, written at low priority

void preserve_write_thread_main(void)
{
    // Linux allows 15 characters for a thread name, and this one uses them all.
    pthread_setname_np(pthread_self(), "overlay-preserv");
    setpriority(PRIO_PROCESS, 0, 10);  // this thread only (Linux)
    CaptureState &c = s_capture;
    std::unique_lock<std::mutex> lock(c.preserve_mutex);
    for (;;) {
        c.preserve_cond.wait(lock, [&] { return !c.preserve_queue.empty() || c.preserve_stop; });
        // The wait ends with an empty queue only when a stop was requested, so the queue is
        // drained before the thread leaves.
        if (c.preserve_queue.empty())
            return;
        CaptureSnapshotPtr snap = std::move(c.preserve_queue.front());
        c.preserve_queue.pop_front();
        // Writing and syncing can take long; the lock is released so that the emulation can queue
        // more snapshots meanwhile.
        lock.unlock();
        snap->result_sig = write_and_commit_snapshot(snap->view(), "preserve-outgoing");
        lock.lock();
        if (snap->result_sig != 0)
            continue;
        ++snap->attempts;
        // Attempts made before the stop count too. Without a stop request there is no limit, and
        // the snapshot keeps its memory until it is written.
        if (c.preserve_stop && snap->attempts >= 5) {
            fprintf(stderr,
                    "korvalith: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            continue;
        }
        // The waits grow 100, 200, 300 ms and then stay at 1000 ms. The snapshot goes to the back
        // of the queue, so one failure does not block the others.
        const uint32_t wait_ms = snap->attempts >= 4 ? 1000 : snap->attempts * 100;
        c.preserve_queue.push_back(std::move(snap));
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        lock.lock();
    }
}

bool preserve_writer_start(void)
{
    CaptureState &c = s_capture;
    std::lock_guard<std::mutex> lock(c.preserve_mutex);
    // Does nothing while a writer exists. After overlay_capture_wait_pending has joined it, the
    // next call starts a new one, and the stop flag must be reset first or that thread would leave
    // as soon as the queue is empty.
    if (!c.preserve_thread.joinable()) {
        c.preserve_stop = false;
        try {
            c.preserve_thread = std::thread(preserve_write_thread_main);
        } catch (const std::system_error &) {
            return false;
        }
    }
    return true;
}

// Takes ownership in every case: when it returns false the snapshot is gone, and the caller has to
// fall back on the live state or report the loss.
bool preserve_snapshot_enqueue_owned(CaptureSnapshotPtr snap)
{
    CaptureState &c = s_capture;
    {
        std::lock_guard<std::mutex> lock(c.preserve_mutex);
        if (!c.preserve_thread.joinable())
            return false;
        try {
            c.preserve_queue.push_back(std::move(snap));
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    c.preserve_cond.notify_one();
    return true;
}

void clear_evidence(uint32_t first_page, uint32_t last_page)
{
    // Both ends are included, and `last_page` must be a valid page index. The page summary bit is
    // cleared along with the word marks, so the two do not disagree.
    for (uint32_t page = first_page; page <= last_page; ++page) {
        memset(g_dirty_ram_exec_pc_bitmap[page], 0, k_dirty_ram_page_slice_bytes);
        memset(g_dirty_ram_dispatch_pc_bitmap[page], 0, k_dirty_ram_page_slice_bytes);
        for (auto &plane : g_dirty_ram_dispatch_seg_bitmap)
            memset(plane[page], 0, k_dirty_ram_page_slice_bytes);
        g_dirty_ram_exec_page_bitmap[page / 32] &= ~(1u << (page % 32));
    }
}

void set_capture_path(std::string path)
{
    s_capture.capture_path = std::move(path);
    preserve_writer_start();
}

}  // namespace

int overlay_capture_set_path(const char *path)
{
    const std::string chosen = path && *path ? path : "overlay_captures.json";
    // The longest accepted path has 767 characters. A longer one leaves the previous path in
    // force.
    if (chosen.size() >= k_path_max) {
        fprintf(stderr, "korvalith: overlay capture path is too long (%zu bytes)\n", chosen.size());
        return 0;
    }
    set_capture_path(chosen);
    return 1;
}

void overlay_capture_init(const char *dir)
{
    char path[k_path_max + 32];
    snprintf(path, sizeof path, "%s/overlay_captures.json", dir ? dir : ".");
    set_capture_path(path);
}

void overlay_capture_set_out_dir(const char *dir) { overlay_capture_init(dir); }

void overlay_capture_set_enabled(int flag) { s_capture.enabled = flag != 0; }

void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id)
{
    CaptureState &c = s_capture;
    // record_history reads these fields under the same mutex, so a commit sees either the old
    // configuration or the new one.
    std::lock_guard<std::mutex> lock(c.commit_mutex);
    c.history_persist_dir.clear();
    c.history_sequence = 0;
    c.history_last_sig = 0;
    c.history_written = false;
    c.history_enabled = enabled != 0;
    c.history_game_id.clear();
    // Keeps letters, digits, '-' and '_' and turns the rest into '_', because the id becomes part
    // of file names and JSON text: "AB 1.2" becomes "AB_1_2". Anything after 63 characters is
    // dropped.
    for (const char *p = game_id ? game_id : ""; *p && c.history_game_id.size() < 63; ++p)
        c.history_game_id += isalnum((unsigned char)*p) || *p == '-' || *p == '_' ? *p : '_';
    if (c.history_game_id.empty())
        c.history_game_id = "UNKNOWN";
    if (persist_dir && *persist_dir)
        c.history_persist_dir = std::string(persist_dir).substr(0, 599);
    // The log's folder comes from the capture path at this moment, so the path has to be set
    // first; changing it later does not move the log.
    const size_t slash = c.capture_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : c.capture_path.substr(0, std::min<size_t>(slash, 511));
    c.history_addendum = folder + "/overlay_captures.addendum.jsonl";
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // UTC time and process id tell runs apart in file names and log records.
    c.history_session = std::string(stamp) + "-p" + std::to_string(getpid());
    if (c.history_enabled) {
        const bool persist = !c.history_persist_dir.empty();
        printf("korvalith: durable overlay capture history enabled (%s%s%s)\n", c.history_addendum.c_str(),
               persist ? "; immutable dir=" : "", persist ? c.history_persist_dir.c_str() : "");
    }
}

void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t *bytes)
{
    CaptureState &c = s_capture;
    if (!c.enabled || len == 0)
        return;
    if (!c.active) {
        if (!fntrace_is_game_started())
            return;
        c.active = true;
    }
    for (int i = 0; i < c.count; ++i) {
        CaptureRegion &row = c.entries[i];
        // Rows are keyed by the exact start address. A transfer that starts inside an existing
        // region gets its own row, and overlapping rows are not merged.
        if (row.offset != addr)
            continue;
        // The same data loaded again changes nothing, so the loader's cache check is skipped.
        if (row.length == len && memcmp(row.bytes.get(), bytes, len) == 0)
            return;
        // Copied before the row is touched: if memory runs out, the old bytes and length stay as a
        // matching pair.
        std::unique_ptr<uint8_t[]> copy = copy_of(bytes, len);
        if (!copy)
            return;
        row.bytes = std::move(copy);
        row.length = len;
        overlay_loader_check_cache();
        return;
    }
    // With the table full, new destinations are ignored and the loader is not told, while known
    // ones are still updated.
    if (c.count >= k_region_capacity)
        return;
    std::unique_ptr<uint8_t[]> copy = copy_of(bytes, len);
    if (!copy)
        return;
    c.entries[c.count++] = CaptureRegion{addr, len, std::move(copy)};
    overlay_loader_check_cache();
}

// Has to run before the transfer writes to RAM, because the snapshot must hold the code that the
// marks describe.
void overlay_capture_before_dma(uint32_t addr, uint32_t len)
{
    CaptureState &c = s_capture;
    if (!c.enabled || !c.active || len == 0)
        return;
    const uint32_t start = addr & g_psx_ram_mask & 0x7FFFFFu;
    if (start >= g_psx_ram_size)
        return;
    // Added in 64 bits so that a large length cannot wrap; the end is then cut to the RAM size.
    const uint64_t sum = uint64_t(start) + len;
    const uint32_t end = sum > g_psx_ram_size ? g_psx_ram_size : uint32_t(sum);
    const uint32_t first = start / k_page, last = (end - 1) / k_page;
    bool executed = false;
    // Tests whole pages: a transfer that touches only part of a page is also preserved when the
    // executed words lie elsewhere in that page.
    for (uint32_t page = first; page <= last && !executed; ++page)
        for (uint32_t i = 0; i < k_dirty_ram_page_slice_bytes && !executed; ++i)
            executed = g_dirty_ram_exec_pc_bitmap[page][i] != 0;
    if (!executed)
        return;
    bool queued = false;
    if (preserve_writer_start())
        if (CaptureSnapshotPtr snap = capture_snapshot_create(start, end))
            queued = preserve_snapshot_enqueue_owned(std::move(snap));
    // Without a writer or the memory for a copy, the live state is written here. This blocks the
    // caller, but it must finish before the DMA replaces the bytes.
    if (!queued) {
        uint32_t pages[k_page_bitmap_words];
        const uint32_t words = dirty_ram_get_bitmap_word_count();
        capture_executed_pages(pages, words, &g_dirty_ram_exec_pc_bitmap[0][0], start, end, true);
        const CaptureView live{g_psx_ram,
                               &g_dirty_ram_dispatch_pc_bitmap[0][0],
                               {&g_dirty_ram_dispatch_seg_bitmap[0][0][0], &g_dirty_ram_dispatch_seg_bitmap[1][0][0],
                                &g_dirty_ram_dispatch_seg_bitmap[2][0][0]},
                               &g_dirty_ram_exec_pc_bitmap[0][0],
                               pages,
                               words,
                               c.snapshot_seq.fetch_add(1) + 1ull};
        if (write_and_commit_snapshot(live, "preserve-sync-fallback") == 0)
            fprintf(stderr, "korvalith: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    }
    // Runs even if nothing could be saved: old marks on new bytes would present the incoming data
    // as executed code. Only the pages of the transfer are cleared, not the neighbours included by
    // the widening.
    clear_evidence(first, last);
}

void overlay_capture_write_json(void)
{
    if (!s_capture.active)
        return;
    // Written on the calling thread and not queued, so the file is in place, or the attempt has
    // failed, on return.
    if (CaptureSnapshotPtr snap = capture_snapshot_create(0, g_psx_ram_size))
        write_and_commit_snapshot(snap->view(), "shutdown-or-manual");
}

void overlay_capture_wait_pending(void)
{
    CaptureState &c = s_capture;
    // Handed over before the stop flag is set, so the writer still finds this snapshot in the
    // queue and retries it.
    if (CaptureSnapshotPtr held = overlay_autocapture_release_held()) {
        if (!preserve_writer_start() || !preserve_snapshot_enqueue_owned(std::move(held)))
            fprintf(stderr, "korvalith: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
    }
    {
        std::lock_guard<std::mutex> lock(c.preserve_mutex);
        if (!c.preserve_thread.joinable())
            return;
        c.preserve_stop = true;
    }
    c.preserve_cond.notify_one();
    // Joined without the mutex, which the writer needs to see the stop flag and empty its queue.
    // Afterwards the thread is no longer joinable, and a second call returns early.
    c.preserve_thread.join();
}

int overlay_capture_count(void) { return s_capture.count; }

uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size)
{
    // Zero-filled, so bytes that no recorded transfer covers count as 0 in the CRC. A failed
    // allocation returns 0.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]());
    if (!buffer)
        return 0;
    for (int i = 0; i < s_capture.count; ++i) {
        const CaptureRegion &row = s_capture.entries[i];
        // Only rows that start inside the region count; one that begins before it is left out even
        // if it reaches in.
        if (row.offset < addr || row.offset - addr >= size)
            continue;
        const uint32_t at = row.offset - addr;
        // Cut at the end of the region: with `addr` 0x1000 and `size` 0x100, a row at 0x10F0 of
        // length 0x40 contributes 0x10 bytes. Where rows overlap, the one later in the table wins.
        memcpy(&buffer[at], row.bytes.get(), std::min(row.length, size - at));
    }
    return crc32_compute(buffer.get(), size);
}

// Defined here because CaptureSnapshot is a complete type only in this file; other code holds the
// pointer without seeing its members.
void CaptureSnapshotDelete::operator()(CaptureSnapshot *snap) const { delete snap; }

int overlay_capture_active(void) { return s_capture.active ? 1 : 0; }

// Does not look at the enabled or active flags; null means that memory ran out.
CaptureSnapshotPtr overlay_capture_snapshot_all(void) { return capture_snapshot_create(0, g_psx_ram_size); }

// Leaves the snapshot with the caller, who can try again when the result is 0.
uint64_t overlay_capture_snapshot_commit(const CaptureSnapshot &snap, const char *reason)
{
    return write_and_commit_snapshot(snap.view(), reason);
}

bool overlay_capture_snapshot_preserve(CaptureSnapshotPtr snap)
{
    // The snapshot is consumed even when this returns false.
    return preserve_writer_start() && preserve_snapshot_enqueue_owned(std::move(snap));
}

void overlay_capture_clear_all_evidence(void)
{
    // The last index is one below the page count because clear_evidence includes both ends.
    clear_evidence(0, k_dirty_ram_pages - 1);
}
