// launcher/launcher_memcard_format.h — a freshly formatted 131,072-byte memory-card image written to a
// file, the kind the runtime's cards load. The image goes to a temporary file that is renamed over the
// target, so a failed write keeps the old card.
#pragma once

// 0 on success, -1 on failure (missing path, no memory, a write, flush, close or rename that failed).
int mirselui_memcard_format_file(const char *path);
