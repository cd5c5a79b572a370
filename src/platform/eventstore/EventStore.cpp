/*
 * Stateless helpers: a fixed store name, a fixed blue, and a parser that widens colour text to
 * 32-bit RGBA before splitting it.
 */
#include "EventStore.h"

namespace tellwick {

QString systemCalendarStoreName()
{
    return QStringLiteral("System Calendar");
}

StoreColor systemBlueColor()
{
    return StoreColor{0.0, 122.0 / 255.0, 1.0, 1.0};
}

std::optional<StoreColor> parseStoreColor(const QString& raw)
{
    const QString text = raw.trimmed();
    if (!text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    QString hex = text.mid(1);
    // Doubles each digit, so "f80" becomes "ff8800".
    if (hex.size() == 3) {
        QString wide;
        for (QChar c : hex)
            wide += QString(2, c);
        hex = wide;
    }
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    // Zero is also valid black, so only the flag reveals failure.
    bool ok = false;
    const quint32 value = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Six digits gain opaque alpha: 007aff becomes 007affff, keeping red at bit 24.
    const quint32 rgba = hex.size() == 6 ? (value << 8) | 0xFF : value;
    auto component = [rgba](int shift) { return double((rgba >> shift) & 0xFF) / 255.0; };
    return StoreColor{component(24), component(16), component(8), component(0)};
}

} // namespace tellwick
