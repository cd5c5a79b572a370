tellwick_add_test(EventKitCalendarProviderTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventKitCalendarProviderTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ScriptedEventStore.h
    LIBS Tellwick::EventKitSource)
target_include_directories(EventKitCalendarProviderTest PRIVATE ${PROJECT_SOURCE_DIR}/tests)
