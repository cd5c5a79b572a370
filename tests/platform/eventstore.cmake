# Local times of the fixtures are Berlin times.
tellwick_add_test(IcsFolderStoreTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/IcsFolderStoreTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
    LIBS Tellwick::EventStore
    ENV TZ=Europe/Berlin)
# Bad calendar input beside a good meeting: bounded time and memory.
tellwick_add_test(BoundedStoreTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BoundedStoreTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
    LIBS Tellwick::EventStore)
