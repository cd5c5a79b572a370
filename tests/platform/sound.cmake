# The shipped sounds played on a private audio server, and where there is no output.
tellwick_add_test(tst_soundplayer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soundplayer.cpp
    LIBS Tellwick::Platform Qt6::Multimedia
    WRAPPER ${CMAKE_CURRENT_LIST_DIR}/with-pulse.sh)
set_tests_properties(tst_soundplayer PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME tst_soundplayer_nooutput COMMAND $<TARGET_FILE:tst_soundplayer>)
get_test_property(tst_soundplayer ENVIRONMENT _sound_env)
set_tests_properties(tst_soundplayer_nooutput PROPERTIES
    ENVIRONMENT "${_sound_env};TELLWICK_AUDIO=none"
    TIMEOUT 300)
