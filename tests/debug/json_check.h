// tests/debug/json_check.h — checks that a file holds one valid JSON value (with Python's json module).
#pragma once
#include <cstdlib>
#include <string>

inline bool json_file_is_valid(const std::string &path) {
    std::string command = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}
