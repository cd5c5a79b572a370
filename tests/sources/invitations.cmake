# The join link an invitation declares and the user's answer to it, from a calendar
# folder and from the real Evolution Data Server on a private bus.
tellwick_add_test(tst_invitations
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_invitations.cpp
    LIBS Tellwick::EventKitSource PkgConfig::TEST_LIBECAL)
target_include_directories(tst_invitations PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME tst_invitations_eds
    COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/with-eds.sh $<TARGET_FILE:tst_invitations>)
set_tests_properties(tst_invitations_eds PROPERTIES
    ENVIRONMENT "INVITATIONS_STORE=eds;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/lsan-eds.supp;ASAN_OPTIONS=fast_unwind_on_malloc=0"
    TIMEOUT 300)
