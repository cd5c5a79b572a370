tellwick_add_test(EventKitCalendarProviderTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventKitCalendarProviderTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ScriptedEventStore.h
    LIBS Tellwick::EventKitSource)
target_include_directories(EventKitCalendarProviderTest PRIVATE ${PROJECT_SOURCE_DIR}/tests)

# Against the real calendar service on a private bus, and without it.
set(_with_eds ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh)
pkg_check_modules(TEST_LIBECAL REQUIRED IMPORTED_TARGET libecal-2.0)
tellwick_add_test(EventKitEdsTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventKitEdsTest.cpp
    LIBS Tellwick::EventKitSource PkgConfig::TEST_LIBECAL
    ENV TZ=Europe/Berlin
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/lsan-eds.supp
        ASAN_OPTIONS=fast_unwind_on_malloc=0
    WRAPPER ${_with_eds})
target_include_directories(EventKitEdsTest PRIVATE ${PROJECT_SOURCE_DIR}/tests)

tellwick_add_test(EventKitNoEdsTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventKitNoEdsTest.cpp
    LIBS Tellwick::EventKitSource
    WRAPPER ${_with_eds} --no-eds)
target_include_directories(EventKitNoEdsTest PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME EventKitNoBusTest COMMAND ${_with_eds} --no-bus $<TARGET_FILE:EventKitNoEdsTest>)
set_tests_properties(EventKitNoBusTest PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
