# The keychain against GNOME Keyring on a private session bus, and without any
# Secret Service.
set(_keyring_session ${CMAKE_CURRENT_SOURCE_DIR}/keyring-session.sh)

tellwick_add_test(tellwick_keychain_test
    SOURCES KeychainTest.cpp
    LIBS Tellwick::Keychain
    WRAPPER ${_keyring_session})

pkg_check_modules(KEYCHAIN_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
tellwick_add_test(tellwick_keychain_unavailable_test
    SOURCES KeychainUnavailableTest.cpp
    LIBS Tellwick::Keychain PkgConfig::KEYCHAIN_TEST_GIO
    WRAPPER ${_keyring_session} --no-keyring)
