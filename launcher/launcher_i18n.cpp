// launcher/launcher_i18n.cpp — the pass-through text lookup: the launcher speaks English only.
#include "launcher/launcher_api.h"

const char *launcher_i18n_language(void) { return "en"; }

const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
