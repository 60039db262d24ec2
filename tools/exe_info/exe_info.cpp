// exe_info: checks PS-X EXE files with the runtime's parser and prints their header.
#include "guest/ps1_exe_parser.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: exe_info FILE.exe ...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        const auto exe = Korvalith::PS1ExeParser::parse_file(argv[i], error);
        if (!exe) {
            std::printf("%s: FAIL %s\n", argv[i], error.c_str());
            ++failures;
            continue;
        }
        const auto &h = exe->header;
        std::printf("%s: ok entry=0x%08X load=0x%08X size=0x%X bss=0x%08X+0x%X%s%s\n", argv[i], h.entry_point(),
                    h.load_address(), h.file_size(), h.bss_address(), h.bss_size(), error.empty() ? "" : " ",
                    error.c_str());
    }
    return failures ? 1 : 0;
}
