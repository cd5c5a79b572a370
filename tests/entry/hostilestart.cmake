# The program on a private X desktop under a socket flood and with an unwritable runtime
# folder.
foreach(case flood runtime)
    add_test(NAME hostile_start_${case}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/monitor/alert/with-x-desktop.sh
                ${CMAKE_CURRENT_LIST_DIR}/hostile-start.sh ${case} ${PROJECT_BINARY_DIR})
    set_tests_properties(hostile_start_${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS x11)
endforeach()
