# The command line: the real program, with and without an instance answering for it.
tellwick_add_test(tst_commandline
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commandline.cpp
    LIBS Tellwick::Entry
    ENV TZ=UTC)
target_compile_definitions(tst_commandline PRIVATE TELLWICK_BINARY="$<TARGET_FILE:tellwick>")
add_dependencies(tst_commandline tellwick)

# Without an instance, the calendar service's meetings too.
add_test(NAME commandline_eds
    COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh
            ${CMAKE_CURRENT_LIST_DIR}/commandline-eds.sh ${PROJECT_BINARY_DIR})
set_tests_properties(commandline_eds PROPERTIES TIMEOUT 300
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/lsan-eds.supp;ASAN_OPTIONS=fast_unwind_on_malloc=0")
