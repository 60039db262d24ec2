# Writes the address of one data symbol of an ELF, from its link map, as eight hex digits.
#   cmake -DNM=... -DELF=... -DSYMBOL=name -DOUT=... -P data_address.cmake
execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${ELF}")
endif()
string(REGEX MATCH "([0-9a-fA-F]+) [dDbB] ${SYMBOL}\n" found "${table}")
if(NOT found)
    message(FATAL_ERROR "${SYMBOL} is not a data symbol of ${ELF}")
endif()
# nm may print the address sign-extended to 64 bits: keep its low 32.
string(TOUPPER "${CMAKE_MATCH_1}" address)
string(LENGTH "${address}" length)
if(length GREATER 8)
    math(EXPR from "${length} - 8")
    string(SUBSTRING "${address}" ${from} 8 address)
endif()
file(WRITE "${OUT}.tmp" "${address}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
