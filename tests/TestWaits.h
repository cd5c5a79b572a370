#pragma once
// Included ahead of every test source (see cmake/TellwickTest.cmake).
// Waiting for asynchronous work is not timing it: on a loaded machine a start-up or a
// calendar fetch can take much longer than Qt Test's five-second default, so a wait
// counts as failed only after two minutes. Tests that need a bound on time use the
// manual clock instead.
#include <QtTest/qtestcase.h>

inline constexpr int kTestWaitMs = 120000;

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kTestWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kTestWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kTestWaitMs)
