# A sign-in token that servers echo back never reaches standard output or an error text.
tellwick_add_test(tst_secretsinerrors
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_secretsinerrors.cpp ${CMAKE_CURRENT_LIST_DIR}/LoopbackHttpServer.h
    LIBS Tellwick::OutlookSource Tellwick::Monitor Tellwick::Preferences Tellwick::Platform)

# The calendar service stopped and started again while the application runs.
pkg_check_modules(EDS_FAULT_LIBECAL REQUIRED IMPORTED_TARGET libecal-2.0)
tellwick_add_test(tst_edsfaults
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_edsfaults.cpp
    LIBS Tellwick::EventKitSource Tellwick::Monitor Tellwick::Preferences Tellwick::Platform
         PkgConfig::EDS_FAULT_LIBECAL
    ENV LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/lsan-eds.supp
        ASAN_OPTIONS=fast_unwind_on_malloc=0
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh)
target_include_directories(tst_edsfaults PRIVATE ${PROJECT_SOURCE_DIR}/tests)
