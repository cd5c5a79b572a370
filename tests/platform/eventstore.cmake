# Local times of the fixtures are Berlin times.
tellwick_add_test(IcsFolderStoreTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/IcsFolderStoreTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
    LIBS Tellwick::EventStore
    ENV TZ=Europe/Berlin)
