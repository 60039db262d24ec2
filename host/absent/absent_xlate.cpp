// Stand-ins while text translation is not in the build: no tables, no language.
#include "host/absent/absent.h"

#include "interp/fntrace_observers.h"
#include "xlate/text_xlate.h"

KORVALITH_ABSENT void text_xlate_init(const char *, const char *) {}
KORVALITH_ABSENT void text_xlate_set_language(const char *) {}
KORVALITH_ABSENT void text_xlate_on_dispatch(CPUState *, uint32_t) {}
KORVALITH_ABSENT int g_text_xlate_dispatch_observed;
