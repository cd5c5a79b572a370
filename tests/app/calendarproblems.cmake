# What the store cannot read, shown in the real Calendars tab and panel over the real
# application state; on a private bus without services, so Evolution Data Server is absent.
tellwick_add_test(tst_calendarproblems
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendarproblems.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h ${PROJECT_SOURCE_DIR}/tests/ui/QmlWarnings.h
    LIBS Tellwick::MenuBar Tellwick::UiSettings Qt6::QuickTest
    ENV TZ=UTC
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh --no-eds)
