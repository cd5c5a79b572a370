# The settings file under faults (a killed writer, unloadable files, an unwritable folder).
tellwick_add_test(tst_settingsfaults
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsfaults.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
            ${CMAKE_CURRENT_LIST_DIR}/PipeRelease.h
    LIBS Tellwick::PlatformCore)
