# Special, oversized and looping files beside a good calendar, and names that hold
# control characters.
tellwick_add_test(tst_hostilefiles
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostilefiles.cpp ${CMAKE_CURRENT_LIST_DIR}/ReliabilityFixture.h
            ${PROJECT_SOURCE_DIR}/tests/platform/PipeRelease.h
    LIBS Tellwick::App Tellwick::UiAlert)
