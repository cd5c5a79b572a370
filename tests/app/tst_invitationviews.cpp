// The user's answers to invitations over the real application: declined meetings leave
// the panel and never alert, tentative ones carry a marker and alert only while
// "Alert for tentative meetings" is on; the addresses come from the Calendars tab.
#include "../ui/QmlWarnings.h"
#include "AppFixture.h"

#include "menubar/MenuBarModule.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"

#include <QtQuickTest/quicktest.h>

using namespace apptest;
using namespace tellwick;

namespace {

// Accepted, tentative and declined by the user, each 4 minutes after the previous one.
void writeInvitations(Fixture& f)
{
    QString text =
        QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n"
                       "X-WR-CALNAME:Work\r\n");
    const QList<std::pair<QString, QString>> answers{{QStringLiteral("Accepted"), "ACCEPTED"},
                                                     {QStringLiteral("Tentative"), "TENTATIVE"},
                                                     {QStringLiteral("Declined"), "DECLINED"}};
    int n = 0;
    for (const auto& [title, partstat] : answers) {
        ++n;
        const QDateTime start = kStart.addSecs(n * 4 * 60);
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\n"
                               "SUMMARY:%1\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                               "ORGANIZER:mailto:boss@example.com\r\n"
                               "ATTENDEE;PARTSTAT=%4:mailto:me@example.com\r\nEND:VEVENT\r\n")
                    .arg(title, icsTime(start), icsTime(start.addSecs(30 * 60)), partstat);
    }
    text += QStringLiteral("END:VCALENDAR\r\n");
    QFile file(f.calendar(QStringLiteral("work.ics")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QString eventID(Fixture& f, const QString& title)
{
    for (const CalendarEvent& e : f.app->upcomingEvents())
        if (e.title == title)
            return e.id;
    return {};
}

} // namespace

class TestInvitationViews : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private Q_SLOTS:
    void initTestCase()
    {
        QmlWarnings::install();
        QVERIFY(home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    }
    void cleanup() { QML_VERIFY_NO_WARNINGS(); }

    // The addresses typed into the Calendars tab take the declined meeting off the panel
    // at the next poll; the tentative one stays, with its marker.
    void panelAfterTheAddressesAreTyped()
    {
        Fixture f;
        writeInvitations(f);
        f.start();
        QCOMPARE(f.polledTitles(), (QStringList{"Accepted", "Tentative", "Declined"}));

        tellwick::prepareSettingsModule(f.engine);
        SettingsController controller(*f.app);
        std::unique_ptr<QQuickWindow> settings = f.showSettings(controller);
        QVERIFY(settings);
        settings->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(settings.get()));
        QQuickItem* root = settings->contentItem();
        QQuickItem* tab = Fixture::findItem(root, QStringLiteral("tab_calendars"));
        QVERIFY(tab);
        QVERIFY(QQuickTest::qWaitForPolish(settings.get()));
        QTest::mouseClick(settings.get(), Qt::LeftButton, {},
                          tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
        QQuickItem* field = Fixture::findItem(root, QStringLiteral("myEmailAddressesField"));
        QVERIFY(field);
        QTRY_VERIFY(field->isVisible());
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char c : QByteArray("Boss@Other.example, ME@example.com"))
            QTest::keyClick(settings.get(), c);
        QTest::keyClick(settings.get(), Qt::Key_Return);
        QCOMPARE(f.app->preferences().myEmailAddresses(),
                 (QStringList{"Boss@Other.example", "ME@example.com"}));
        settings.reset();

        f.nextPoll();
        QCOMPARE(f.polledTitles(), (QStringList{"Accepted", "Tentative"}));

        tellwick::prepareMenuBarModule(f.engine);
        std::unique_ptr<QQuickWindow> panel = f.showPanel();
        QVERIFY(panel);
        QVERIFY(QQuickTest::qWaitForPolish(panel.get()));
        const auto marker = [&](const QString& title) {
            QQuickItem* row = Fixture::findItem(panel->contentItem(),
                                                QStringLiteral("eventRow_") + eventID(f, title));
            QQuickItem* item =
                row ? Fixture::findItem(row, QStringLiteral("tentativeMarker")) : nullptr;
            return item ? std::optional<bool>(item->isVisible()) : std::nullopt;
        };
        QCOMPARE(marker(QStringLiteral("Accepted")), std::optional<bool>(false));
        QCOMPARE(marker(QStringLiteral("Tentative")), std::optional<bool>(true));
    }

    void tentativeMeetingsAlertWhileTheSettingIsOn_data()
    {
        QTest::addColumn<QList<bool>>("settings"); // assigned one after another
        QTest::addColumn<bool>("alerts");
        QTest::newRow("on by default") << QList<bool>{} << true;
        QTest::newRow("off") << QList<bool>{false} << false;
        QTest::newRow("off, then on again") << QList<bool>{false, true} << true;
    }
    // Declined: never; tentative: at its lead time, when the setting allows it then.
    void tentativeMeetingsAlertWhileTheSettingIsOn()
    {
        QFETCH(QList<bool>, settings);
        QFETCH(bool, alerts);
        Fixture f;
        f.storedSettings().set(QStringLiteral("myEmailAddresses"),
                               QStringList{QStringLiteral("me@example.com")});
        writeInvitations(f);
        f.start();
        QCOMPARE(f.polledTitles(), (QStringList{"Accepted", "Tentative"}));
        // The accepted meeting's alert first (lead time 3 minutes, it starts in 4).
        f.advance(60);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Accepted"));
        f.app->alertManager().dismissAlert();
        QTRY_VERIFY(!f.app->alertManager().isShowingAlert());

        for (bool on : settings)
            f.app->preferences().setAlertForTentativeMeetings(on);
        // The tentative meeting starts at 8 minutes: its alert is due at 5.
        f.advance(4 * 60);
        QCOMPARE(bool(f.app->activeAlert()), alerts);
        if (alerts)
            QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Tentative"));
        // The declined one (at 12 minutes) never alerts.
        if (alerts) {
            f.app->alertManager().dismissAlert();
            QTRY_VERIFY(!f.app->alertManager().isShowingAlert());
        }
        f.advance(8 * 60);
        QVERIFY(!f.app->activeAlert());
    }
};

QTEST_MAIN(TestInvitationViews)
#include "tst_invitationviews.moc"
