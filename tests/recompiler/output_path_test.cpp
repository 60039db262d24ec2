// The C++ back end prints each line once, from the form: nothing it printed is searched, cut, patched or
// moved afterwards, and no printed text carries bytes meant to be found again. Read off the back end's own
// sources, so that a rewrite of printed text cannot come back unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_source(const char *name)
{
    std::ifstream in(std::filesystem::path(RECOMP_SOURCE_DIR) / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(RecompOutputPath, NothingRewritesPrintedText)
{
    // The text searches and edits a rewrite would need, and the placeholder bytes of one.
    const char *const k_rewrites[] = {
        ".substr(",  ".replace(",  ".rfind(",   ".find('",  ".find(\"", "find_first_", "find_last_",
        "std::swap(", "out.insert(", ".back() =", "pop_back(", "\\x01",    "\\x02",      "\\x03",  "\\x04",
    };
    for (const char *name : {"recomp_emit.cpp", "recomp_cpp_function.h", "recomp_cpp_function.cpp", "recomp_cpp_forms.cpp",
                             "recomp_cpp_loops.cpp"}) {
        SCOPED_TRACE(name);
        const std::string source = read_source(name);
        ASSERT_FALSE(source.empty());
        for (const char *rewrite : k_rewrites)
            EXPECT_EQ(source.find(rewrite), std::string::npos) << rewrite;
        // The back end reads the form alone: not the image's words, the analysis or the options.
        for (const char *input : {"image_.", "program_.", "options_.", "f_."})
            EXPECT_EQ(source.find(input), std::string::npos) << input;
    }
}
