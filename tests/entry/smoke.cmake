# The installed binary on a private X desktop with a tray host.
add_test(NAME smoke_tray
    COMMAND ${PROJECT_SOURCE_DIR}/tests/monitor/alert/with-x-desktop.sh
            ${PROJECT_SOURCE_DIR}/tests/platform/with-pulse.sh
            ${CMAKE_CURRENT_LIST_DIR}/smoke-tray.sh ${PROJECT_BINARY_DIR})
set_tests_properties(smoke_tray PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS x11 RESOURCE_LOCK x-desktops)
