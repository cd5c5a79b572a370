# The alert view under its settings (Join, notes) and the notes' plain-text form.
tellwick_add_test(tst_alertsettings
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertsettings.cpp
    LIBS Tellwick::UiAlert
    ENV "TZ=UTC")
