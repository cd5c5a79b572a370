# Declined and tentative meetings over the real application: the panel, the alerts and
# the addresses typed into the Settings window.
tellwick_add_test(tst_invitationviews
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_invitationviews.cpp ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
            ${PROJECT_SOURCE_DIR}/tests/ui/QmlWarnings.h
    LIBS Tellwick::MenuBar Tellwick::UiSettings Qt6::QuickTest
    ENV TZ=UTC)
