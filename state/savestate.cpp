// Save slots, thumbnails, the legacy migration, the request queue and the save-state poll.
#include "state/savestate.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/traps.h"
#include "gpu/gpu.h"
#include "host/frontend.h"
#include "mods/mod_runtime.h"
#include "state/boot_state.h"
#include "state/psx_netplay.h"
#include "state/state_file.h"
#include "state/state_restore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The longest slot path fits with room to spare: a folder of at most 511 characters plus 59 for
// the slash, "state_", 8 hex digits, a disc token of at most 31, "_slot", two digits and ".thumb"
// makes 570, and one more byte ends the string.
constexpr size_t k_path_bytes = 600;
constexpr size_t k_max_slot_file = size_t(16) << 20;
// How long a save may wait for a PC it can resume at before poll_save gives it up.
constexpr int64_t k_defer_ms = 2000;
constexpr uint32_t k_thumb_pixels = k_savestate_thumb_width * k_savestate_thumb_height;
// A 12-byte header (magic, width, height) and four bytes a pixel: 12 + 12288 * 4 = 49164 bytes.
constexpr size_t k_thumb_file_bytes = 12 + k_thumb_pixels * 4;

// Configuration.
bool s_configured = false;
// The checksum and the entry PC go into each state saved and each load or check made here; the
// entry PC is also part of the slot file names, so changing it makes other files the current
// slots.
uint32_t s_bios_checksum = 0;
uint32_t s_entry_pc = 0;
uint32_t s_openbios_wordsum = 0;
char s_bios_token[32];
char s_root[512];
char s_dir[512];
char s_disc_token[32];

// Requests and status.
int s_save_pending = -1;
int s_load_pending = -1;
// When this is set, poll_load takes the state from here and reads no slot file.
std::unique_ptr<uint8_t[]> s_load_blob;
size_t s_load_blob_size = 0;
// The slot whose save is being put off, or -1; s_save_defer_t0 means something only while this is
// set.
int s_save_defer_slot = -1;
int64_t s_save_defer_t0 = 0;
uint32_t s_last_save_pc = 0;
bool s_save_failed = false;
bool s_load_failed = false;
bool s_load_completed = false;
// Goes up by one at each finished save or load, good or bad, so a reader that remembers the last
// value can tell that something ended even if it never saw the pending flag.
uint32_t s_status_generation = 0;
int s_status_pending = 0;
int s_status_last_ok = 0;
bool s_status_last_load = false;
int s_status_last_slot = -1;

// The steady clock does not jump when the system time is set, which the deferral needs; only
// differences between two readings mean anything.
int64_t now_ms(void)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes microseconds and gives milliseconds with the fraction kept: 1500 apart gives 1.5.
double ms_between(int64_t from_us, int64_t to_us) { return double(to_us - from_us) / 1000.0; }

int64_t now_us(void)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Lowest byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12. rd32 is
// the exact reverse, and neither needs an aligned pointer.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t rd32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Copies at most 511 characters and strips trailing separators, keeping at least one character.
void copy_trimmed(char *out, size_t size, const char *path)
{
    std::snprintf(out, size, "%s", path);
    size_t n = std::strlen(out);
    while (n > 1 && is_separator(out[n - 1])) out[--n] = 0;
}

// Creates the folder with its parents (mode 0755); failures are left to the writes that follow.
void ensure_dir(const char *path)
{
    // An empty folder name stands for the working directory, so there is nothing to create.
    if (!path || !*path)
        return;
    char p[512];
    copy_trimmed(p, sizeof p, path);
    // Each parent is made by cutting the string at a separator for a moment: "/a/b" makes "/a"
    // here and "/a/b" after the loop. Starting at 1 keeps a leading slash from being cut to an
    // empty name. An mkdir on a folder that is already there just fails and is ignored.
    for (size_t i = 1; p[i]; ++i) {
        if (!is_separator(p[i]))
            continue;
        const char c = p[i];
        p[i] = 0;
        mkdir(p, 0755);
        p[i] = c;
    }
    mkdir(p, 0755);
}

