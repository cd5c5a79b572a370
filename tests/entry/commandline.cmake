# The command line: the real program, with and without an instance answering for it.
tellwick_add_test(tst_commandline
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commandline.cpp
    LIBS Tellwick::Entry
    ENV TZ=UTC)
target_compile_definitions(tst_commandline PRIVATE TELLWICK_BINARY="$<TARGET_FILE:tellwick>")
add_dependencies(tst_commandline tellwick)
