#pragma once

#include "model/CalendarEvent.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

class QQmlEngine;
class QJSEngine;

namespace tellwick {

// The symbol names the views use ("bell.fill", "calendar", ...) and how each is drawn:
// the desktop icon theme's name first (may be empty), then our own SVG,
// :/tellwick/symbols/<symbol>.svg. Adding a symbol: one row in Symbols.cpp plus its SVG.
struct SymbolEntry {
    const char* symbol;
    const char* themeName;
};

class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static constexpr const char* providerId = "symbol";

    static const QList<SymbolEntry>& table();
    static bool isKnown(const QString& symbol);
    // Whether our own drawing exists for the symbol (every row must have one).
    static bool hasFallback(const QString& symbol);

    // The symbol as a mask tinted with `color`, or a vertical gradient from `color`
    // (top) to `bottomColor` when that is valid. Null image for an unknown symbol.
    static QImage render(const QString& symbol, QSize size, const QColor& color,
                         const QColor& bottomColor = {});

    // The symbol of a meeting service, in the alert's detail row and the panel's rows.
    static QString forMeetingService(MeetingType type);

    // image://symbol/<name>?c=AARRGGBB[&c2=AARRGGBB]
    Q_INVOKABLE static QUrl url(const QString& symbol, const QColor& color,
                                const QColor& bottomColor = {});
};

// The one image provider every view reads symbols through.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace tellwick
