tellwick_add_test(tst_linkdetection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linkdetection.cpp
    LIBS Tellwick::Model)
# A local zone with a DST change inside the tested window.
tellwick_add_test(tst_calendarmodel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calendarmodel.cpp
    LIBS Tellwick::Model
    ENV TZ=Europe/Berlin)
tellwick_add_test(tst_linkcandidates
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linkcandidates.cpp
    LIBS Tellwick::Model)
