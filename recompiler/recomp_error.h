// recompiler/recomp_error.h — the one exception the generator throws; its text is the whole message.
#pragma once
#include <fmt/format.h>

#include <stdexcept>
#include <string>

class RecompError : public std::runtime_error {
public:
    explicit RecompError(const std::string &message) : std::runtime_error(message) {}
};

template <typename... Args>
[[noreturn]] void recomp_fail(fmt::format_string<Args...> format, Args &&...args)
{
    throw RecompError(fmt::format(format, std::forward<Args>(args)...));
}
