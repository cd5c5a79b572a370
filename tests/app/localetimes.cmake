# The shown clock times under two session locales: a 24-hour one and a 12-hour one.
set(_locale_env "TZ=UTC;LC_ALL=;LANG=C.UTF-8")
tellwick_add_test(tst_localetimes_de_DE
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localetimes.cpp ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
    LIBS Tellwick::App Tellwick::UiAlert Tellwick::MenuBar
    ENV "${_locale_env};LC_TIME=de_DE.UTF-8")
add_test(NAME tst_localetimes_en_US COMMAND $<TARGET_FILE:tst_localetimes_de_DE>)
get_test_property(tst_localetimes_de_DE ENVIRONMENT _locale_test_env)
list(FILTER _locale_test_env EXCLUDE REGEX "^LC_TIME=")
list(APPEND _locale_test_env "LC_TIME=en_US.UTF-8")
set_tests_properties(tst_localetimes_en_US PROPERTIES ENVIRONMENT "${_locale_test_env}" TIMEOUT 300)
