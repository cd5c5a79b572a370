/*
 * Routes the program's own messages to standard output and the rest to the handler that was
 * installed before. installLogHandler puts handleMessage in Qt's chain and keeps the earlier
 * handler in nextHandler; handleMessage then picks the route by category prefix for each message,
 * passing its own lines through escapeControls. wallClockMs stands apart and only reads the clock.
 */
#include "Logging.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tellwick {

Q_LOGGING_CATEGORY(lcStore, "tellwick.store")
Q_LOGGING_CATEGORY(lcMonitor, "tellwick.monitor")
Q_LOGGING_CATEGORY(lcAlert, "tellwick.alert")
Q_LOGGING_CATEGORY(lcAlertTiming, "tellwick.alert.timing", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPreferences, "tellwick.preferences")
Q_LOGGING_CATEGORY(lcSources, "tellwick.sources")
Q_LOGGING_CATEGORY(lcApp, "tellwick.app")
Q_LOGGING_CATEGORY(lcSettings, "tellwick.settings")
Q_LOGGING_CATEGORY(lcPlatform, "tellwick.platform")

namespace {

// The closing dot keeps a category such as "tellwickx" out. The comparison leaves out the array's
// final NUL, which no longer name like "tellwick.store" could match.
constexpr char kOwnPrefix[] = "tellwick.";

// Messages may come from any thread (the calendar store reads on the thread pool).
std::atomic<QtMessageHandler> nextHandler{nullptr};

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category &&
        std::strncmp(context.category, kOwnPrefix, sizeof kOwnPrefix - 1) == 0) {
        // One write per line: lines from two threads never interleave.
        const QByteArray line = escapeControls(message).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        return;
    }
    if (const QtMessageHandler next = nextHandler.load())
        next(type, context, message);
}

} // namespace

// Seconds and nanoseconds are both brought to milliseconds: 5 s and 250000000 ns give 5250.0.
double wallClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

QString escapeControls(const QString& text)
{
    const auto isControl = [](char16_t c) {
        // C0, DEL, C1 (a terminal takes 0x9b for ESC [), and the Unicode line breaks.
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };
    // Text without control characters, the usual case, is returned as it is, with no new string
    // built.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u)) {
            out += c;
            continue;
        }
        switch (u) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += u > 0xff ? QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'))
                            : QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QtMessageHandler installLogHandler()
{
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // On a second call Qt hands back handleMessage itself; storing that would make it call itself
    // without end for a foreign message.
    if (previous != handleMessage)
        nextHandler.store(previous);
    return previous;
}

} // namespace tellwick
