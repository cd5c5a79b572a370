tellwick_add_test(tst_appstate
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appstate.cpp
    LIBS Tellwick::App Tellwick::UiAlert)
