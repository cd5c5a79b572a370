# The platform core (clock, settings file, resident pages) and the desktop shell's login
# item and activation policy.
tellwick_add_test(tst_manualclock
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_manualclock.cpp
    LIBS Tellwick::PlatformCore)
tellwick_add_test(tst_systemclock
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_systemclock.cpp
    LIBS Tellwick::PlatformCore)
tellwick_add_test(tst_residentpages
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_residentpages.cpp
    LIBS Tellwick::PlatformCore)
tellwick_add_test(tst_userdefaults
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_userdefaults.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
    LIBS Tellwick::PlatformCore)

# GLib reads the autostart entry back the way desktops do.
pkg_check_modules(CORE_TEST_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
tellwick_add_test(tst_desktopshell
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopshell.cpp
    LIBS Tellwick::Platform PkgConfig::CORE_TEST_GLIB)
# The log handler, also as the program's main() installs it in a process of its own.
tellwick_add_test(tst_logging
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logging.cpp ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h
    LIBS Tellwick::PlatformCore)
