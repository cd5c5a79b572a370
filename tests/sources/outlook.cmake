# The Outlook source: the Graph provider against a loopback HTTP server, the sign-in
# service against GNOME Keyring on a private session bus and without any keyring.
tellwick_add_test(tellwick_outlook_provider_test
    SOURCES OutlookCalendarProviderTest.cpp LoopbackHttpServer.h
    LIBS Tellwick::OutlookSource)

set(_keyring_session ${PROJECT_SOURCE_DIR}/tests/platform/keyring-session.sh)
tellwick_add_test(tellwick_outlook_auth_test
    SOURCES OutlookAuthServiceTest.cpp
    LIBS Tellwick::OutlookSource
    WRAPPER ${_keyring_session})
tellwick_add_test(tellwick_outlook_auth_no_keyring_test
    SOURCES OutlookAuthServiceNoKeyringTest.cpp
    LIBS Tellwick::OutlookSource
    WRAPPER ${_keyring_session} --no-keyring)

# The browser sign-in, refresh and sign-out against loopback identity and Graph servers.
tellwick_add_test(tellwick_outlook_signin_test
    SOURCES OutlookSignInTest.cpp LoopbackHttpServer.h
    LIBS Tellwick::OutlookSource Tellwick::Keychain Tellwick::PlatformCore
    WRAPPER ${_keyring_session})
