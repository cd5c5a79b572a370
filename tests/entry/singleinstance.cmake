tellwick_add_test(tst_singleinstance
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_singleinstance.cpp
    LIBS Tellwick::Entry)

# The single-instance channel: same user only, malformed messages ignored.
tellwick_add_test(tst_instancechannel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_instancechannel.cpp
    LIBS Tellwick::Entry)
