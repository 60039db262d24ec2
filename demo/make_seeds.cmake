# Writes the generator's seed file from the game's ELF: one "0xADDRESS  # name" line per symbol named
# in SYMBOLS (comma-separated), in that order. Fails when a symbol is missing. KINDS lists the nm symbol
# kinds that count (default tT, functions; dD for data).
#   cmake -DNM=... -DELF=... -DOUT=... -DSYMBOLS=a,b,c [-DKINDS=dD] -P make_seeds.cmake
include("${CMAKE_CURRENT_LIST_DIR}/symbol_address.cmake")
if(NOT KINDS)
    set(KINDS tT)
endif()
execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${ELF}")
endif()
string(REPLACE "," ";" SYMBOLS "${SYMBOLS}")
set(text "# Seeds of the generator for the demo game, from its link map.\n")
foreach(sym IN LISTS SYMBOLS)
    symbol_address("${table}" ${sym} ${KINDS} address)
    if(NOT address)
        message(FATAL_ERROR "seed symbol ${sym} is not a symbol of kind ${KINDS} in ${ELF}")
    endif()
    string(APPEND text "0x${address}  # ${sym}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
