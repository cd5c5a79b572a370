tellwick_add_test(tst_alertlogic
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertlogic.cpp
    LIBS Tellwick::UiAlert)
tellwick_add_test(tst_alertview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertview.cpp
    LIBS Tellwick::UiAlert
    ENV "TZ=UTC")
tellwick_add_test(tst_symbols
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_symbols.cpp
    LIBS Tellwick::UiCommon)
