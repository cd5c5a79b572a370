# Faults the application must live through: suspend and clock changes on the system clock.
tellwick_add_test(tst_clockchanges
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clockchanges.cpp
    LIBS tellwick_entry)
