// mods/mod_audit.h — the plug-in audit: manifests against the plug-ins registered in this executable.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace KorvalithV4 {

struct ModPluginAudit {
    size_t manifest_count = 0;
    std::vector<std::string> declared_ids;
    std::vector<std::string> errors;                 // "path: message" or "path: not a directory"
    std::vector<std::string> undeclared_registered;  // registered ids no manifest declares
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string> &directories);
std::vector<std::string> mod_registered_plugin_ids();

}  // namespace KorvalithV4
