# The Calendars tab's groups over the real calendar service on a private bus and the
# calendar folder.
tellwick_add_test(tst_calendargroups
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendargroups.cpp ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
    LIBS Tellwick::UiSettings Qt6::QuickTest
    ENV TZ=UTC
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh)
