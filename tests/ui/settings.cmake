# The Settings window over a real application state, settings file and iCalendar store;
# its controller's tables; the shipped sounds.
tellwick_add_test(tst_settingsview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings/tst_settingsview.cpp
    LIBS Tellwick::UiSettings Qt6::Quick Qt6::QuickTest
    ENV LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/settings/lsan-qt-pixmap-cache.supp)
tellwick_add_test(tst_settingscontroller
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings/tst_settingscontroller.cpp
    LIBS Tellwick::UiSettings)
tellwick_add_test(tst_namedsounds
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings/tst_namedsounds.cpp
    LIBS Tellwick::Platform)