// True for anything stat can reach, folders included.
bool file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// "state_" + 1 to 8 hex digits + "_slot" + two digits + ".pst": the names before BIOS and disc scoping.
bool legacy_name(const char *name)
{
    if (std::strncmp(name, "state_", 6) != 0)
        return false;
    const char *p = name + 6;
    int hex = 0;
    // Counting runs on to 9 so that a name with too many digits is told apart from one with
    // exactly 8 and is turned down below.
    while (std::isxdigit(static_cast<unsigned char>(*p)) && hex < 9) {
        ++p;
        ++hex;
    }
    if (hex < 1 || hex > 8 || std::strncmp(p, "_slot", 5) != 0)
        return false;
    p += 5;
    // The second digit is looked at only if the first is one, so a name that ends early is not
    // read past its terminator.
    if (!std::isdigit(static_cast<unsigned char>(p[0])) || !std::isdigit(static_cast<unsigned char>(p[1])))
        return false;
    return std::strcmp(p + 2, ".pst") == 0;
}

// Tells which BIOS folder an old slot file belongs to from its first 12 bytes: magic, version and
// the word sum of the BIOS, four bytes each. Only a full match gives "openbios"; a file that is
// short, unreadable or of an unknown version gets the other token.
const char *legacy_bios_token(const char *path, uint32_t openbios_wordsum)
{
    uint8_t head[12];
    FILE *f = std::fopen(path, "rb");
    const bool read = f && std::fread(head, 1, sizeof head, f) == sizeof head;
    if (f)
        std::fclose(f);
    if (!read)
        return "scph1001";
    const uint32_t version = rd32(head + 4);
    // A word sum of 0 counts as not known, so it matches no file, not even one that has 0 stored
    // there.
    const bool openbios = rd32(head) == k_boot_state_magic && version >= k_boot_state_min_version &&
                          version <= k_boot_state_version && openbios_wordsum != 0 &&
                          rd32(head + 8) == openbios_wordsum;
    return openbios ? "openbios" : "scph1001";
}

