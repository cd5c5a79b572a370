# The tray panel: its computed texts and colours, and the view over a test state.
tellwick_add_test(tst_menubarlogic
    SOURCES menubar/tst_menubarlogic.cpp
    LIBS Tellwick::MenuBar)
tellwick_add_test(tst_menubarview
    SOURCES menubar/tst_menubarview.cpp menubar/TestAppState.h
    LIBS Tellwick::MenuBar Qt6::Quick Qt6::QuickControls2 Qt6::QuickTest)
