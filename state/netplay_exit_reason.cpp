// The sentences a player reads when a netplay start fails or a match ends.
#include "state/psx_netplay.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns netplay codes into sentences a player can read. Reasons for ending a match are looked up
// by their whole text code in a fixed table; a failed start is worded into the caller's buffer.
// That wording first prepares host, port and a system note, then narrows from the build flag to
// the code, the kind and the system error. Nothing is kept between calls.
struct ExitReason {
    const char *code;
    const char *text;
};

const ExitReason k_exit_reasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

// Rejects bytes above 0x7E whether char is signed or not: a signed 0x80 is negative and fails the
// lower bound.
bool printable_ascii(const char *s)
{
    for (; *s; ++s)
        if (*s < 0x20 || *s > 0x7E)
            return false;
    return true;
}

}  // namespace

// The result points to static text, so the caller must not free it; a null or unlisted code gives
// an empty string, not null.
const char *netplay_exit_reason_text(const char *code)
{
    if (code)
        for (const ExitReason &r : k_exit_reasons)
            if (!std::strcmp(r.code, code))
                return r.text;
    return "";
}

void netplay_start_failure_text(int32_t code, bool netplay_built, const char *bind, const char *peer, int32_t kind,
                                int32_t sys_error, const char *sys_text, char *out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = 0;
    bind = bind ? bind : "";
    peer = peer ? peer : "";
    // Host and port of the listen address: split at the last ':'.
    char host[64] = "", port[64] = "";
    // The last colon is used so that colons inside the host stay with it. ":7000" gives port 7000
    // and the wildcard host; without a colon, or with a host of 64 characters or more, both parts
    // stay empty.
    if (const char *colon = std::strrchr(bind, ':')) {
        const size_t host_len = size_t(colon - bind);
        if (host_len < sizeof host) {
            std::snprintf(host, sizeof host, "%.*s", int(host_len), bind);
            std::snprintf(port, sizeof port, "%s", colon + 1);
            if (!host[0])
                std::snprintf(host, sizeof host, "0.0.0.0");
        }
    }
    char note[128];
    // At most 80 characters of system text fit the 128-byte note with the number around them;
    // longer or non-ASCII text is dropped and the number stands alone.
    if (sys_text && *sys_text && std::strlen(sys_text) <= 80 && printable_ascii(sys_text))
        std::snprintf(note, sizeof note, "(system error %d: %s)", sys_error, sys_text);
    else
        std::snprintf(note, sizeof note, "(system error %d)", sys_error);

    // Tested before the code, so a build without netplay gets this sentence whatever the code is.
    if (!netplay_built) {
        std::snprintf(out, size, "This build has no netplay: it was built without the netplay library.");
        return;
    }
    if (code == -3) {
        switch (kind) {
        case 1:
            switch (sys_error) {
            // One failure has several numbers: permission denied is 13 as a POSIX errno and 10013
            // in Windows sockets. In the next two cases the BSD and Linux values differ as well.
            case 13: case 10013:
                // The precisions fit five port digits and a dotted IPv4 address of 15 characters;
                // a longer host name is cut.
                std::snprintf(out, size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system "
                              "does not allow this port. Choose another port and start again.",
                              port, host, sys_error);
                return;
            case 48: case 98: case 10048:
                std::snprintf(out, size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                              "operating system holds that port. Choose another port and start again.",
                              port, host, sys_error);
                return;
            case 49: case 99: case 10049:
                std::snprintf(out, size,
                              "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                              "computer's addresses. Check the listen address and start again.",
                              host, sys_error);
                return;
            default:
                std::snprintf(out, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, note);
                return;
            }
        case 2:
            // Prints bind itself, since the split parts may be empty for such an address.
            std::snprintf(out, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                          bind);
            return;
        case 3:
            std::snprintf(out, size, "Netplay could not open a network socket %s.", note);
            return;
        case 4:
            std::snprintf(out, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                          peer);
            return;
        default:
            std::snprintf(out, size, "Netplay could not start its connection on %.60s.", bind);
            return;
        }
    }
    if (code == -4)
        std::snprintf(out, size, "Netplay could not start the online connection.");
    else
        std::snprintf(out, size, "Netplay could not start (code %d).", code);
}