// Once per save root: the slot files from before per-BIOS folders move into the folder of the BIOS that
// wrote them. Thumbnails stay where they are.
void migrate_legacy_pst_by_bios(const char *root, uint32_t openbios_wordsum)
{
    // The marker is written after the pass whatever its outcome, so files that were skipped are
    // not tried again while it exists.
    const std::string marker = std::string(root) + "/.pst_bios_isolated";
    if (file_exists(marker.c_str()))
        return;
    ensure_dir(root);
    int moved = 0, skipped = 0;
    if (DIR *d = opendir(root)) {
        while (const dirent *e = readdir(d)) {
            if (!legacy_name(e->d_name))
                continue;
            const std::string from = std::string(root) + "/" + e->d_name;
            struct stat st;
            if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const std::string folder = std::string(root) + "/" + legacy_bios_token(from.c_str(), openbios_wordsum);
            ensure_dir(folder.c_str());
            const std::string to = folder + "/" + e->d_name;
            // The existence test comes first because rename would silently replace a file of that
            // name in the BIOS folder; in that case the old file stays in the root and counts as
            // skipped.
            if (file_exists(to.c_str()) || std::rename(from.c_str(), to.c_str()) != 0)
                ++skipped;
            else
                ++moved;
        }
        closedir(d);
    }
    if (FILE *f = std::fopen(marker.c_str(), "wb")) {
        std::fprintf(f, "korvalith-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
        std::fclose(f);
    }
    if (moved || skipped)
        std::printf("korvalith: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, root);
}

// Slot files of an earlier naming in the current folder that a per-disc run does not list.
void note_unscoped_slots(void)
{
    DIR *d = opendir(s_dir);
    if (!d)
        return;
    int count = 0;
    while (const dirent *e = readdir(d)) {
        const size_t n = std::strlen(e->d_name);
        // The length test guards the step back of four characters to compare the ending.
        if (std::strncmp(e->d_name, "state_", 6) == 0 && n >= 4 && std::strcmp(e->d_name + n - 4, ".pst") == 0 &&
            !std::strstr(e->d_name, "_disc"))
            ++count;
    }
    closedir(d);
    if (count)
        std::printf("korvalith: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them "
                    "says which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s_dir);
}

// The gate for every slot path: before savestate_configure no slot is valid, whatever its number.
bool slot_ok(int slot) { return s_configured && slot >= 0 && slot < k_savestate_slots; }

// Builds the one name that both reading and writing use. With entry 0x80010000, disc 2 and slot 3
// the state is "state_80010000_disc2_slot03.pst"; without a disc token that part just drops out.
// An empty folder leaves the slash out too, so the path stays relative and does not start at the
// root.
bool format_slot_path(int slot, const char *ending, char *buffer, size_t size)
{
    if (!slot_ok(slot) || !buffer || !size)
        return false;
    const int n = std::snprintf(buffer, size, "%s%sstate_%08X%s_slot%02d.%s", s_dir, s_dir[0] ? "/" : "",
                                s_entry_pc, s_disc_token, slot, ending);
    // snprintf returns the length it wanted, so a result of size or more means the path was cut
    // short; it is refused, since a shortened name could point at another file.
    return n > 0 && size_t(n) < size;
}

// Only the plain requests ask this; the protocol forms go straight to the queue functions, which
// is how a synced save or load still gets through during a session.
bool netplay_refuses(void)
{
    if (!psx_netplay_active())
        return false;
    std::fputs(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                     : "savestate: netplay guest cannot save/load (host-only)\n",
               stderr);
    return true;
}

void status_begin(bool load, int slot)
{
    s_status_pending = 1;
    s_status_last_load = load;
    s_status_last_slot = slot;
}

// Adds to the generation last, after the result is in place. The operation and slot set by
// status_begin stay, so the report can still say what finished.
void status_end(bool ok)
{
    s_status_pending = 0;
    s_status_last_ok = ok ? 1 : 0;
    ++s_status_generation;
}

// Only records the request; the file is written by poll_save. Returning 1 therefore means queued,
// not saved.
int queue_save(int slot)
{
    if (!s_configured) {
        std::fputs("savestate: not configured\n", stderr);
        psx_frontend_on_savestate_refused(0, slot, "Save states are not available yet");
        return 0;
    }
    // A slot out of range is refused without a message, and a request already queued stays as it
    // was.
    if (slot < 0 || slot >= k_savestate_slots)
        return 0;
    s_save_pending = slot;
    s_save_failed = false;
    // Zero until this save succeeds, so a caller cannot take the PC of an earlier save for this
    // one.
    s_last_save_pc = 0;
    // Clearing the deferral gives a repeated request for the same slot a full new waiting time.
    s_save_defer_slot = -1;
    status_begin(false, slot);
    return 1;
}

int queue_load(int slot)
{
    if (!s_configured) {
        std::fputs("savestate: not configured\n", stderr);
        psx_frontend_on_savestate_refused(1, slot, "Save states are not available yet");
        return 0;
    }
    // Checked here and not at the poll, because a load ends by handing the scheduler a PC to
    // resume at, and the player should hear of the refusal at once.
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                   "states.\n",
                   stderr);
        psx_frontend_on_savestate_refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    if (slot < 0 || slot >= k_savestate_slots)
        return 0;
    s_load_pending = slot;
    s_load_failed = false;
    s_load_completed = false;
    status_begin(true, slot);
    return 1;
}

// Ends a failed save for all who ask: the PC goes back to 0, the flag is raised for
// savestate_take_save_failed and the status generation moves on.
void count_save_failure(void)
{
    s_last_save_pc = 0;
    s_save_failed = true;
    status_end(false);
}

// Returns false while the save is deferred and a queued load must wait.
bool poll_save(CPUState *ctx, uint32_t hint)
{
    const int slot = s_save_pending;
    const StateResumeChoice c = state_choose_resume_pc(ctx, hint);
    // The top three address bits only choose the segment, so the PCs are compared without them:
    // 0x80010000 and 0xA0010000 are the same code at 0x00010000.
    const bool matches = ctx && ctx->pc && c.pc && (ctx->pc & 0x1FFFFFFFu) == (c.pc & 0x1FFFFFFFu);
    // Saving needs a PC that is not 0 and is marked safe. Without a hint from the caller it must
    // also agree with the PC the CPU holds, since a fallback that points elsewhere would resume
    // the guest in the wrong place.
    if (c.pc && (matches || hint) && c.safe) {
        // The request is taken off the queue before the work, so a save that fails is reported
        // once and not retried at every poll.
        s_save_pending = -1;
        s_save_defer_slot = -1;
        if (!hint && c.pc != hint)
            std::fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, c.pc);
        char path[k_path_bytes] = "";
        bool ok = false;
        if (format_slot_path(slot, "pst", path, sizeof path)) {
            ensure_dir(s_dir);
            // The chosen PC goes into a copy; the guest that is still running keeps its own
            // registers.
            CPUState copy = *ctx;
            copy.pc = c.pc;
            ok = boot_state_save(&copy, s_bios_checksum, s_entry_pc, path) != 0;
        }
        if (ok) {
            s_last_save_pc = c.pc;
            s_save_failed = false;
            // Taken before the notification, so a listener that redraws the slot finds the new
            // picture. Its result is ignored: a state without a thumbnail is still a good save.
            savestate_capture_thumb(slot);
            status_end(true);
        } else {
            count_save_failure();
        }
        std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, c.pc,
                     path);
        psx_frontend_on_savestate_notify(0, slot, ok ? 1 : 0);
        return true;
    }
    const int64_t now = now_ms();
    const auto fields = [&](const char *what) {
        std::fprintf(stderr,
                     "savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
                     "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                     what, slot, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, c.safe ? 1 : 0,
                     psx_irq_resume_context_snapshot_site());
    };
    // Only the first poll that finds no usable PC starts the clock and logs. Later polls for the
    // same slot pass by without a line until the time is up.
    if (s_save_defer_slot != slot) {
        s_save_defer_slot = slot;
        s_save_defer_t0 = now;
        fields("deferring");
    }
    // With the clock started at 5000, polls up to 6999 keep the save queued and the one at 7000 or
    // later fails it.
    if (now - s_save_defer_t0 < k_defer_ms)
        return false;
    s_save_pending = -1;
    s_save_defer_slot = -1;
    count_save_failure();
    fields("SAVE FAILED");
    psx_frontend_on_savestate_notify(0, slot, 0);
    return true;
}

