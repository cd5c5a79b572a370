tellwick_add_test(tst_appstate
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_appstate.cpp
    LIBS Tellwick::App Tellwick::UiAlert)
tellwick_add_test(tst_marks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_marks.cpp
    LIBS Tellwick::App Tellwick::UiAlert)
