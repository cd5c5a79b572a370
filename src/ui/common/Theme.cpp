/*
 * Supplies colours as plain static functions: fixed constants, a few derived from a palette or a
 * colour passed in, and two families of gradients. No function changes shared state; the only
 * things read from outside are the application palette and a calendar palette built once. The
 * derived functions build on each other: swatchGradient starts from alertGradient, pressedFill
 * from withAlpha, and calendarPaletteColor picks from calendarPalette.
 */
#include "Theme.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace tellwick {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

QColor Theme::systemBlue()
{
    return QColor(0x0a, 0x84, 0xff);
}
QColor Theme::systemOrange()
{
    return QColor(0xff, 0x9f, 0x0a);
}
QColor Theme::systemYellow()
{
    return QColor(0xff, 0xd6, 0x0a);
}
QColor Theme::textShadow()
{
    return QColor::fromRgbF(0, 0, 0, 0.33f);
}

QColor Theme::tintRed()
{
    return QColor(0xff, 0x3b, 0x30);
}
QColor Theme::tintOrange()
{
    return QColor(0xff, 0x95, 0x00);
}
QColor Theme::tintGreen()
{
    return QColor(0x34, 0xc7, 0x59);
}
QColor Theme::tintGray()
{
    return QColor(0x8e, 0x8e, 0x93);
}
QColor Theme::tintBlue()
{
    return QColor(0x00, 0x7a, 0xff);
}

QColor Theme::secondaryText()
{
    // The palette is read on each call. Black text on a white window gives (0 + 255) / 2 = 127 per
    // channel, a mid grey; the result is opaque whatever alpha the palette colours had.
    const QPalette p = QGuiApplication::palette();
    const QColor text = p.color(QPalette::WindowText);
    const QColor window = p.color(QPalette::Window);
    return QColor((text.red() + window.red()) / 2, (text.green() + window.green()) / 2,
                  (text.blue() + window.blue()) / 2);
}

QColor Theme::statusGreen()
{
    return QColor(0x28, 0xa7, 0x45);
}
QColor Theme::statusRed()
{
    return QColor(0xe0, 0x1b, 0x24);
}
QColor Theme::statusOrange()
{
    return QColor(0xf0, 0x8a, 0x00);
}
QColor Theme::link()
{
    return QColor(0x1a, 0x73, 0xe8);
}
QColor Theme::linkPressed()
{
    return link().darker(130);
}
QColor Theme::swatchBorder()
{
    return QColor::fromRgbF(0, 0, 0, 0.15f);
}

QColor Theme::transparent()
{
    return QColor(Qt::transparent);
}

QColor Theme::white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor Theme::withAlpha(const QColor& color, double alpha)
{
    // Replaces the alpha instead of scaling it: a half-transparent colour passed with 0.2 comes
    // back at 0.2, not 0.1.
    QColor c = color;
    c.setAlphaF(float(alpha));
    return c;
}

QColor Theme::pressedFill(const QColor& highlight)
{
    return withAlpha(highlight, 0.2);
}

QColor Theme::sectionFill(const QColor& window)
{
    return window.lighter(104);
}

QColor Theme::sectionBorder(const QColor& window)
{
    // Darker than divider for the same window, so the outline stands out more than the lines
    // inside it: a value of 240 drops to about 210 here and to about 218 there.
    return window.darker(114);
}

QColor Theme::divider(const QColor& window)
{
    return window.darker(110);
}

std::pair<QColor, QColor> Theme::alertGradient(AlertColorScheme scheme)
{
    switch (scheme) {
    case AlertColorScheme::purple:
        return {rgb(0.10, 0.10, 0.20), rgb(0.15, 0.10, 0.25)};
    case AlertColorScheme::dark:
        return {rgb(0.05, 0.05, 0.08), rgb(0.10, 0.10, 0.12)};
    case AlertColorScheme::blue:
        return {rgb(0.05, 0.10, 0.20), rgb(0.10, 0.15, 0.30)};
    case AlertColorScheme::red:
        return {rgb(0.20, 0.05, 0.08), rgb(0.25, 0.08, 0.10)};
    case AlertColorScheme::green:
        return {rgb(0.05, 0.15, 0.10), rgb(0.08, 0.20, 0.12)};
    case AlertColorScheme::orange:
        return {rgb(0.20, 0.10, 0.05), rgb(0.25, 0.12, 0.05)};
    }
    // Reached only by a value outside the enumerators; it gets the purple scheme's stops.
    return {rgb(0.10, 0.10, 0.20), rgb(0.15, 0.10, 0.25)};
}

std::pair<QColor, QColor> Theme::swatchGradient(AlertColorScheme scheme)
{
    // Hue and saturation kept, the value raised until the colour reads at 16 pixels.
    const auto brighten = [](const QColor& c) {
        // The dark scheme's first stop has value 0.08, and 0.08 × 3.2 = 0.256 is lifted to 0.35;
        // purple's 0.20 becomes 0.64. The cap at 1 keeps fromHsvF within its range.
        const float value = std::min(1.0f, std::max(0.35f, c.valueF() * 3.2f));
        return QColor::fromHsvF(c.hsvHueF(), c.hsvSaturationF(), value);
    };
    const auto [start, end] = alertGradient(scheme);
    return {brighten(start), brighten(end)};
}

const QList<QColor>& Theme::calendarPalette()
{
    static const QList<QColor> palette{
        QColor(0x5b, 0x8a, 0x9e), // slate teal
        QColor(0x7a, 0x9e, 0x7e), // sage
        QColor(0xb5, 0x83, 0x8d), // dusty rose
        QColor(0x8e, 0x7c, 0xc3), // lavender
        QColor(0xc9, 0x9a, 0x5b), // sand
        QColor(0x6d, 0x82, 0x99), // blue grey
        QColor(0xb0, 0x7a, 0x5a), // clay
        QColor(0x5e, 0x9c, 0x8f), // sea green
    };
    return palette;
}

QColor Theme::calendarPaletteColor(const QString& name)
{
    // FNV-1a over the UTF-8 name: qHash is seeded per process, this is not.
    quint32 hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash between platforms.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    const QList<QColor>& palette = calendarPalette();
    // The index depends on the palette's size and order, so adding or moving an entry recolours
    // existing calendars. With 8 entries the name "a" lands on index 4, sand.
    return palette.at(int(hash % quint32(palette.size())));
}

} // namespace tellwick
