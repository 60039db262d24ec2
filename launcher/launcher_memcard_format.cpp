// launcher/launcher_memcard_format.cpp — the card image comes from the runtime's own formatter.
#include "launcher/launcher_memcard_format.h"

#include "input/memcard.h"

int mirselui_memcard_format_file(const char *path)
{
    return memcard_format_file(path) == 0 ? 0 : -1;
}
