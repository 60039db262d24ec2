# Compiled guest images: the generator runs on a guest EXE at build time and its units become a library.
#
#   add_recompiled_image(name EXE file-or-guest-target [CONFIG game.toml] [STEM stem] [UNITS n] [SEEDS file ...]
#                        [ARGS generator-argument ...] [LIBS library ...] [SOURCES_ONLY])
#       -> object library ${name} built from ${CMAKE_CURRENT_BINARY_DIR}/${name}/:
#          ${stem}_funcs.h, ${stem}_full_00.cpp .. ${stem}_full_<n-1>.cpp and ${stem}_dispatch.cpp.
#          With SOURCES_ONLY no library is made: the caller builds the sources against its own runtime.
#          Either way ${name}_SOURCES and ${name}_DIR are set in the caller's scope.
# CONFIG reads the executable's [recompiler] table and cull sites from a game.toml; EXE, STEM and the
# output folder given here still decide where the sources go.
# EXE may name a target made by add_guest_exe (its GUEST_OUTPUT is used). STEM defaults to ${name}, UNITS
# to 4. The generated sources are outputs of the build, so a clean build regenerates them all.

# The generator's outputs for a stem: the functions header, UNITS units and the dispatch unit.
function(_recompiled_outputs out_var out_dir stem units)
    set(outputs "${out_dir}/${stem}_funcs.h")
    math(EXPR last "${units} - 1")
    foreach(u RANGE 0 ${last})
        if(u LESS 10)
            set(u "0${u}")
        endif()
        list(APPEND outputs "${out_dir}/${stem}_full_${u}.cpp")
    endforeach()
    list(APPEND outputs "${out_dir}/${stem}_dispatch.cpp")
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# What every library of generated units shares: the memory-bounded compile pool, the include paths, and
# compile options for large, goto-heavy functions whose per-instruction helpers must still be expanded in
# place (the compiler's growth limits for large functions would otherwise stop that). Debug info only costs
# build time here. Only executables link the images, so they are executable code; outside the debug and
# sanitizer builds they are optimised at -O3.
# In the ASan+UBSan build the generated units keep ASan (every guest memory access stays checked) but
# drop UBSan: its checks on each register and memory access of functions thousands of instructions long
# cost the compiler tens of minutes on the largest unit. They are built at -O1 there, which about halves
# their compile; ASan still checks every access the built code makes. The form cases (SOURCES_ONLY) are
# built with both sanitizers at the build type's level, so the generated forms still run under UBSan.
function(_recompiled_library_settings name out_dir units)
    set_property(TARGET ${name} PROPERTY JOB_POOL_COMPILE korvalith_generated)
    if(KORVALITH_SANITIZE STREQUAL "address")
        set_source_files_properties(${units} PROPERTIES
            COMPILE_OPTIONS "-fno-sanitize=undefined;$<$<NOT:$<CONFIG:Debug>>:-O1>")
    endif()
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} "${out_dir}")
    set(level)
    if(KORVALITH_SANITIZE STREQUAL "")
        set(level $<$<NOT:$<CONFIG:Debug>>:-O3>)
    endif()
    target_compile_options(${name} PRIVATE -g0 ${KORVALITH_EXECUTABLE_CODE_FLAG} ${level}
        --param=large-function-growth=100000 --param=large-function-insns=1000000
        --param=inline-unit-growth=100000 --param=max-inline-insns-single=400)
endfunction()