void load_failed(int slot)
{
    s_load_failed = true;
    status_end(false);
    psx_frontend_on_savestate_notify(1, slot, 0);
}

// Carries out a queued load in a fixed order: take the request, back up the running machine, apply
// the state, check its PC, then either finish or put the backup back. Nothing in the machine
// changes before the backup exists.
void poll_load(CPUState *ctx, uint32_t hint)
{
    const int slot = s_load_pending;
    // Taken off the queue first, and the blob moved out with it, so that this request runs once
    // and a later slot load does not find an old blob.
    s_load_pending = -1;
    const int64_t t0 = now_us();
    std::unique_ptr<uint8_t[]> blob = std::move(s_load_blob);
    const size_t blob_size = s_load_blob_size;
    s_load_blob_size = 0;

    // The machine as it stands, with a PC it can resume at, in case the state fails half applied.
    const StateResumeChoice here = state_choose_resume_pc(ctx, hint);
    uint8_t *backup = nullptr;
    size_t backup_size = 0;
    if (ctx && here.pc) {
        CPUState copy = *ctx;
        copy.pc = here.pc;
        boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &backup, &backup_size);
    }
    std::unique_ptr<uint8_t, decltype(&std::free)> backup_owner(backup, &std::free);
    // Without a backup a state that failed halfway could not be undone, so the load is refused
    // before it starts. A blob has no slot of its own and is reported as slot 0.
    if (!backup) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d — no backup of the running machine (pc=0x%08X)\n",
                     blob ? 0 : slot, here.pc);
        load_failed(blob ? 0 : slot);
        return;
    }

    bool loaded = false, applied = false;
    char path[k_path_bytes] = "";
    if (blob) {
        loaded = boot_state_load_buffer(blob.get(), blob_size, s_bios_checksum, s_entry_pc, ctx, &applied) != 0;
        if (!loaded)
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", blob_size, s_entry_pc);
    } else if (format_slot_path(slot, "pst", path, sizeof path)) {
        loaded = boot_state_load(path, s_bios_checksum, s_entry_pc, ctx, &applied) != 0;
        if (!loaded)
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, path);
    } else {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
    }
    const int shown = blob ? 0 : slot;
    const char *suffix = blob ? " [blob]" : "";
    const int64_t t_loaded = now_us();
    uint32_t pc = loaded ? ctx->pc : 0;
    // The state is already in the machine here, yet a PC the dispatcher cannot run would leave the
    // guest stuck. Clearing loaded sends it down the same path as a failed load, where the backup
    // can be put back.
    if (loaded && !boot_state_pc_resumable(pc)) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", shown, pc,
                     suffix);
        loaded = false;
    }
    if (!loaded) {
        // A state that changed the machine before it failed is replaced by the backup, and the guest resumes
        // where it was; a state refused before it was applied has left everything untouched.
        load_failed(shown);
        // The restore needs the same steps as a successful load, the follow-up work and the
        // frontend's notice included, because the whole machine has been replaced once more. The
        // backup is freed as soon as it has been applied.
        if (applied && boot_state_load_buffer(backup, backup_size, s_bios_checksum, s_entry_pc, ctx)) {
            backup_owner.reset();
            state_restore_after_load(ctx);
            psx_frontend_on_savestate_loaded();
            psx_scheduler_resume_at(here.pc);
        }
        return;
    }
    backup_owner.reset();
    state_restore_after_load(ctx);
    // Flag and status are set before the frontend is told, so code that runs from its callback
    // already sees the finished load.
    s_load_completed = true;
    status_end(true);
    psx_frontend_on_savestate_loaded();
    const int64_t t_done = now_us();
    // The boot time also covers making the backup, and the frontend time covers
    // state_restore_after_load as well.
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 shown, pc, ms_between(t0, t_loaded), ms_between(t_loaded, t_done), ms_between(t0, t_done), suffix);
    psx_frontend_on_savestate_notify(1, shown, 1);
    // Comes last, when the result has been recorded and reported and the backup is released.
    psx_scheduler_resume_at(pc);
}

}  // namespace

