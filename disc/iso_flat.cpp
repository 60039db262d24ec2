// The CD-ROM drive's view of the mounted image, with the mod runtime's appended disc extent,
// appended audio tracks and sector patches.
#include "disc/iso_reader.h"

#include "disc/cd_sector.h"
#include "mods/mod_runtime.h"

#include <new>

// Gives the drive code a flat set of functions over one ISOReader and lays the mod runtime's
// changes over it. Sector reads ask the mod runtime's appended extent first, then the image, and
// patch the result last. The iso_cdda_ functions present a second track layout, which replaces the
// first when the mod runtime has audio tracks of its own. A handle from iso_open() belongs to the
// caller and goes back through iso_close().
PS1::ISOReader *iso_open(const char *path)
{
    if (!path)
        return nullptr;
    auto *reader = new (std::nothrow) PS1::ISOReader;
    if (!reader)
        return nullptr;
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void iso_close(PS1::ISOReader *handle) { delete handle; }

int iso_read_sector(PS1::ISOReader *handle, uint32_t lba, uint8_t *buffer, uint32_t buffer_size)
{
    if (!handle || !buffer || buffer_size < k_cd_user_bytes)
        return 0;
    if (!mod_runtime_read_disc_extent(lba, 0, buffer, buffer_size) && !handle->ReadSector(lba, buffer))
        return 0;
    // Patching comes after either source has filled the buffer, so patches also reach appended
    // sectors. The second argument tells the 2048-byte form (0) from the raw form (1).
    mod_runtime_patch_disc_sector(lba, 0, buffer, k_cd_user_bytes);
    return 1;
}

int iso_read_raw_sector(PS1::ISOReader *handle, uint32_t lba, uint8_t *buffer, uint32_t buffer_size)
{
    if (!handle || !buffer || buffer_size < k_cd_raw_sector_bytes)
        return 0;
    if (!mod_runtime_read_disc_extent(lba, 1, buffer, buffer_size) && !handle->ReadRawSector(lba, buffer))
        return 0;
    mod_runtime_patch_disc_sector(lba, 1, buffer, k_cd_raw_sector_bytes);
    return 1;
}

uint32_t iso_sector_count(PS1::ISOReader *handle)
{
    return handle ? mod_runtime_disc_sector_count(handle->GetSectorCount()) : 0;
}

int iso_track_count(PS1::ISOReader *handle)
{
    if (!handle)
        return 1;
    // An extent start of 0 means that there is no extent; otherwise it appears as one more track
    // behind the image's own.
    return handle->TrackCount() + (mod_runtime_disc_extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(PS1::ISOReader *handle, int track)
{
    if (!handle)
        return 0;
    // On an image with 3 tracks the extent is track 4. It has no pregap, so iso_track_pregap_lba()
    // gives the same address.
    if (track == handle->TrackCount() + 1 && mod_runtime_disc_extent_start() != 0)
        return mod_runtime_disc_extent_start();
    return handle->TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(PS1::ISOReader *handle, int track)
{
    if (!handle)
        return 0;
    if (track == handle->TrackCount() + 1 && mod_runtime_disc_extent_start() != 0)
        return mod_runtime_disc_extent_start();
    return handle->TrackPregapLBA(track);
}

bool iso_track_is_audio(PS1::ISOReader *handle, int track) { return handle && handle->TrackIsAudio(track); }

int iso_cdda_track_count(PS1::ISOReader *handle)
{
    const uint32_t appended = mod_runtime_cdda_track_count();
    return appended != 0 ? int(appended) : iso_track_count(handle);
}

uint32_t iso_cdda_track_start_lba(PS1::ISOReader *handle, int track)
{
    return mod_runtime_cdda_track_count() != 0 ? mod_runtime_cdda_track_start(track)
                                               : iso_track_start_lba(handle, track);
}

uint32_t iso_cdda_track_pregap_lba(PS1::ISOReader *handle, int track)
{
    return mod_runtime_cdda_track_count() != 0 ? mod_runtime_cdda_track_start(track)
                                               : iso_track_pregap_lba(handle, track);
}

bool iso_cdda_track_is_audio(PS1::ISOReader *handle, int track)
{
    const uint32_t appended = mod_runtime_cdda_track_count();
    // Track 1 stays the data track: with 5 appended-layout tracks, 2 to 5 are audio, and 0, 1 and
    // 6 are not.
    if (appended != 0)
        return track > 1 && uint32_t(track) <= appended;
    return iso_track_is_audio(handle, track);
}

uint32_t iso_cdda_sector_count(PS1::ISOReader *handle)
{
    // Track 0 is used here to ask for the end of the layout, not for a real track.
    return mod_runtime_cdda_track_count() != 0 ? mod_runtime_cdda_track_start(0) : iso_sector_count(handle);
}

int iso_read_cdda_sector(PS1::ISOReader *handle, uint32_t lba, uint8_t *buffer, uint32_t buffer_size)
{
    if (!handle || !buffer || buffer_size < k_cd_raw_sector_bytes)
        return 0;
    if (mod_runtime_cdda_track_count() == 0)
        return iso_read_raw_sector(handle, lba, buffer, buffer_size);
    uint32_t source = 0;
    // 1 means that the buffer is already filled, 2 that the sector lies in the image at the
    // address left in source. That read goes straight to the reader, so no sector patches are
    // applied to it.
    switch (mod_runtime_read_cdda_sector(lba, buffer, buffer_size, &source)) {
    case 1: return 1;
    case 2: return handle->ReadRawSector(source, buffer) ? 1 : 0;
    default: return 0;
    }
}
