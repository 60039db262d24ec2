// tests/host/x_window.h — what a window manager would do to a window of an X server's client.
#pragma once
#include <string>
#include <vector>

// Asks the window to close, as a window manager's close button does (a WM_DELETE_WINDOW message); true when
// the message was sent.
bool x_close_window(const std::string &display, unsigned long window);

// The server's whole screen as 8-bit RGB rows (xwd and xwdtopnm); false when they could not give it.
bool x_screen_shot(const std::string &display, int *width, int *height, std::vector<unsigned char> *rgb);