// Acts on the next path built, so slots switch to the other disc's files at once. The notice about
// unlisted older files comes from savestate_configure, which sees the token only if this was
// called before it.
void savestate_set_disc_scope(int disc_number)
{
    if (disc_number > 0)
        std::snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc_number);
    else
        s_disc_token[0] = 0;
}

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t game_entry, const char *bios_token,
                         uint32_t openbios_wordsum)
{
    s_bios_checksum = bios_checksum;
    s_entry_pc = game_entry;
    // Set before the root is looked at: an empty root is still a valid setup, with slot files in
    // the working directory.
    s_configured = true;
    if (!root || !*root) {
        s_root[0] = 0;
        s_dir[0] = 0;
        return;
    }
    copy_trimmed(s_root, sizeof s_root, root);
    if (bios_token && *bios_token) {
        std::snprintf(s_bios_token, sizeof s_bios_token, "%s", bios_token);
        s_openbios_wordsum = openbios_wordsum;
        // Runs before the slot folder is chosen, so old files are in place by the time anyone
        // lists the slots.
        migrate_legacy_pst_by_bios(s_root, openbios_wordsum);
        const int n = std::snprintf(s_dir, sizeof s_dir, "%s/%s", s_root, s_bios_token);
        // A folder name that would be cut short is not used; slots then live in the root itself.
        if (n < 0 || size_t(n) >= sizeof s_dir)
            std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
        ensure_dir(s_dir);
        if (s_disc_token[0])
            note_unscoped_slots();
        return;
    }
    std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
    ensure_dir(s_dir);
}

