# The settings that act on the running application, end to end over iCalendar files.
tellwick_add_test(tst_settingseffect
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingseffect.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
    LIBS Tellwick::App Tellwick::UiAlert
    ENV TZ=UTC)

# The Outlook source over GNOME Keyring on a private bus and a loopback Graph server.
tellwick_add_test(tst_outlooksource
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outlooksource.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
            ${PROJECT_SOURCE_DIR}/tests/sources/LoopbackHttpServer.h
    LIBS Tellwick::App Tellwick::UiSettings
    ENV TZ=UTC
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/keyring-session.sh)
