# The shapes program keeps every shape the generator compiles in its own way, so that the model test
# (guest_shapes_model_test) compares each of them with the interpreter: the generator's report on it
# must count runs charged whole, load chains, byte pairs, warm loop copies and loops taken whole.
# Run as a test: cmake -DRECOMP=<korvalith-recomp> -DEXE=<program> -DOUT=<folder> -P shapes_coverage_check.cmake
execute_process(
    COMMAND "${RECOMP}" game --exe "${EXE}" --out-dir "${OUT}" --stem shapes --units 1 --quiet --report "${OUT}/report.txt"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the generator failed on ${EXE}: ${result}")
endif()
file(STRINGS "${OUT}/report.txt" passes REGEX "^passes:")
foreach(kind "runs charged whole" "load chains" "byte pairs" "warm loop copies" "loops taken whole")
    if(NOT passes MATCHES "([0-9]+) ${kind}" OR CMAKE_MATCH_1 EQUAL 0)
        message(FATAL_ERROR "the shapes program has no ${kind}: ${passes}")
    endif()
endforeach()
