/*
 * Turns symbol names into tinted images, for C++ callers through Symbols::render and for QML
 * through an image provider. A name is looked up in one table and drawn as a mask from the icon
 * theme or from a bundled SVG, and the mask's coverage is then filled with a colour or a vertical
 * gradient. Symbols::url writes the name and colours into an address which requestImage takes
 * apart again, so the two have to agree on the c and c2 keys and on the colour format.
 */
#include "Symbols.h"

#include <QFile>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace tellwick {

const QList<SymbolEntry>& Symbols::table()
{
    // Theme names only where the freedesktop icon means the same thing; the variants
    // of the video symbols must stay distinguishable, so they are always ours.
    static const QList<SymbolEntry> entries = {
        {"bell.fill", ""},
        {"bell.badge", ""},
        {"calendar", "x-office-calendar-symbolic"},
        {"location.fill", "mark-location-symbolic"},
        {"video.fill", "camera-video-symbolic"},
        {"video.circle.fill", ""},
        {"video.badge.checkmark", ""},
        {"person.3.fill", "system-users-symbolic"},
        {"link", "insert-link-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"calendar.badge.clock", ""},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"checkmark.circle.fill", ""},
        {"gear", "emblem-system-symbolic"},
        {"power", "system-shutdown-symbolic"},
        {"bell", ""},
        {"paintbrush", ""},
        {"info.circle", ""},
        {"circle", ""},
        {"exclamationmark.triangle.fill", ""},
        {"exclamationmark.circle.fill", ""},
        {"questionmark.circle", ""},
        // The meeting services beyond the first four: always ours, one shape each.
        {"arrow.right.circle.fill", ""},
        {"video.bubble.left.fill", ""},
        {"video.square.fill", ""},
        {"door.left.hand.open", ""},
        {"phone.circle.fill", ""},
        {"waveform.circle.fill", ""},
        {"headphones", ""},
        {"bubble.left.and.bubble.right.fill", ""},
        {"person.2.fill", ""},
        {"graduationcap.fill", ""},
    };
    return entries;
}

namespace {

// Matches the whole name, case included. The pointer stays valid because the table is a constant
// static list.
const SymbolEntry* lookup(const QString& symbol)
{
    for (const SymbolEntry& e : Symbols::table())
        if (symbol == QLatin1String(e.symbol))
            return &e;
    return nullptr;
}

QString fallbackPath(const QString& symbol)
{
    return QStringLiteral(":/tellwick/symbols/") + symbol + QStringLiteral(".svg");
}

QImage drawMask(const SymbolEntry& entry, QSize size)
{
    const QString theme = QLatin1String(entry.themeName);
    // A theme icon is used only if the current theme has it and yields a non-null picture;
    // otherwise the bundled SVG is drawn.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) {
        // A theme pixmap can be smaller than the requested size, so later steps take the size from
        // the image itself.
        const QImage image = QIcon::fromTheme(theme).pixmap(size).toImage();
        if (!image.isNull())
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QSvgRenderer renderer(fallbackPath(QLatin1String(entry.symbol)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without a usable SVG the result is a fully transparent image of the requested size, not a
    // null one.
    if (!renderer.isValid())
        return image;
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    return image;
}

QString hexColor(const QColor& c)
{
    // Written as aarrggbb without a hash sign, which would start the fragment in a URL: opaque red
    // is ffff0000.
    return QString::asprintf("%08x", c.rgba());
}

QColor parseColor(const QString& hex)
{
    bool ok = false;
    const uint rgba = hex.toUInt(&ok, 16);
    // The length check rejects shorter numbers: ff0000 would otherwise be read with alpha 0.
    // Callers take an invalid colour to mean that none was given.
    return ok && hex.size() == 8 ? QColor::fromRgba(rgba) : QColor();
}

} // namespace

bool Symbols::isKnown(const QString& symbol)
{
    return lookup(symbol) != nullptr;
}

// Tests the bundled drawing itself, whether or not the current theme offers an icon.
bool Symbols::hasFallback(const QString& symbol)
{
    return isKnown(symbol) && QSvgRenderer(fallbackPath(symbol)).isValid();
}

QImage Symbols::render(const QString& symbol, QSize size, const QColor& color,
                       const QColor& bottomColor)
{
    const SymbolEntry* entry = lookup(symbol);
    if (!entry || size.isEmpty())
        return {};
    QImage image = drawMask(*entry, size);
    // Keep the drawing's coverage, replace its colour.
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    if (bottomColor.isValid()) {
        QLinearGradient gradient(0, 0, 0, image.height());
        gradient.setColorAt(0, color);
        gradient.setColorAt(1, bottomColor);
        p.fillRect(image.rect(), gradient);
    } else {
        p.fillRect(image.rect(), color);
    }
    return image;
}

// The switch has no default case, so a compiler that warns about unhandled enumeration values will
// point at a new service left out here; at run time such a value gets the link symbol.
QString Symbols::forMeetingService(MeetingType type)
{
    switch (type) {
    case MeetingType::zoom:
        return QStringLiteral("video.fill");
    case MeetingType::teams:
        return QStringLiteral("person.3.fill");
    case MeetingType::googleMeet:
        return QStringLiteral("video.circle.fill");
    case MeetingType::webex:
        return QStringLiteral("video.badge.checkmark");
    case MeetingType::goToMeeting:
        return QStringLiteral("arrow.right.circle.fill");
    case MeetingType::blueJeans:
        return QStringLiteral("video.bubble.left.fill");
    case MeetingType::jitsiMeet:
        return QStringLiteral("video.square.fill");
    case MeetingType::whereby:
        return QStringLiteral("door.left.hand.open");
    case MeetingType::ringCentral:
        return QStringLiteral("phone.circle.fill");
    case MeetingType::amazonChime:
        return QStringLiteral("waveform.circle.fill");
    case MeetingType::slackHuddle:
        return QStringLiteral("headphones");
    case MeetingType::skype:
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    case MeetingType::zohoMeeting:
        return QStringLiteral("person.2.fill");
    case MeetingType::bigBlueButton:
        return QStringLiteral("graduationcap.fill");
    case MeetingType::other:
        break;
    }
    return QStringLiteral("link");
}

QUrl Symbols::url(const QString& symbol, const QColor& color, const QColor& bottomColor)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QLatin1String(providerId));
    url.setPath(u'/' + symbol);
    QUrlQuery query;
    // An invalid colour is written as white, while an invalid bottom colour is left out, which
    // requestImage reads back as a flat fill.
    query.addQueryItem(QStringLiteral("c"), hexColor(color.isValid() ? color : QColor(Qt::white)));
    if (bottomColor.isValid())
        query.addQueryItem(QStringLiteral("c2"), hexColor(bottomColor));
    url.setQuery(query);
    return url;
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Without a question mark q is -1, and left(-1) then returns the whole id.
    const qsizetype q = id.indexOf(u'?');
    const QString name = id.left(q);
    const QUrlQuery query(q < 0 ? QString() : id.mid(q + 1));
    QColor color = parseColor(query.queryItemValue(QStringLiteral("c")));
    if (!color.isValid())
        color = Qt::white;
    const QColor bottom = parseColor(query.queryItemValue(QStringLiteral("c2")));
    // A size with one side 0 asks for a square.
    QSize target(qMax(requestedSize.width(), 0), qMax(requestedSize.height(), 0));
    // 24 by 0 becomes 24 by 24. If both sides are 0 or negative, the target stays empty and 64 by
    // 64 is used.
    if (target.width() == 0)
        target.setWidth(target.height());
    if (target.height() == 0)
        target.setHeight(target.width());
    if (target.isEmpty())
        target = QSize(64, 64);
    QImage image = Symbols::render(name, target, color, bottom);
    // Reports the size of what was drawn, which is 0 by 0 for an unknown symbol.
    if (size)
        *size = image.size();
    return image;
}

} // namespace tellwick
