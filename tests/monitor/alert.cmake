tellwick_add_test(tst_alertmanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertmanager.cpp
    LIBS Tellwick::Monitor)

# A real window on a private X desktop; skipped only where Xvfb cannot start.
tellwick_add_test(tst_alertwindow_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertwindow_x11.cpp
    LIBS Tellwick::Monitor Tellwick::UiAlert
    WRAPPER ${CMAKE_CURRENT_LIST_DIR}/alert/with-x-desktop.sh)
set_tests_properties(tst_alertwindow_x11 PROPERTIES SKIP_RETURN_CODE 77 LABELS x11 RESOURCE_LOCK x-desktops)

# Two screens: the X screen split into two RandR monitors.
tellwick_add_test(tst_alertscreens_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertscreens_x11.cpp
    LIBS Tellwick::Monitor Tellwick::UiAlert
    WRAPPER ${CMAKE_CURRENT_LIST_DIR}/alert/with-x-desktop.sh --two-screens)
set_tests_properties(tst_alertscreens_x11 PROPERTIES SKIP_RETURN_CODE 77 LABELS x11 RESOURCE_LOCK x-desktops)

# No compositing manager unless the test starts one.
tellwick_add_test(tst_alertsurface_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert/tst_alertsurface_x11.cpp
    LIBS Tellwick::Monitor Tellwick::UiAlert
    WRAPPER ${CMAKE_CURRENT_LIST_DIR}/alert/with-x-desktop.sh --no-compositor)
set_tests_properties(tst_alertsurface_x11 PROPERTIES SKIP_RETURN_CODE 77 LABELS x11 RESOURCE_LOCK x-desktops)
