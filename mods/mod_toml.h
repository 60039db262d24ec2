// mods/mod_toml.h — the TOML files of the mod system (manifests, state.toml), parsed whole.
#pragma once
#include <filesystem>

#include <toml.hpp>

namespace KorvalithV4 {

// Throws with the file reader's or the parser's message. Bytes that are not UTF-8 are refused first, as
// TOML requires (the parser reads past its buffer on some of them), and so is what else the parser cannot
// take (toml_file::structure_fault).
toml::value mod_parse_toml(const std::filesystem::path &path);

}  // namespace KorvalithV4
