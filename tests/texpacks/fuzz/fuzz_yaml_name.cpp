// Fuzz target: replacement file names. A name that parses formats back to a name that parses to the same key.
#include "texpacks/yaml_texture_pack.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    YamlTextureKey key;
    if (!yaml_texture_parse_name(name.c_str(), &key))
        return 0;
    char formatted[256];
    YamlTextureKey again;
    if (!yaml_texture_format_name(&key, formatted, sizeof formatted) || std::strlen(formatted) > 191 ||
        !yaml_texture_parse_name(formatted, &again) || std::memcmp(&key, &again, sizeof key) != 0)
        __builtin_trap();
    return 0;
}
