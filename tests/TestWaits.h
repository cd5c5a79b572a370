#pragma once
// Included ahead of every test source (see cmake/TellwickTest.cmake).
// Waits keep Qt Test's defaults, except a wait for a service that a test starts beside
// it (the calendar service, the keyring, the sound server, the X server): on a loaded
// machine those take far longer than five seconds to start or to answer, so such a wait
// fails only after two minutes. A bound for a failure, not a figure for speed: tests that
// need a bound on time use the manual clock.
inline constexpr int kSlowServiceWaitMs = 120000;
