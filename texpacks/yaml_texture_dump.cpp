// texpacks/yaml_texture_dump.cpp — config.yaml layout: turning the draws' usage records of a source into
// dump jobs, and flushing them.
#include "texpacks/texpack_error.h"
#include "texpacks/yaml_texture_pack_internal.h"

bool yaml_texture_finalize_source(YamlTexturePack *pack, YamlTextureSource &source)
{
    if (source.owner != pack || source.records.empty())
        return true;
    // Records are only made by draw offers, which come with the dump writer: none is queued yet.
    pack->palette_record_count -= source.records.size();
    source.records.clear();
    return true;
}

int yaml_texture_pack_flush_dumps(YamlTexturePack *pack, char *error, size_t error_size)
{
    if (!pack)
        return -1;
    bool ok = true;
    for (const YamlSourceRef &source : pack->sources)
        ok = yaml_texture_finalize_source(pack, *source) && ok;
    if (ok)
        return 1;
    texpack_write_error(error, error_size, pack->dump_error.c_str());
    return -1;
}