const char *savestate_dir(void) { return s_dir; }
const char *savestate_root_dir(void) { return s_root; }
const char *savestate_bios_token(void) { return s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(uint32_t *bios_checksum, uint32_t *entry_pc)
{
    if (bios_checksum)
        *bios_checksum = s_bios_checksum;
    if (entry_pc)
        *entry_pc = s_entry_pc;
}

int savestate_slot_path(int slot, char *buffer, size_t size)
{
    return format_slot_path(slot, "pst", buffer, size) ? 1 : 0;
}

// Present means what savestate_slot_mtime accepts: a regular file that is not empty.
int savestate_slot_exists(int slot)
{
    time_t t;
    return savestate_slot_mtime(slot, &t);
}

int savestate_slot_mtime(int slot, time_t *mtime)
{
    // Zeroed first, so the caller has a defined time even when the slot is missing.
    if (mtime)
        *mtime = 0;
    char path[k_path_bytes];
    struct stat st;
    if (!format_slot_path(slot, "pst", path, sizeof path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size <= 0)
        return 0;
    if (mtime)
        *mtime = st.st_mtime;
    return 1;
}

int savestate_capture_thumb(int slot)
{
    char path[k_path_bytes];
    if (!format_slot_path(slot, "thumb", path, sizeof path))
        return 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    constexpr uint32_t pixels = uint32_t(k_savestate_thumb_width * k_savestate_thumb_height);
    std::unique_ptr<uint32_t[]> argb(new uint32_t[pixels]);
    // With the display off there is no picture to sample, so the thumbnail becomes opaque black.
    if (info.disabled)
        std::fill_n(argb.get(), pixels, 0xFF000000u);
    else
        gpu_display_sample_argb(&info, argb.get(), k_savestate_thumb_width, k_savestate_thumb_height);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[k_thumb_file_bytes]);
    put32(bytes.get(), k_savestate_thumb_magic);
    put32(bytes.get() + 4, k_savestate_thumb_width);
    put32(bytes.get() + 8, k_savestate_thumb_height);
    for (uint32_t i = 0; i < pixels; ++i) put32(bytes.get() + 12 + 4 * i, argb[i]);
    StateFile file;
    if (!state_file_open(&file, path))
        return 0;
    const bool written = std::fwrite(bytes.get(), 1, k_thumb_file_bytes, file.handle) == k_thumb_file_bytes;
    // Success needs both the full write and the commit; the commit is told when the write fell
    // short.
    return state_file_commit(&file, written) ? 1 : 0;
}

int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height)
{
    char path[k_path_bytes];
    // The caller's size must be exactly 128 x 96, because the loop below fills that many pixels
    // whatever the buffer holds.
    if (!pixels || width != k_savestate_thumb_width || height != k_savestate_thumb_height ||
        !format_slot_path(slot, "thumb", path, sizeof path))
        return 0;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[k_thumb_file_bytes]);
    const bool read = std::fread(bytes.get(), 1, k_thumb_file_bytes, f) == k_thumb_file_bytes;
    std::fclose(f);
    // The header is compared before pixels is touched, so a foreign or damaged file leaves the
    // caller's buffer as it was.
    if (!read || rd32(bytes.get()) != k_savestate_thumb_magic || rd32(bytes.get() + 4) != uint32_t(width) ||
        rd32(bytes.get() + 8) != uint32_t(height))
        return 0;
    for (uint32_t i = 0; i < k_thumb_pixels; ++i) pixels[i] = rd32(bytes.get() + 12 + 4 * i);
    return 1;
}

int savestate_read_slot(int slot, uint8_t **data, size_t *size)
{
    // Both outputs are cleared before any check, so after a failure the caller may free the
    // pointer without asking why.
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    char path[k_path_bytes];
    if (!data || !size || !format_slot_path(slot, "pst", path, sizeof path))
        return 0;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return 0;
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        n = std::ftell(f);
    uint8_t *bytes = nullptr;
    // The order matters: the size is known to lie between 1 byte and the limit before it is cast
    // and allocated, so neither a failed ftell (-1) nor a huge file reaches malloc. If an early
    // test fails, bytes is still null and the free below does nothing.
    bool ok = n >= 1 && size_t(n) <= k_max_slot_file && std::fseek(f, 0, SEEK_SET) == 0 &&
              (bytes = static_cast<uint8_t *>(std::malloc(size_t(n)))) != nullptr &&
              std::fread(bytes, 1, size_t(n), f) == size_t(n);
    std::fclose(f);
    if (!ok) {
        std::free(bytes);
        return 0;
    }
    *data = bytes;
    *size = size_t(n);
    return 1;
}

// Reads the whole file and has it checked against the current BIOS checksum and entry PC without
// loading it, so the running machine is not involved.
int savestate_slot_compatible(int slot, char *reason, size_t reason_size)
{
    if (reason && reason_size)
        reason[0] = 0;
    if (!s_configured) {
        if (reason && reason_size)
            std::snprintf(reason, reason_size, "not_configured");
        return 0;
    }
    uint8_t *data = nullptr;
    size_t size = 0;
    // "missing" also covers a slot number out of range and a file that is empty, over the size
    // limit or unreadable.
    if (!savestate_read_slot(slot, &data, &size)) {
        if (reason && reason_size)
            std::snprintf(reason, reason_size, "missing");
        return 0;
    }
    const int ok = boot_state_check_buffer(data, size, s_bios_checksum, s_entry_pc, reason, reason_size);
    std::free(data);
    return ok;
}

