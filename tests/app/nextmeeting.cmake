# Which meeting the command line names and opens, and what it prints for it.
tellwick_add_test(tst_nextmeeting
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nextmeeting.cpp
    LIBS Tellwick::App
    ENV TZ=Europe/Berlin)
