# The tray panel: its computed texts and colours, and the view over the real state.
tellwick_add_test(tst_menubarlogic
    SOURCES menubar/tst_menubarlogic.cpp
    LIBS Tellwick::MenuBar)
tellwick_add_test(tst_menubarview
    SOURCES menubar/tst_menubarview.cpp ${PROJECT_SOURCE_DIR}/tests/app/AppFixture.h
            QmlWarnings.h
    LIBS Tellwick::MenuBar Tellwick::UiAlert Qt6::Quick Qt6::QuickControls2 Qt6::QuickTest)
