tellwick_add_test(tst_eventmonitor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_eventmonitor.cpp
    LIBS Tellwick::Monitor)
