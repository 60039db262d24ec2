// Fixtures shared by the configuration tests: a scratch folder, small files, and Python's TOML reader.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace config_test {

// A fresh folder under the system temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalith-config-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A valid PS-X EXE: 2048-byte header and a text of `text_size` bytes.
inline void write_exe(const std::filesystem::path &path, uint32_t entry, uint32_t load, uint32_t text_size,
                      uint32_t stack_base)
{
    std::string bytes(2048 + text_size, '\0');
    bytes.replace(0, 8, "PS-X EXE");
    auto put = [&](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char(v >> (8 * i));
    };
    put(0x10, entry);
    put(0x18, load);
    put(0x1C, text_size);
    put(0x30, stack_base);
    write_file(path, bytes);
}

// The text of the exception `fn` throws ("" when it throws nothing).
inline std::string error_of(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

inline std::string shell_quote(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a Python program with the given arguments; returns its exit status and fills `output`.
inline int run_python(const std::string &program, const std::vector<std::string> &args, std::string &output)
{
    std::string command = "python3 -c " + shell_quote(program);
    for (const std::string &arg : args)
        command += " " + shell_quote(arg);
    command += " 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    output.clear();
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    return ::pclose(pipe);
}

// Parses `path` with Python's tomllib and compares the document with `expected_json`. Returns "" when
// they are equal, else what Python said.
inline std::string tomllib_mismatch(const std::filesystem::path &path, const std::string &expected_json)
{
    static const char *const k_program = R"PY(
import json, sys, tomllib
with open(sys.argv[1], "rb") as f:
    doc = tomllib.load(f)
want = json.loads(sys.argv[2])
if doc != want:
    print("tomllib read:", json.dumps(doc, sort_keys=True))
    sys.exit(1)
)PY";
    std::string output;
    const int status = run_python(k_program, {path.string(), expected_json}, output);
    return status == 0 ? std::string() : (output.empty() ? std::string("python3 failed") : output);
}

// "" when Python's tomllib reads every file, else its complaint about each one it refuses.
inline std::string tomllib_error(const std::vector<std::filesystem::path> &paths)
{
    static const char *const k_program = R"PY(
import sys, tomllib
bad = 0
for name in sys.argv[1:]:
    try:
        with open(name, "rb") as f:
            tomllib.load(f)
    except Exception as e:
        print(name + ": " + str(e))
        bad = 1
sys.exit(bad)
)PY";
    std::vector<std::string> args;
    for (const auto &path : paths)
        args.push_back(path.string());
    std::string output;
    const int status = run_python(k_program, args, output);
    return status == 0 ? std::string() : (output.empty() ? std::string("python3 failed") : output);
}

inline std::string tomllib_error(const std::filesystem::path &path)
{
    return tomllib_error(std::vector<std::filesystem::path>{path});
}

} // namespace config_test
