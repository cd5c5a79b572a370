# The Outlook source: Graph calendar view over HTTP and the browser sign-in.
add_library(tellwick_source_outlook STATIC
    AuthError.h AuthError.cpp
    GraphRecords.h GraphRecords.cpp
    OutlookDateTime.h OutlookDateTime.cpp
    OutlookCalendarProvider.h OutlookCalendarProvider.cpp
    OAuthRedirectListener.h OAuthRedirectListener.cpp
    OutlookAuthService.h OutlookAuthService.cpp)
add_library(Tellwick::OutlookSource ALIAS tellwick_source_outlook)
target_include_directories(tellwick_source_outlook PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tellwick_source_outlook
    PUBLIC Tellwick::Model Qt6::Network QCoro6::Network Qt6::Gui
    PRIVATE Tellwick::Keychain Tellwick::WindowsZones Qt6::Concurrent)
