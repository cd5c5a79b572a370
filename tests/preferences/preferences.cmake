tellwick_add_test(tst_preferencesmanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_preferencesmanager.cpp
    LIBS Tellwick::Preferences)
