# symbol_address(TABLE SYMBOL TYPES OUT): the address of SYMBOL in nm's output TABLE, where its type letter
# is one of TYPES ("tT" for functions), as 8 upper-case hex digits; empty when it is not there.
function(symbol_address table symbol types out)
    string(REGEX MATCH "([0-9a-fA-F]+) [${types}] ${symbol}\n" found "${table}")
    if(NOT found)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    # nm may print the address sign-extended to 64 bits: keep its low 32.
    string(TOUPPER "${CMAKE_MATCH_1}" address)
    string(LENGTH "${address}" length)
    if(length GREATER 8)
        math(EXPR from "${length} - 8")
        string(SUBSTRING "${address}" ${from} 8 address)
    endif()
    set(${out} "${address}" PARENT_SCOPE)
endfunction()
