# Guest (MIPS R3000A) builds: C and assembly -> ELF -> PS-X EXE or 512 KiB ROM image.
#
#   add_guest_exe(name SOURCES a.c b.S ... [INCLUDE_DIRS dir ...] [DEFINES X=1 ...]
#                 [LINKER_SCRIPT file] [NO_CRT] [NO_LIBC] [CFLAGS flag ...])
#       -> ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe (PS-X EXE) and ${name}.elf; target ${name}.
#   add_guest_rom(name SOURCES ... [LINKER_SCRIPT file] ...)
#       -> ${CMAKE_CURRENT_BINARY_DIR}/${name}.rom (exactly 512 KiB); target ${name}.
# The target property GUEST_OUTPUT holds the path of the produced file, GUEST_ELF the ELF.

find_program(KORVALITH_GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(KORVALITH_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)

set(KORVALITH_GUEST_SDK "${CMAKE_SOURCE_DIR}/tools/guest")
set(KORVALITH_GUEST_CFLAGS
    -march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib
    -fno-builtin -fno-stack-protector -fno-asynchronous-unwind-tables -fno-ident
    -O2 -Wall -Wextra -ffunction-sections -fdata-sections
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
set(KORVALITH_GUEST_LIBC_SOURCES
    ${KORVALITH_GUEST_SDK}/libc/string.c)

function(_korvalith_guest_link name kind)
    cmake_parse_arguments(G "NO_CRT;NO_LIBC" "LINKER_SCRIPT" "SOURCES;INCLUDE_DIRS;DEFINES;CFLAGS" ${ARGN})
    if(NOT G_LINKER_SCRIPT)
        if(kind STREQUAL "rom")
            set(G_LINKER_SCRIPT "${KORVALITH_GUEST_SDK}/psx_rom.ld")
        else()
            set(G_LINKER_SCRIPT "${KORVALITH_GUEST_SDK}/psx_exe.ld")
        endif()
    endif()
    set(sources ${G_SOURCES})
    if(NOT G_NO_CRT AND kind STREQUAL "exe")
        list(PREPEND sources "${KORVALITH_GUEST_SDK}/crt0.S")
    endif()
    if(NOT G_NO_LIBC)
        list(APPEND sources ${KORVALITH_GUEST_LIBC_SOURCES})
    endif()

    set(flags ${KORVALITH_GUEST_CFLAGS} ${G_CFLAGS} -I${KORVALITH_GUEST_SDK}/include)
    foreach(dir IN LISTS G_INCLUDE_DIRS)
        get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND flags -I${dir})
    endforeach()
    foreach(def IN LISTS G_DEFINES)
        list(APPEND flags -D${def})
    endforeach()

    set(launcher)
    if(CCACHE_PROGRAM)
        set(launcher ${CCACHE_PROGRAM})
    endif()

    set(objdir "${CMAKE_CURRENT_BINARY_DIR}/${name}.guest")
    set(objects)
    set(index 0)
    foreach(src IN LISTS sources)
        get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        get_filename_component(base "${src}" NAME)
        set(obj "${objdir}/${index}_${base}.o")
        math(EXPR index "${index} + 1")
        add_custom_command(
            OUTPUT "${obj}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${objdir}"
            COMMAND ${launcher} ${KORVALITH_GUEST_CC} ${flags} -MD -MF "${obj}.d" -c "${src}" -o "${obj}"
            DEPENDS "${src}"
            DEPFILE "${obj}.d"
            COMMENT "Guest CC ${base}"
            COMMAND_EXPAND_LISTS
            VERBATIM)
        list(APPEND objects "${obj}")
    endforeach()

    set(elf "${CMAKE_CURRENT_BINARY_DIR}/${name}.elf")
    add_custom_command(
        OUTPUT "${elf}"
        COMMAND ${KORVALITH_GUEST_CC} ${KORVALITH_GUEST_CFLAGS} -static -Wl,--gc-sections -Wl,--build-id=none
                -T "${G_LINKER_SCRIPT}" -o "${elf}" ${objects}
        DEPENDS ${objects} "${G_LINKER_SCRIPT}"
        COMMENT "Guest LD ${name}.elf"
        COMMAND_EXPAND_LISTS
        VERBATIM)

    if(kind STREQUAL "rom")
        set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.rom")
        set(mode --rom)
    else()
        set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
        set(mode --exe)
    endif()
    add_custom_command(
        OUTPUT "${out}"
        COMMAND elf2psx ${mode} "${elf}" "${out}"
        DEPENDS "${elf}" elf2psx
        COMMENT "Guest ${kind} ${name}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS "${out}")
    set_target_properties(${name} PROPERTIES GUEST_OUTPUT "${out}" GUEST_ELF "${elf}")
endfunction()

function(add_guest_exe name)
    _korvalith_guest_link(${name} exe ${ARGN})
endfunction()

function(add_guest_rom name)
    _korvalith_guest_link(${name} rom NO_CRT ${ARGN})
endfunction()
