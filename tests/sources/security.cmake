# A sign-in token that servers echo back never reaches standard output or an error text.
tellwick_add_test(tst_secretsinerrors
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_secretsinerrors.cpp ${CMAKE_CURRENT_LIST_DIR}/LoopbackHttpServer.h
    LIBS Tellwick::OutlookSource Tellwick::Monitor Tellwick::Preferences Tellwick::Platform)
