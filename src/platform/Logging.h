#pragma once

// The program's diagnostic lines, one logging category per subsystem. A line is the
// message text alone, on standard output, once installLogHandler() has run;
// QT_LOGGING_RULES silences a subsystem (for example "tellwick.store.info=false").
#include <QLoggingCategory>

namespace tellwick {

Q_DECLARE_LOGGING_CATEGORY(lcStore)       // tellwick.store: the calendar store, its backends
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)     // tellwick.monitor: polling the sources
Q_DECLARE_LOGGING_CATEGORY(lcAlert)       // tellwick.alert: showing the alert
Q_DECLARE_LOGGING_CATEGORY(lcPreferences) // tellwick.preferences: what the settings act on
Q_DECLARE_LOGGING_CATEGORY(lcSources)     // tellwick.sources: the calendar sources
Q_DECLARE_LOGGING_CATEGORY(lcApp)         // tellwick.app: the tray, its windows, one instance
Q_DECLARE_LOGGING_CATEGORY(lcSettings)    // tellwick.settings: the Settings window
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)    // tellwick.platform: the settings file

// tellwick.alert.timing: each step from an alert's instant to its first frame on screen,
// at debug level, off unless turned on (QT_LOGGING_RULES="tellwick.alert.timing.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcAlertTiming)

// The wall clock in milliseconds, to the microsecond: the instants tellwick.alert.timing gives.
double wallClockMs();

// `text` with its control characters written out (a newline as \n, ESC as \x1b):
// a file name or a calendar's text can then neither split a line nor drive a terminal.
QString escapeControls(const QString& text);

// Writes each message of the categories above to standard output as one line, flushed
// at once, without level or category, its control characters escaped. Every other
// message (Qt's own, QML's) goes on to the handler installed before, which for Qt's
// default one is standard error. Returns that handler, for restoring it; installing
// twice keeps one link to it.
QtMessageHandler installLogHandler();

} // namespace tellwick
