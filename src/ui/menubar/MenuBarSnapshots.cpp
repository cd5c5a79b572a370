// Renders the tray panel in its main states to PNG files:
//   tellwick_menubar_snapshots OUTDIR
#include "ui/common/SnapshotTool.h"
#include "ui/common/Symbols.h"
#include "ui/menubar/MenuBarModule.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSvgRenderer>
#include <QTest>
#include <QtMath>
#include <QtQuickTest/quicktest.h>
#include <QVariantList>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The state the panel reads, with fixed sample data.
class SampleState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList upcomingEvents MEMBER upcomingEvents NOTIFY changed)
    Q_PROPERTY(QString eventKitStatus MEMBER eventKitStatus NOTIFY changed)
    Q_PROPERTY(QDateTime now MEMBER now NOTIFY changed)

public:
    QVariantList upcomingEvents;
    QString eventKitStatus = QStringLiteral("connected");
    QDateTime now = QDateTime(QDate(2026, 12, 18), QTime(9, 58), Qt::LocalTime).toUTC();

    Q_INVOKABLE void refreshEvents() {}

Q_SIGNALS:
    void changed();
};

QVariantMap event(const SampleState& s, int i, const QString& title, int minutesFromNow, bool link,
                  const QVariant& color)
{
    return {{QStringLiteral("id"), QStringLiteral("eventkit_%1").arg(i)},
            {QStringLiteral("title"), title},
            {QStringLiteral("startDate"), s.now.addSecs(60 * minutesFromNow)},
            {QStringLiteral("hasMeetingURL"), link},
            {QStringLiteral("calendarColor"), color}};
}

QVariantList sampleEvents(const SampleState& s, int count)
{
    const QVariant purple = QVariant::fromValue(QColor(0xAF, 0x52, 0xDE));
    const QVariant green = QVariant::fromValue(QColor(0x34, 0xC7, 0x59, 0x80));
    const QVariant none;
    const QVariantList all{
        event(s, 0, QStringLiteral("Stand-up"), -2, true, purple),
        event(s, 1, QStringLiteral("Design review"), 3, true, green),
        event(s, 2, QStringLiteral("Customer call: quarterly roadmap and pricing"), 90, false,
              none),
        event(s, 3, QStringLiteral("Lunch"), 150, false, green),
        event(s, 4, QStringLiteral("1:1 with Sam"), 240, true, purple),
        event(s, 5, QStringLiteral("Hiring panel"), 330, true, none),
        event(s, 6, QStringLiteral("Retro"), 420, true, purple),
    };
    return all.mid(0, count);
}