function(add_recompiled_image name)
    cmake_parse_arguments(R "SOURCES_ONLY" "EXE;CONFIG;STEM;UNITS" "SEEDS;ARGS;LIBS" ${ARGN})
    if(NOT R_EXE)
        message(FATAL_ERROR "add_recompiled_image(${name}): EXE is required")
    endif()
    if(NOT R_STEM)
        set(R_STEM ${name})
    endif()
    if(NOT R_UNITS)
        set(R_UNITS 4)
    endif()

    set(exe_depends)
    if(TARGET ${R_EXE})
        get_target_property(exe_file ${R_EXE} GUEST_OUTPUT)
        set(exe_depends ${R_EXE} "${exe_file}")
    else()
        get_filename_component(exe_file "${R_EXE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        set(exe_depends "${exe_file}")
    endif()

    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    _recompiled_outputs(outputs "${out_dir}" ${R_STEM} ${R_UNITS})

    set(seed_args)
    set(seed_files)
    foreach(seed IN LISTS R_SEEDS)
        get_filename_component(seed "${seed}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND seed_args --seeds "${seed}")
        list(APPEND seed_files "${seed}")
    endforeach()

    set(config_args)
    set(config_files)
    if(R_CONFIG)
        get_filename_component(config "${R_CONFIG}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        set(config_args --config "${config}")
        set(config_files "${config}")
    endif()

    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${out_dir}"
        COMMAND korvalith-recomp game ${config_args} --exe "${exe_file}" --out-dir "${out_dir}" --stem ${R_STEM}
                --units ${R_UNITS} --quiet ${seed_args} ${R_ARGS}
        DEPENDS korvalith-recomp ${exe_depends} ${seed_files} ${config_files}
        COMMENT "Recompiling ${name}"
        VERBATIM)

    set(${name}_SOURCES ${outputs} PARENT_SCOPE)
    set(${name}_DIR "${out_dir}" PARENT_SCOPE)
    if(R_SOURCES_ONLY)
        add_custom_target(${name}_sources DEPENDS ${outputs})
        return()
    endif()
    # An object library: every unit and the dispatch tables go into whatever links it, whatever the order
    # of the static libraries that refer to them.
    add_library(${name} OBJECT ${outputs})
    _recompiled_library_settings(${name} "${out_dir}" "${outputs}")
    if(R_LIBS)
        target_link_libraries(${name} PUBLIC ${R_LIBS})
    endif()
endfunction()

# Compiled BIOS images: the generator's BIOS mode runs on a ROM and its BIOS profile at build time.
#
#   add_recompiled_bios(name PROFILE profile.toml STEM stem [ROM file] [UNITS n] [DEPENDS file-or-target ...]
#                       [ARGS generator-argument ...] [SOURCES extra-source ...] [LIBS library ...])
#       -> object library ${name} built from ${CMAKE_CURRENT_BINARY_DIR}/${name}/: ${stem}_funcs.h,
#          ${stem}_full_00.cpp .. ${stem}_full_<n-1>.cpp and ${stem}_dispatch.cpp, plus the extra sources
#          (the units that link the image into the registry). ${name}_SOURCES and ${name}_DIR are set in the
#          caller's scope. STEM must be the stem the names use; UNITS defaults to 4.
function(add_recompiled_bios name)
    cmake_parse_arguments(R "" "PROFILE;STEM;ROM;UNITS" "DEPENDS;ARGS;SOURCES;LIBS" ${ARGN})
    if(NOT R_PROFILE OR NOT R_STEM)
        message(FATAL_ERROR "add_recompiled_bios(${name}): PROFILE and STEM are required")
    endif()
    if(NOT R_UNITS)
        set(R_UNITS 4)
    endif()
    get_filename_component(profile "${R_PROFILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(rom_args)
    set(depends "${profile}" ${R_DEPENDS})
    if(R_ROM)
        get_filename_component(rom "${R_ROM}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        set(rom_args --rom "${rom}")
        list(APPEND depends "${rom}")
    endif()

    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    _recompiled_outputs(outputs "${out_dir}" ${R_STEM} ${R_UNITS})

    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${out_dir}"
        COMMAND korvalith-recomp bios --profile "${profile}" ${rom_args} --out-dir "${out_dir}" --stem ${R_STEM}
                --units ${R_UNITS} --quiet ${R_ARGS}
        DEPENDS korvalith-recomp ${depends}
        COMMENT "Recompiling ${name}"
        VERBATIM)

    set(${name}_SOURCES ${outputs} PARENT_SCOPE)
    set(${name}_DIR "${out_dir}" PARENT_SCOPE)
    add_library(${name} OBJECT ${outputs} ${R_SOURCES})
    _recompiled_library_settings(${name} "${out_dir}" "${outputs}")
    if(R_LIBS)
        target_link_libraries(${name} PUBLIC ${R_LIBS})
    endif()
endfunction()
