# Every view over the real application state, each of its buttons clicked once; any QML
# or JavaScript warning fails it.
tellwick_add_test(tst_views
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_views.cpp ${CMAKE_CURRENT_LIST_DIR}/AppFixture.h
            ${PROJECT_SOURCE_DIR}/tests/ui/QmlWarnings.h
    LIBS Tellwick::MenuBar Tellwick::UiSettings Qt6::QuickTest
    ENV TZ=UTC)
