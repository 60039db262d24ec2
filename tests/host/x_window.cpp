// Window-manager messages sent to a window of the server, with Xlib.
#include "tests/host/x_window.h"

#include "tests/host/process_run.h"

#include <X11/Xlib.h>

#include <cstring>
#include <sstream>

// Uses a connection of its own, opened and closed within the call. True means Xlib could encode
// the event for sending; whether the client then closes is left to the client.
bool x_close_window(const std::string &display, unsigned long window)
{
    Display *d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // With format 32 the payload is read as longs: WM_PROTOCOLS as the type says that l[0] names
    // the protocol, and l[1] carries its timestamp.
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the event to the client that created the window, whichever events
    // it selected.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    XCloseDisplay(d);  // flushes the request
    return sent;
}

bool x_screen_shot(const std::string &display, int *width, int *height, std::vector<unsigned char> *rgb)
{
    const ProcessResult r =
        run_process({"/bin/sh", "-c", "xwd -root -silent | xwdtopnm 2>/dev/null"}, {{"DISPLAY", display}}, "/tmp", 30);
    if (r.status != 0)
        return false;
    std::istringstream in(r.out);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    // Exactly one whitespace byte ends the header. Another >> would also swallow pixel bytes that
    // happen to equal whitespace.
    in.get();
    if (magic != "P6" || (maxval != 255 && maxval != 65535) || *width <= 0 || *height <= 0)
        return false;
    // xwdtopnm writes 16-bit samples for some visuals: their high bytes are the 8-bit values.
    const size_t sample = maxval == 255 ? 1 : 2;
    const size_t samples = size_t(*width) * size_t(*height) * 3;
    const size_t at = size_t(in.tellg());
    // Keeps the loop below inside the output: 1280x1024 needs 3932160 samples, or 7864320 bytes
    // when they are 16-bit.
    if (r.out.size() < at + samples * sample)
        return false;
    rgb->resize(samples);
    for (size_t i = 0; i < samples; ++i)
        (*rgb)[i] = uint8_t(r.out[at + i * sample]);
    return true;
}
