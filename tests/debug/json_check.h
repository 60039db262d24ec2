// tests/debug/json_check.h — checks that a file holds one valid JSON value (with Python's json module).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

inline bool json_file_is_valid(const std::string &path) {
    std::string command = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Whether JSON members written without their enclosing braces (the diagnostics exports' form) make one
// valid object; `path` is the scratch file, removed afterwards.
inline bool json_members_are_valid(const std::string &members, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "{%s}", members.c_str());
    std::fclose(f);
    const bool valid = json_file_is_valid(path);
    std::remove(path.c_str());
    return valid;
}
