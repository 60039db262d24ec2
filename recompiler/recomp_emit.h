// recompiler/recomp_emit.h — writes the compiled functions of an analysed program as C++ units, with the
// header that declares them and the dispatch unit that holds the image's tables and constants.
#pragma once
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_image.h"
#include "recompiler/recomp_options.h"

#include <string>
#include <vector>

struct RecompOutputFile {
    std::string name;    // file name inside the output folder
    std::string content;
};

// The files of one game image, in a fixed order: the header, the units, the dispatch unit.
std::vector<RecompOutputFile> recomp_emit_game(const RecompImage &image, const RecompProgram &program,
                                               const RecompOptions &options, const std::string &stem);

// The text of one compiled function (own function or shared body), as it stands in its unit.
std::string recomp_emit_function(const RecompImage &image, const RecompProgram &program,
                                 const RecompOptions &options, const RecompFunction &function);
