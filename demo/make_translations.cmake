# Writes the package's translation table with tools/demo_assets, given the address of the game's title
# menu label from its ELF. Fails when the symbol is missing.
#   cmake -DNM=... -DELF=... -DASSETS=... -DOUT=... -DSYMBOL=name -P make_translations.cmake
include("${CMAKE_CURRENT_LIST_DIR}/symbol_address.cmake")
execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${ELF}")
endif()
symbol_address("${table}" ${SYMBOL} dD address)
if(NOT address)
    message(FATAL_ERROR "${SYMBOL} is not data of ${ELF}")
endif()
execute_process(COMMAND "${ASSETS}" --translations "${OUT}" "${address}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "demo_assets could not write ${OUT}")
endif()
