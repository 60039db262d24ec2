// texpacks/yaml_texture_pack_internal.h — rules the config.yaml pack's own files share; not for its callers.
#pragma once
#include <string>
#include <string_view>

#include "texpacks/yaml_texture_pack.h"

bool yaml_texture_valid_key(const YamlTextureKey &key);
// The formatted name of a valid key (at most 191 characters); empty for an invalid key.
std::string yaml_texture_stem(const YamlTextureKey &key);
// True for ".png", ".jpg", ".jpeg" or ".webp" after the last dot, in any ASCII case.
bool yaml_texture_image_extension(std::string_view path);
// "<width>x<height>", both non-zero decimal u16 values.
bool yaml_texture_dimensions(std::string_view text, uint16_t *width, uint16_t *height);
