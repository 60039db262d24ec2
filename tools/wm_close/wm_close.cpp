// wm_close: asks an X window to close the way a window manager's close button does, by sending it the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS it declares. Tests use it on windows found by xdotool.
//
//   wm_close WINDOW-ID        (decimal or 0x-prefixed hexadecimal; the display comes from DISPLAY)
//
// Exit status: 0 sent, 1 the window cannot be asked (no display, no such window, no WM_DELETE_WINDOW in its
// protocols), 2 usage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool g_x_error = false;

int note_x_error(Display *, XErrorEvent *)
{
    g_x_error = true;
    return 0;
}

bool parse_window(const char *text, Window *out)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value == 0)
        return false;
    *out = Window(value);
    return true;
}

bool declares_delete(Display *display, Window window, Atom delete_window)
{
    Atom *protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == delete_window;
    XFree(protocols);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    Window window = 0;
    if (argc != 2 || !parse_window(argv[1], &window)) {
        std::fprintf(stderr, "usage: wm_close WINDOW-ID\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        const char *name = std::getenv("DISPLAY");
        std::fprintf(stderr, "wm_close: cannot open the display %s\n", name ? name : "(DISPLAY unset)");
        return 1;
    }
    XSetErrorHandler(note_x_error);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const bool declared = declares_delete(display, window, delete_window);
    XSync(display, False);
    if (g_x_error || !declared) {
        std::fprintf(stderr, "wm_close: window 0x%lx %s\n", (unsigned long)window,
                     g_x_error ? "does not exist" : "does not take WM_DELETE_WINDOW");
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    const bool sent = !g_x_error;
    XCloseDisplay(display);
    if (!sent) {
        std::fprintf(stderr, "wm_close: window 0x%lx went away before the message\n", (unsigned long)window);
        return 1;
    }
    return 0;
}
