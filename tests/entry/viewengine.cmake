# The views' engine as the program runs it: released with the type registrations, made again.
tellwick_add_test(tst_viewengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_viewengine.cpp
    LIBS Tellwick::Entry Qt6::Test)
