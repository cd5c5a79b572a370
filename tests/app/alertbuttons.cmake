# Every button of the real alert view over the real application state, with no QML warning.
tellwick_add_test(tst_alertbuttons
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alertbuttons.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
    LIBS Tellwick::App Tellwick::UiAlert
    ENV TZ=UTC)
