# Signing in to Outlook from the Settings window, over loopback identity and Graph
# servers and GNOME Keyring on a private bus.
tellwick_add_test(tst_outlooksignin
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outlooksignin.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
            ${PROJECT_SOURCE_DIR}/tests/sources/LoopbackHttpServer.h
    LIBS Tellwick::App Tellwick::UiSettings Tellwick::MenuBar Tellwick::Keychain Qt6::QuickTest
    ENV TZ=UTC
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/keyring-session.sh)
