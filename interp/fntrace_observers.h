// interp/fntrace_observers.h — whether each dispatch observer wants dispatches. The mod runtime and the
// text translation keep their word non-zero while they have something to watch; the per-dispatch hook
// calls an observer only then.
#pragma once

extern int g_mod_runtime_dispatch_observed;
extern int g_text_xlate_dispatch_observed;
