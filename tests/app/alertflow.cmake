# The alert's course over the real application state: meetings due at once, meetings
# changed while alerted, the alert's settings, the keyboard.
tellwick_add_test(tst_alertflow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alertflow.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
    LIBS tellwick_entry Qt6::QuickTest
    ENV TZ=UTC)
