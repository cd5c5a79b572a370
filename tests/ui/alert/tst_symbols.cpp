/*
 * Checks that the symbols can be drawn without help from the desktop's icon theme and that QML
 * gets them in the right size and colour. The first tests call Symbols directly, for every entry
 * of its table and for the names the alert uses. The last one takes the way QML takes: it builds a
 * URL, cuts the id out of it and asks the image provider registered on the engine for the picture.
 */
#include "common/CommonModule.h"
#include "common/Symbols.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QTest>

using namespace tellwick;

namespace {

// Share of pixels the drawing covers.
double coverage(const QImage& image)
{
    // Only pixels more than half opaque count, so faint smoothed edges do not. The image must not
    // be empty, as the share is divided by its area; the caller checks the size first.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    return double(covered) / (image.width() * image.height());
}

} // namespace

class SymbolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everySymbolHasItsOwnDrawing_data()
    {
        QTest::addColumn<QString>("symbol");
        // The rows come from the table itself, so a symbol added there is tested without a change
        // here.
        for (const SymbolEntry& e : Symbols::table())
            QTest::newRow(e.symbol) << QString::fromLatin1(e.symbol);
    }
    void everySymbolHasItsOwnDrawing()
    {
        QFETCH(QString, symbol);
        // The fallback must exist whatever the desktop's icon theme holds.
        QVERIFY(Symbols::hasFallback(symbol));
        const QImage image = Symbols::render(symbol, QSize(48, 48), QColor(255, 0, 0));
        QCOMPARE(image.size(), QSize(48, 48));
        const double share = coverage(image);
        // Of the 2304 pixels of a 48 by 48 image, roughly 185 to 2073 may be covered. An empty
        // drawing and a filled square both fail.
        QVERIFY2(share > 0.08 && share < 0.9, qPrintable(QString::number(share)));
    }

    void theAlertsSymbolsAreInTheTable()
    {
        for (const char* s :
             {"bell.fill", "bell.badge", "calendar", "location.fill", "video.fill",
              "video.circle.fill", "video.badge.checkmark", "person.3.fill", "link", "xmark"})
            QVERIFY2(Symbols::isKnown(QLatin1String(s)), s);
        QVERIFY(!Symbols::isKnown("no.such.symbol"));
        // An unknown name gives a null image, not a blank one of the requested size, so a caller
        // can tell the two apart.
        QVERIFY(Symbols::render("no.such.symbol", QSize(16, 16), Qt::white).isNull());
    }

    void providerTintsAndSizes()
    {
        QQmlEngine engine;
        prepareQmlEngine(engine);
        // The engine hands out the provider as its base class, which has no requestImage(), hence
        // the cast. The engine keeps ownership, so the pointer is good only while the engine
        // lives.
        auto* provider = dynamic_cast<QQuickImageProvider*>(
            engine.imageProvider(QLatin1String(Symbols::providerId)));
        QVERIFY(provider);

        const QUrl url = Symbols::url("bell.fill", QColor(255, 159, 10), QColor(255, 214, 10));
        QCOMPARE(url.scheme(), "image");
        QCOMPARE(url.host(), "symbol");
        // Without scheme and host the URL still begins with a slash; mid(1) drops it, which leaves
        // the id in the form a provider receives.
        const QString id = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        QSize size;
        // A height of 0 means it was not given. The provider fills it in from the width, so 60 by
        // 0 becomes 60 by 60.
        const QImage image = provider->requestImage(id, &size, QSize(60, 0));
        QCOMPARE(size, QSize(60, 60));
        // Top of the drawing orange, bottom yellow: the vertical gradient fill.
        auto firstOpaqueRow = [&](bool fromTop) {
            // Only fully opaque pixels are looked at, because the colour of a half-transparent
            // edge pixel is not exact.
            for (int i = 0; i < image.height(); ++i) {
                const int y = fromTop ? i : image.height() - 1 - i;
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255)
                        return QColor(image.pixel(x, y));
            }
            return QColor();
        };
        // Both gradient colours have red 255 and blue 10, so green alone tells them apart: 159 at
        // the top, 214 at the bottom.
        QVERIFY(firstOpaqueRow(true).green() < firstOpaqueRow(false).green());
        QCOMPARE(firstOpaqueRow(true).red(), 255);

        // A plain tint with its alpha.
        const QString tinted = Symbols::url("xmark", QColor(255, 255, 255, 153))
                                   .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                   .mid(1);
        const QImage white = provider->requestImage(tinted, &size, QSize(32, 32));
        int maxAlpha = 0;
        for (int y = 0; y < white.height(); ++y)
            for (int x = 0; x < white.width(); ++x)
                maxAlpha = qMax(maxAlpha, qAlpha(white.pixel(x, y)));
        // Smoothed edges are fainter than the tint, so the highest alpha is the tint's own.
        // Ignoring the tint's alpha would give 255, and applying it twice would give about 92.
        QCOMPARE(maxAlpha, 153);
    }
};

QTEST_MAIN(SymbolsTest)
#include "tst_symbols.moc"
