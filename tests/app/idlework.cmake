# What runs while nothing is on screen, and the alert built ahead of its instant.
tellwick_add_test(tst_idlework
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_idlework.cpp ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
    LIBS Tellwick::Entry Tellwick::MenuBar Tellwick::UiAlert Qt6::QuickTest
    ENV TZ=UTC)
