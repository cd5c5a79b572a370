# What the store cannot read, shown in the real Calendars tab and panel over the real
# application state, and told once by a desktop notification; on a private bus without
# services (Evolution Data Server absent), where the test serves the notifications itself.
tellwick_add_test(tst_calendarproblems
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendarproblems.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h ${PROJECT_SOURCE_DIR}/tests/ui/QmlWarnings.h
    LIBS Tellwick::MenuBar Tellwick::UiSettings Qt6::QuickTest Qt6::DBus
    ENV TZ=UTC
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh --no-eds)
