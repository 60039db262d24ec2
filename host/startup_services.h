// host/startup_services.h — small start-up services shared by main and the launcher callbacks: the
// projection-scale text parser, the guest-RAM reader of the cycle-scale gate, the folder checks and the
// launcher's memory-card inspection.
// launcher_warning and the path rules are declared in host/runtime_paths.h.
#pragma once
#include "launcher/launcher_ng_capi.h"

#include <cstdint>
#include <cstdio>
#include <string>

// True and the value for a valid scale text: a number (trailing white space allowed), finite, > 0, <= 8.
bool psx_projection_scale_parse(const char *text, double *out);
// Little-endian value of `width` bytes of guest RAM at address & (RAM size - 1); 0 without RAM.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t width);
// Creates the folder with its parents and checks that a file can be written in it; false with the
// system's reason in *error.
bool host_prepare_writable_dir(const std::string &path, std::string *error);
// Opens a file for writing without following a symbolic link at its path (truncating an existing
// regular file); null on failure.
FILE *host_fopen_no_follow(const char *path);
// The launcher's memory-card callback: 0 for a null or empty path or a null record or when the image
// cannot be summarised; otherwise 1 with the record filled (a missing file reads as an unformatted card).
int ae_memcard_inspect(const char *path, MirselLauncherCMemcard *out);
