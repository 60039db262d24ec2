// Fixtures of the mod runtime tests: a scratch mods folder with packages, the runtime initialised over it,
// and the standard streams captured around a call.
#pragma once
#include "mods/mod_runtime_detail.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace mod_test {

inline constexpr const char *k_game = "TEST-00001";
inline constexpr uint32_t k_entry = 0x80010000;

// A feature-style package of one feature "f", on by default, for every game; `body` follows.
inline std::string one_feature(const std::string &body)
{
    return k_any_game + "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" + body;
}

class RuntimeRoot {
public:
    std::filesystem::path mods() const { return dir_ / "mods"; }
    std::filesystem::path path(const std::string &name) const { return dir_ / name; }

    std::filesystem::path package(const std::string &id, const std::string &body, const std::string &version = "1.0.0")
    {
        return add_version(mods(), "installed", id, version, body);
    }

    // Initialises the runtime over the folder; the executable is optional.
    void init(const std::filesystem::path &exe = {}, uint32_t entry = k_entry)
    {
        std::filesystem::create_directories(mods());
        std::string error;
        ASSERT_TRUE(KorvalithV4::mod_runtime_initialize(mods(), k_game, entry, exe, &error)) << error;
    }

    bool commit(const std::filesystem::path &disc = {}, std::string *error = nullptr, bool persist = false)
    {
        std::string local;
        const bool ok = KorvalithV4::mod_runtime_commit(disc, error ? error : &local, persist);
        if (!ok && !error)
            ADD_FAILURE() << local;
        return ok;
    }

private:
    ScratchDir dir_;
};

// What a call printed on standard output and standard error.
struct Printed {
    std::string out, err;
};

inline std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

inline Printed capture(const std::function<void()> &call)
{
    std::fflush(stdout);
    std::fflush(stderr);
    FILE *out = std::tmpfile(), *err = std::tmpfile();
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    call();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    Printed p{drain(::fileno(out)), drain(::fileno(err))};
    std::fclose(out);
    std::fclose(err);
    return p;
}

}  // namespace mod_test
