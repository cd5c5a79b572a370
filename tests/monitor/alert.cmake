tellwick_add_test(tst_alertmanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertmanager.cpp
    LIBS Tellwick::Monitor)