// An icon at tray and launcher sizes, on a light and a dark strip; draw(size,
// background) gives the icon for that strip.
bool saveIconSheet(const std::function<QImage(int, const QColor&)>& draw, const QDir& dir,
                   const QString& name)
{
    const QList<int> sizes{16, 22, 24, 32, 48, 64, 128};
    // Tray sizes again, each pixel drawn 4 × 4, to judge them.
    const QList<int> magnified{16, 22};
    const int zoom = 4;
    int width = 8;
    for (int size : sizes)
        width += size + 8;
    for (int size : magnified)
        width += size * zoom + 8;
    QImage sheet(width, 2 * (128 + 16), QImage::Format_RGB32);
    QPainter painter(&sheet);
    const QList<QColor> backgrounds{QColor(0xF0, 0xF0, 0xF0), QColor(0x2B, 0x2B, 0x2B)};
    for (int row = 0; row < backgrounds.size(); ++row) {
        const QColor& background = backgrounds.at(row);
        const int top = row * (128 + 16);
        const int baseline = top + 8 + 128;
        painter.fillRect(0, top, width, 128 + 16, background);
        int x = 8;
        for (int size : sizes) {
            painter.drawImage(QPoint(x, baseline - size), draw(size, background));
            x += size + 8;
        }
        for (int size : magnified) {
            QImage small(size, size, QImage::Format_RGB32);
            small.fill(background);
            QPainter p(&small);
            p.drawImage(0, 0, draw(size, background));
            p.end();
            painter.drawImage(QPoint(x, baseline - size * zoom),
                              small.scaled(size * zoom, size * zoom, Qt::IgnoreAspectRatio,
                                           Qt::FastTransformation));
            x += size * zoom + 8;
        }
    }
    painter.end();
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!sheet.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QImage renderSvg(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    svg.render(&p, QRectF(0, 0, size, size));
    return image;
}

bool save(QQuickView& view, const QDir& dir, const QString& name)
{
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!view.grabWindow().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    tellwick::prepareSnapshotRendering();
    QGuiApplication app(argc, argv);
    const std::optional<QDir> out = tellwick::snapshotOutputDir(argc, argv);
    if (!out)
        return 2;
    const QDir& dir = *out;

    SampleState state;
    auto makeView = [&state]() -> std::unique_ptr<QQuickView> {
        auto view = std::make_unique<QQuickView>();
        tellwick::prepareMenuBarModule(*view->engine());
        view->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}});
        view->setResizeMode(QQuickView::SizeViewToRootObject);
        view->setSource(QUrl(QStringLiteral("qrc:/Tellwick/MenuBar/MenuBarView.qml")));
        if (view->status() != QQuickView::Ready) {
            for (const auto& e : view->errors())
                std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            return nullptr;
        }
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        return view;
    };
    std::unique_ptr<QQuickView> current = makeView();
    if (!current)
        return 1;
    QQuickView& view = *current;

    auto render = [&](QQuickView& view, const QVariantList& events, const QString& status,
                      const QString& name) {
        state.upcomingEvents = events;
        state.eventKitStatus = status;
        Q_EMIT state.changed();
        // Lay out first, then let the window follow the panel's new height.
        if (!QQuickTest::qWaitForPolish(&view))
            std::fprintf(stderr, "%s: no layout pass\n", qPrintable(name));
        const QSize wanted(qCeil(view.rootObject()->width()), qCeil(view.rootObject()->height()));
        if (!QTest::qWaitFor([&] { return view.size() == wanted; }))
            std::fprintf(stderr, "%s: the window kept its old size\n", qPrintable(name));
        return save(view, dir, name);
    };

    bool ok = true;
    ok &= render(view, {}, QStringLiteral("connected"), QStringLiteral("menubar-empty"));
    ok &= render(view, sampleEvents(state, 3), QStringLiteral("connected"),
                 QStringLiteral("menubar-3-events"));
    ok &= render(view, sampleEvents(state, 7), QStringLiteral("connected"),
                 QStringLiteral("menubar-7-events"));
    const QStringList statuses{QStringLiteral("connected"), QStringLiteral("disconnected"),
                               QStringLiteral("permissionDenied"), QStringLiteral("error"),
                               QString()};
    for (const QString& status : statuses) {
        const QString name = status.isEmpty() ? QStringLiteral("none") : status;
        ok &=
            render(view, sampleEvents(state, 1), status, QStringLiteral("menubar-status-") + name);
    }

    // A pressed command shows its accent background.
    auto* settings = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("settingsButton"));
    if (settings) {
        const QPoint centre =
            settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, centre);
        QCoreApplication::processEvents();
        ok &= save(view, dir, QStringLiteral("menubar-settings-pressed"));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, centre);
    }

    // The application icon, and the tray symbol tinted for a light and a dark panel.
    QSvgRenderer appIcon(QStringLiteral(TELLWICK_SOURCE_DIR "/packaging/icons/tellwick.svg"));
    if (!appIcon.isValid()) {
        std::fprintf(stderr, "cannot read the application icon\n");
        return 1;
    }
    ok &= saveIconSheet([&](int size, const QColor&) { return renderSvg(appIcon, size); }, dir,
                        QStringLiteral("icon-tellwick"));
    ok &= saveIconSheet(
        [](int size, const QColor& background) {
            const QColor ink = background.lightness() > 128 ? QColor(0x2E, 0x34, 0x36) : Qt::white;
            return tellwick::Symbols::render(QStringLiteral("calendar.badge.clock"),
                                             QSize(size, size), ink);
        },
        dir, QStringLiteral("icon-tray-symbol"));
    return ok ? 0 : 1;
}

#include "MenuBarSnapshots.moc"
