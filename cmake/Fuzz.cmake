# Fuzz targets: one for every reader of outside input.
#
# korvalith_fuzz_target(name [RUNTIME] [LIBS lib ...] [SOURCES extra.cpp ...]) takes fuzz/<name>.cpp of the
# calling folder and its corpus fuzz/corpus/<name>/. Every build makes <name>_replay, which ctest runs over
# the corpus (the test <name>_corpus); with -DKORVALITH_FUZZ=ON (clang, see scripts/fuzz.sh) it is also the
# libFuzzer program <name>, built by the `fuzz` target. RUNTIME links the whole runtime (without images).
option(KORVALITH_FUZZ "Build the libFuzzer programs of the fuzz targets (needs clang and libFuzzer)" OFF)
if(KORVALITH_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KORVALITH_FUZZ needs clang: CC=clang CXX=clang++")
    endif()
    # Coverage for the fuzzer in every library; the fuzz programs add its driver.
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_custom_target(fuzz)
endif()

function(korvalith_fuzz_target name)
    cmake_parse_arguments(F "RUNTIME" "" "LIBS;SOURCES" ${ARGN})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp ${F_SOURCES})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    set(programs ${name}_replay)
    add_executable(${name}_replay ${source} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    if(KORVALITH_FUZZ)
        add_executable(${name} EXCLUDE_FROM_ALL ${source})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzz ${name})
        list(APPEND programs ${name})
        # What scripts/fuzz.sh runs: the program and its corpus.
        file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name} CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n")
    endif()
    foreach(program IN LISTS programs)
        target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        target_compile_definitions(${program} PRIVATE KORVALITH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
        target_link_libraries(${program} PRIVATE ${F_LIBS})
        if(F_RUNTIME)
            target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/host/images/no_bios_images.cpp
                ${CMAKE_SOURCE_DIR}/host/images/no_game_image.cpp)
            korvalith_link_runtime(${program})
        endif()
    endforeach()
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${corpus})
endfunction()
