# The settings that act on the running application, end to end over iCalendar files.
tellwick_add_test(tst_settingseffect
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingseffect.cpp
            ${CMAKE_CURRENT_LIST_DIR}/SettingsEffectFixture.h
    LIBS tellwick_entry
    ENV TZ=UTC)
