# A poll asked for while the start-up poll is out, over the real calendar service on a
# private bus.
pkg_check_modules(POLLRACE_LIBECAL REQUIRED IMPORTED_TARGET libecal-2.0)
tellwick_add_test(tst_pollrace
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pollrace.cpp ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
    LIBS Tellwick::App Tellwick::UiAlert PkgConfig::POLLRACE_LIBECAL
    ENV TZ=UTC
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/lsan-eds.supp
        ASAN_OPTIONS=fast_unwind_on_malloc=0
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh)
