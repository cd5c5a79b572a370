#include "Logging.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tellwick {

Q_LOGGING_CATEGORY(lcStore, "tellwick.store")
Q_LOGGING_CATEGORY(lcMonitor, "tellwick.monitor")
Q_LOGGING_CATEGORY(lcAlert, "tellwick.alert")
Q_LOGGING_CATEGORY(lcPreferences, "tellwick.preferences")
Q_LOGGING_CATEGORY(lcSources, "tellwick.sources")
Q_LOGGING_CATEGORY(lcApp, "tellwick.app")
Q_LOGGING_CATEGORY(lcSettings, "tellwick.settings")
Q_LOGGING_CATEGORY(lcPlatform, "tellwick.platform")

namespace {

constexpr char kOwnPrefix[] = "tellwick.";

// Messages may come from any thread (the calendar store reads on the thread pool).
std::atomic<QtMessageHandler> nextHandler{nullptr};

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category &&
        std::strncmp(context.category, kOwnPrefix, sizeof kOwnPrefix - 1) == 0) {
        // One write per line: lines from two threads never interleave.
        const QByteArray line = message.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        return;
    }
    if (const QtMessageHandler next = nextHandler.load())
        next(type, context, message);
}

} // namespace

QtMessageHandler installLogHandler()
{
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    if (previous != handleMessage)
        nextHandler.store(previous);
    return previous;
}

} // namespace tellwick
