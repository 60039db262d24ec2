// The launcher's layout file (LNG_LAYOUT_DUMP: one "name x y w h" line per noted widget), for scripts
// that click where a widget is.
#pragma once
#include "tests/host/process_run.h"

#include <cstdio>
#include <string>

// "click:x,y" at the centre of the widget the layout file names; "" when it does not.
inline std::string click_on(const std::string &layout_file, const std::string &name)
{
    const std::string layout = "\n" + read_file(layout_file);
    const size_t at = layout.find("\n" + name + " ");
    float x = 0, y = 0, w = 0, h = 0;
    if (at == std::string::npos ||
        std::sscanf(layout.c_str() + at + name.size() + 2, "%f %f %f %f", &x, &y, &w, &h) != 4)
        return {};
    char click[64];
    std::snprintf(click, sizeof click, "click:%.0f,%.0f", x + w / 2, y + h / 2);
    return click;
}
