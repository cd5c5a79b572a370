# The system calendar source over the platform's calendar store.
add_library(tellwick_source_eventkit STATIC
    ${CMAKE_CURRENT_LIST_DIR}/EventKitCalendarProvider.h
    ${CMAKE_CURRENT_LIST_DIR}/EventKitCalendarProvider.cpp)
add_library(Tellwick::EventKitSource ALIAS tellwick_source_eventkit)
target_link_libraries(tellwick_source_eventkit
    PUBLIC Tellwick::Model Tellwick::EventStore Qt6::Core Qt6::Concurrent QCoro6::Core)
