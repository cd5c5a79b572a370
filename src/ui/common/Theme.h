#pragma once

#include "preferences/SnoozeStyle.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace tellwick {

// Every colour the views use, and the alert's text sizes: the panel, the alert and the
// Settings window read them here (views as the Theme singleton, view logic through the
// static functions), and nowhere else holds a colour of its own.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The alert's tints, made for its dark background.
    Q_PROPERTY(QColor systemBlue READ systemBlue CONSTANT)
    Q_PROPERTY(QColor systemOrange READ systemOrange CONSTANT)
    Q_PROPERTY(QColor systemYellow READ systemYellow CONSTANT)
    Q_PROPERTY(QColor textShadow READ textShadow CONSTANT)

    // The panel's tints, readable on light and dark panels alike.
    Q_PROPERTY(QColor tintRed READ tintRed CONSTANT)
    Q_PROPERTY(QColor tintOrange READ tintOrange CONSTANT)
    Q_PROPERTY(QColor tintGreen READ tintGreen CONSTANT)
    Q_PROPERTY(QColor tintGray READ tintGray CONSTANT)
    Q_PROPERTY(QColor tintBlue READ tintBlue CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)

    // The Settings window's.
    Q_PROPERTY(QColor statusGreen READ statusGreen CONSTANT)
    Q_PROPERTY(QColor statusRed READ statusRed CONSTANT)
    Q_PROPERTY(QColor statusOrange READ statusOrange CONSTANT)
    Q_PROPERTY(QColor link READ link CONSTANT)
    Q_PROPERTY(QColor linkPressed READ linkPressed CONSTANT)
    Q_PROPERTY(QColor swatchBorder READ swatchBorder CONSTANT)

    // No colour at all: an unfilled background, an untinted icon.
    Q_PROPERTY(QColor transparent READ transparent CONSTANT)

    // Between the desktop's text sizes and a phone's: the alert is read across a room.
    Q_PROPERTY(int title2Size READ title2Size CONSTANT)
    Q_PROPERTY(int title3Size READ title3Size CONSTANT)
    Q_PROPERTY(int headlineSize READ headlineSize CONSTANT)
    Q_PROPERTY(int subheadlineSize READ subheadlineSize CONSTANT)
    Q_PROPERTY(int defaultSpacing READ defaultSpacing CONSTANT)

public:
    using QObject::QObject;

    static QColor systemBlue();
    static QColor systemOrange();
    static QColor systemYellow();
    static QColor textShadow();

    static QColor tintRed();
    static QColor tintOrange();
    static QColor tintGreen();
    static QColor tintGray();
    static QColor tintBlue();
    // Secondary text: the text colour half-way to the window colour, so it follows a
    // light or dark palette.
    static QColor secondaryText();

    static QColor statusGreen();
    static QColor statusRed();
    static QColor statusOrange();
    static QColor link();
    static QColor linkPressed();
    static QColor swatchBorder();

    static QColor transparent();

    static int title2Size() { return 20; }
    static int title3Size() { return 18; }
    static int headlineSize() { return 15; }
    static int subheadlineSize() { return 14; }
    static int defaultSpacing() { return 8; }

    // White at `opacity`: the alert's text, symbols and veils.
    Q_INVOKABLE static QColor white(double opacity);
    Q_INVOKABLE static QColor withAlpha(const QColor& color, double alpha);
    // A pressed menu command: the accent colour at 20 %.
    Q_INVOKABLE static QColor pressedFill(const QColor& highlight);
    // A Settings form section over the window colour: its fill, its border, and the
    // hairline between two rows.
    Q_INVOKABLE static QColor sectionFill(const QColor& window);
    Q_INVOKABLE static QColor sectionBorder(const QColor& window);
    Q_INVOKABLE static QColor divider(const QColor& window);

    // The two stops of an alert colour scheme's background gradient, first stop first.
    static std::pair<QColor, QColor> alertGradient(AlertColorScheme scheme);
    // The same gradient brightened for a small swatch: the alert's stops are near black,
    // and at swatch size only their hue tells one scheme from another.
    static std::pair<QColor, QColor> swatchGradient(AlertColorScheme scheme);

    // Calm colours for a calendar that has none of its own.
    static const QList<QColor>& calendarPalette();
    // The palette's colour for a calendar's name: the same name, the same colour, in every
    // run and on every machine.
    static QColor calendarPaletteColor(const QString& name);
};

} // namespace tellwick