// Stores the bytes as they come and does not check that they form a state;
// savestate_slot_compatible can tell afterwards. The slot's thumbnail is not touched.
int savestate_write_slot(int slot, const uint8_t *data, size_t size)
{
    if (!data || !size)
        return 0;
    char path[k_path_bytes];
    if (!format_slot_path(slot, "pst", path, sizeof path)) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n",
                     slot, s_dir, s_configured ? 1 : 0);
        return 0;
    }
    ensure_dir(s_dir);
    StateFile file;
    if (!state_file_open(&file, path)) {
        std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", path, std::strerror(errno));
        return 0;
    }
    const size_t written = std::fwrite(data, 1, size, file.handle);
    if (written != size) {
        // Kept before the commit call, which may itself change errno, so the message gives the
        // reason the write failed.
        const int why = errno;
        state_file_commit(&file, false);
        std::fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path, written, size,
                     std::strerror(why));
        return 0;
    }
    if (!state_file_commit(&file, true)) {
        std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", path, std::strerror(errno));
        return 0;
    }
    return 1;
}

int savestate_request_save(int slot)
{
    return netplay_refuses() ? 0 : queue_save(slot);
}

int savestate_request_load(int slot)
{
    return netplay_refuses() ? 0 : queue_load(slot);
}

int savestate_request_save_protocol(int slot) { return queue_save(slot); }

int savestate_request_load_protocol(int slot)
{
    // Dropped before queueing, because poll_load prefers a blob and would otherwise load that and
    // not the slot's file.
    s_load_blob.reset();
    s_load_blob_size = 0;
    return queue_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t *data, size_t size)
{
    if (!s_configured) {
        std::fputs("savestate: load_blob — not configured\n", stderr);
        return 0;
    }
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("savestate: load_blob requires the HLE scheduler\n", stderr);
        return 0;
    }
    // The upper limit also bounds the copy made next.
    if (!data || size < 1 || size > k_boot_state_max_bytes)
        return 0;
    // The request keeps its own copy, so the caller may free its data as soon as this returns. The
    // copy is complete before the members change, so running out of memory leaves an earlier
    // request as it was.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", size);
        return 0;
    }
    std::memcpy(copy.get(), data, size);
    s_load_blob = std::move(copy);
    s_load_blob_size = size;
    s_load_failed = false;
    s_load_completed = false;
    // Any value from 0 up marks a load as queued; the blob, not this number, decides what is
    // loaded.
    s_load_pending = 0;
    return 1;
}

int savestate_pending(void) { return s_save_pending >= 0 || s_load_pending >= 0 ? 1 : 0; }

// The take functions report an event once: reading clears it, so a second call gives 0 until
// another load or save ends that way.
int savestate_take_load_completed(void)
{
    const bool v = s_load_completed;
    s_load_completed = false;
    return v ? 1 : 0;
}

int savestate_take_load_failed(void)
{
    const bool v = s_load_failed;
    s_load_failed = false;
    return v ? 1 : 0;
}

int savestate_take_save_failed(void)
{
    const bool v = s_save_failed;
    s_save_failed = false;
    return v ? 1 : 0;
}

uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }

int savestate_status_json(char *buffer, size_t size)
{
    if (!buffer || !size)
        return 0;
    // Returns the length the full text needs, so a value of size or more tells the caller that the
    // text was cut.
    return std::snprintf(buffer, size,
                         "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                         s_status_generation, s_status_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
                         s_status_last_slot);
}

void savestate_poll(CPUState *ctx, uint32_t resume_pc)
{
    // While a mod's function entry is active nothing is done and the requests stay queued for a
    // later poll.
    if ((s_save_pending < 0 && s_load_pending < 0) || psx_mod_function_entry_active())
        return;
    // The save goes first, so with both queued for one slot the load reads the state just written.
    // A deferred save holds the load back too, for at most the two seconds of the deferral.
    if (s_save_pending >= 0 && !poll_save(ctx, resume_pc))
        return;
    if (s_load_pending >= 0)
        poll_load(ctx, resume_pc);
}

// Clears only what is in memory, the queued requests and the blob included; slot files and the
// migration marker stay on disk. Slots are refused again until savestate_configure is called.
void savestate_reset(void)
{
    s_configured = false;
    s_bios_checksum = s_entry_pc = s_openbios_wordsum = 0;
    s_bios_token[0] = s_root[0] = s_dir[0] = s_disc_token[0] = 0;
    s_save_pending = s_load_pending = s_save_defer_slot = -1;
    s_load_blob.reset();
    s_load_blob_size = 0;
    s_save_defer_t0 = 0;
    s_last_save_pc = 0;
    s_save_failed = s_load_failed = s_load_completed = false;
    s_status_generation = 0;
    s_status_pending = s_status_last_ok = 0;
    s_status_last_load = false;
    s_status_last_slot = -1;
}
