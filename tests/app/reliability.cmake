# Faults the application must live through: suspend and clock changes on the system clock.
tellwick_add_test(tst_clockchanges
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clockchanges.cpp
    LIBS Tellwick::App Tellwick::UiAlert)

# Time zones and daylight saving, once per local zone: two with opposite DST rules and
# one without DST and with a half-hour offset.
tellwick_add_test(tst_timezones
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_timezones.cpp ${CMAKE_CURRENT_LIST_DIR}/ReliabilityFixture.h
    LIBS Tellwick::App Tellwick::UiAlert
    ENV TZ=Europe/Berlin)
foreach(zone America/New_York Asia/Kolkata)
    string(REPLACE "/" "_" suffix "${zone}")
    add_test(NAME tst_timezones_${suffix} COMMAND tst_timezones)
    get_test_property(tst_timezones ENVIRONMENT _tz_env)
    list(TRANSFORM _tz_env REPLACE "^TZ=.*" "TZ=${zone}")
    set_tests_properties(tst_timezones_${suffix} PROPERTIES ENVIRONMENT "${_tz_env}" TIMEOUT 300)
endforeach()

# What outside input can make the application do (links, files, network ports).
tellwick_add_test(tst_security
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_security.cpp ${CMAKE_CURRENT_LIST_DIR}/ReliabilityFixture.h
    LIBS Tellwick::App Tellwick::UiAlert)

# Calendar files that break while the application runs.
tellwick_add_test(tst_storefaults
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storefaults.cpp ${CMAKE_CURRENT_LIST_DIR}/ReliabilityFixture.h
    LIBS Tellwick::App Tellwick::UiAlert)
