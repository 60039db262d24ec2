// mods/mod_resident.h — resident file packs: disc files read once (with data a plug-in derives from them)
// kept in host memory and cached as ".pack" files per user; the queries plug-ins use and the reports the
// debug server gives.
#pragma once
#include <cstdint>

struct PSXResidentPack;
struct PSXResidentSink;

extern "C" {

struct PSXResidentFileSpec {
    const char *path;    // inside the disc's ISO 9660 file system
    uint32_t size;       // expected size in bytes; 0: any
    const char *sha256;  // expected digest of the stored sectors (64 lower-case digits), or null
};

struct PSXResidentSpec {
    uint32_t struct_size;  // the caller's sizeof; at least 72
    const char *title;     // cache folder and registry record; no '.', '/', ':' or '\'
    const char *format;    // letters, digits, '_', '-', '.'; names the pack and enters its key
    const PSXResidentFileSpec *files;
    uint32_t file_count;
    uint32_t strict;          // 1: a file that differs from its digest fails the build
    uint32_t max_file_bytes;  // 0: 737280000
    int (*derive)(PSXResidentSink *sink, uint32_t file, const uint8_t *data, uint32_t length, uint32_t stock,
                  void *user);
    void *user;
    uint32_t keep;  // older packs of the format kept beside the current one; 0: 3
};

PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec);
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, uint32_t kind, const uint8_t params[16],
                      const uint8_t *data, uint32_t length);

uint32_t psx_resident_file_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size_out,
                                 uint32_t *stored_out);
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack *pack);
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t length, uint32_t *file_out);
uint32_t psx_resident_derived_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file_out,
                                    uint32_t *kind_out, uint8_t params_out[16], uint32_t *size_out);

int psx_resident_guest_ranges_match(const uint32_t (*ranges)[2], uint32_t count, const char *sha256);
// Records one served or refused request in the event ring (the operation text is copied).
int psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, int served);
int psx_resident_status_json(char *out, uint32_t out_size);
int psx_resident_events_json(char *out, uint32_t out_size, uint64_t frame_lo, uint64_t frame_hi,
                             uint32_t max_entries);

}  // extern "C"
