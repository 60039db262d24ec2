// tests/debug/json_check.h — checks that a file holds one valid JSON value (with Python's json module).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

inline bool json_file_is_valid(const std::string &path) {
    std::string command = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Writes JSON members given without their enclosing braces (the diagnostics exports' form) as one object.
inline bool json_members_write(const std::string &members, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "{%s}", members.c_str());
    return std::fclose(f) == 0;
}

// Whether such members make one valid object; `path` is the scratch file, removed afterwards.
inline bool json_members_are_valid(const std::string &members, const std::string &path) {
    if (!json_members_write(members, path)) return false;
    const bool valid = json_file_is_valid(path);
    std::remove(path.c_str());
    return valid;
}

// The member names of JSON members written without their enclosing braces, in order, comma separated
// ("" when they are not valid JSON); `path` is the scratch file, removed afterwards.
inline std::string json_member_names(const std::string &members, const std::string &path) {
    if (!json_members_write(members, path)) return "";
    const std::string command =
        "python3 -c 'import json,sys; print(\",\".join(json.load(open(sys.argv[1]))), end=\"\")' '" + path + "' 2>/dev/null";
    std::string names;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) names.append(buf, n);
        if (pclose(p) != 0) names.clear();
    }
    std::remove(path.c_str());
    return names;
}
