# Reading Graph's answers: plain data, no network or coroutines, so the fuzzer builds it alone.
add_library(tellwick_graph_records STATIC
    GraphRecords.h GraphRecords.cpp
    OutlookDateTime.h OutlookDateTime.cpp)
add_library(Tellwick::GraphRecords ALIAS tellwick_graph_records)
target_include_directories(tellwick_graph_records PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tellwick_graph_records
    PUBLIC Tellwick::PlatformCore Qt6::Core
    PRIVATE Tellwick::WindowsZones)

# The Outlook source: Graph calendar view over HTTP and the browser sign-in.
add_library(tellwick_source_outlook STATIC
    AuthError.h AuthError.cpp
    OutlookCalendarProvider.h OutlookCalendarProvider.cpp
    OAuthRedirectListener.h OAuthRedirectListener.cpp
    OutlookAuthService.h OutlookAuthService.cpp)
add_library(Tellwick::OutlookSource ALIAS tellwick_source_outlook)
target_include_directories(tellwick_source_outlook PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tellwick_source_outlook
    PUBLIC Tellwick::GraphRecords Tellwick::Model Qt6::Network QCoro6::Network Qt6::Gui
    PRIVATE Tellwick::Keychain Tellwick::WindowsZones Qt6::Concurrent)
