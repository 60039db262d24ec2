// The launcher's layout file (LNG_LAYOUT_DUMP: one "name x y w h" line per noted widget), for scripts
// that click where a widget is.
#pragma once
#include "tests/host/process_run.h"

#include <cstdio>
#include <string>

struct LayoutRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Where the layout file says the named widget is (window coordinates); false when it does not name it.
inline bool layout_rect(const std::string &layout_file, const std::string &name, LayoutRect *out)
{
    const std::string layout = "\n" + read_file(layout_file);
    const size_t at = layout.find("\n" + name + " ");
    return at != std::string::npos &&
           std::sscanf(layout.c_str() + at + name.size() + 2, "%f %f %f %f", &out->x, &out->y, &out->w, &out->h) == 4;
}

// "click:x,y" at the centre of the widget the layout file names; "" when it does not.
inline std::string click_on(const std::string &layout_file, const std::string &name)
{
    LayoutRect r;
    if (!layout_rect(layout_file, name, &r))
        return {};
    char click[64];
    std::snprintf(click, sizeof click, "click:%.0f,%.0f", r.x + r.w / 2, r.y + r.h / 2);
    return click;
}
