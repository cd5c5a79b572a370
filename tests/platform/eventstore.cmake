# Local times of the fixtures are Berlin times.
tellwick_add_test(IcsFolderStoreTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/IcsFolderStoreTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
    LIBS Tellwick::EventStore
    ENV TZ=Europe/Berlin)
# Bad calendar input beside a good meeting: bounded time and memory.
tellwick_add_test(BoundedStoreTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BoundedStoreTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
    LIBS Tellwick::EventStore)

# The calendar service's backend kept live by views, over the real service on a private bus.
pkg_check_modules(LIVE_TEST_LIBECAL REQUIRED IMPORTED_TARGET libecal-2.0)
tellwick_add_test(EdsLiveTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EdsLiveTest.cpp
    LIBS Tellwick::EventStore PkgConfig::LIVE_TEST_LIBECAL
    ENV TZ=Europe/Berlin
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/lsan-eds.supp
        ASAN_OPTIONS=fast_unwind_on_malloc=0
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh)
