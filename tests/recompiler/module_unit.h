// Builds a module's C unit with gcc (warning-clean) or tcc and opens it, for the tests that run the
// generator's module units against a stand-in runtime table.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The shared object built from `unit` (beside it, same stem), opened; null on failure (reported).
inline void *module_unit_open(const std::filesystem::path &unit, const std::string &compiler,
                              const char *optimise = "-O1")
{
    std::filesystem::path module = unit;
    module.replace_extension(".so");
    std::string cmd = compiler + " -shared " + optimise + " -I " OVERLAY_INCLUDE_DIR " -o " + module.string() + " " +
                      unit.string();
    if (compiler.find("tcc") == std::string::npos)
        cmd = compiler + " -x c -fPIC -Wall -Werror -Wno-unused-function" + cmd.substr(compiler.size());
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << cmd;
        return nullptr;
    }
    void *library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        ADD_FAILURE() << dlerror();
    return library;
}
