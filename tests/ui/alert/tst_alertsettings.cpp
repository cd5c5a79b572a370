// What the alert's own settings change in the view: Join turned off, the event's notes
// shown as plain text, six lines at most.
#include "alert/FullscreenAlertView.h"
#include "AlertViewHost.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace tellwick;

namespace {

// An event starts at this instant, and show() places the view's clock relative to it. No test here
// reads the real time.
const QDateTime kStart(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);

// Passing std::nullopt leaves the event without notes. With withLink false both the meeting link
// and its type stay unset, so the two are present or absent together.
CalendarEvent makeEvent(std::optional<QString> notes, bool withLink = true)
{
    CalendarEvent e;
    e.id = QStringLiteral("eventkit_1");
    e.title = QStringLiteral("Quarterly planning");
    e.startDate = kStart;
    e.endDate = kStart.addSecs(3600);
    e.calendarName = QStringLiteral("Work");
    e.notes = std::move(notes);
    if (withLink) {
        e.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/123"));
        e.meetingType = MeetingType::zoom;
    }
    return e;
}

} // namespace

// The tests share one host: initTestCase() prepares it once, each test row shows its own alert
// through show(), and cleanup() closes that alert before the next row.
class AlertSettingsViewTest : public QObject {
    Q_OBJECT

    alerttest::AlertViewHost m_host;

    // The two flags come in the order Join, notes; as both are bool, a swapped pair would still
    // compile. The rest of the appearance keeps its defaults.
    void show(const CalendarEvent& event, bool showJoinButton, bool showEventNotes)
    {
        AlertAppearance appearance;
        appearance.showJoinButton = showJoinButton;
        appearance.showEventNotes = showEventNotes;
        // Eight minutes before 10:30 the view's time is 10:22, so the meeting is still ahead in
        // every test.
        m_host.show(event, appearance, kStart.addSecs(-8 * 60));
    }

    QQuickItem* item(const QString& name) { return m_host.item(name); }
    bool shown(const QString& name) { return m_host.shown(name); }

private Q_SLOTS:
    void initTestCase() { m_host.prepare(); }

    // Qt Test runs this after each data row, also after a failed one, so an alert left open by a
    // failure does not reach the next row.
    void cleanup() { m_host.close(); }

    void plainTextNotes_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain text as it is") << "Agenda:\n1. Budget\n2. Hiring"
                                             << "Agenda:\n1. Budget\n2. Hiring";
        // The address sits between angle brackets just as a tag would. Text in brackets that is
        // not a tag has to survive, or the link would vanish from the notes.
        QTest::newRow("plain link in angle brackets stays")
            << "Join: <https://meet.google.com/abc-defg-hij>\nOr dial in"
            << "Join: <https://meet.google.com/abc-defg-hij>\nOr dial in";
        // The piece from "<" to ">" here is "< b and c >", which a loose search for tags would cut
        // out. The entity also stays as typed, since entities are decoded only where the notes
        // hold markup.
        QTest::newRow("comparison signs and entities in plain text stay")
            << "if a < b and c > d &amp; more"
            << "if a < b and c > d &amp; more";
        // The rule inside the style element has to go along with its tags, or "p { color: red; }"
        // would show up as notes. Each paragraph ends in one newline, and the entities become
        // plain characters.
        QTest::newRow("Outlook body: head, style and paragraphs")
            << "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
               "charset=utf-8\"><style>p { color: red; }</style></head><body>"
               "<p>Hello&nbsp;team,</p><p>Agenda: <b>budget</b> &amp; hiring</p></body></html>"
            << "Hello team,\nAgenda: budget & hiring";
        // The notes do not start with a tag, so markup has to be noticed further in. Three
        // spellings of the break, one of them in capitals, each give one newline.
        QTest::newRow("markup after plain text, line breaks kept")
            << "Notes for today<br>first<br/>second<BR>third"
            << "Notes for today\nfirst\nsecond\nthird";
        QTest::newRow("a link keeps only its text")
            << "Join <a href=\"https://zoom.us/j/1\">the meeting</a> now"
            << "Join the meeting now";
        QTest::newRow("script and image leave nothing")
            << "<p>Hi</p><script>alert('x')</script><img src=\"https://example.com/t.png\">"
            << "Hi";
        QTest::newRow("list items on their own lines") << "<ul><li>one</li><li>two</li></ul>"
                                                       << "one\ntwo";
        // This row has no tags, so the tidying applies to plain notes too. Four line ends in a row
        // shrink to two, which leaves one blank line, and spaces at both ends of a line go.
        QTest::newRow("CRLF, blank-line runs and trailing space trimmed")
            << "  first  \r\n\r\n\r\n\r\nsecond \r\n"
            << "first\n\nsecond";
        // A space and a non-breaking space do not count as content. The view relies on this empty
        // result to hide its notes area, as the "notes on, only markup" row below checks.
        QTest::newRow("only markup is empty") << "<div> </div><p>&nbsp;</p>"
                                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void plainTextNotes()
    {
        QFETCH(QString, notes);
        QFETCH(QString, plain);
        QCOMPARE(FullscreenAlertView::plainTextNotes(notes), plain);
    }

    void joinAndNotesFollowTheirSettings_data()
    {
        QTest::addColumn<bool>("showJoinButton");
        QTest::addColumn<bool>("showEventNotes");
        QTest::addColumn<bool>("withLink");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("joinShown");
        QTest::addColumn<bool>("notesShown");
        QTest::newRow("defaults: Join, no notes")
            << true << false << true << "Agenda" << true << false;
        QTest::newRow("Join off hides it despite the link")
            << false << false << true << "Agenda" << false << false;
        QTest::newRow("Join on without a link: none")
            << true << false << false << "" << false << false;
        QTest::newRow("notes on") << true << true << true << "Agenda" << true << true;
        QTest::newRow("notes on, event has none") << true << true << true << "" << true << false;
        // The event does have notes here, but nothing is left of them as plain text. The area's
        // visibility therefore has to follow the converted text, not the raw notes.
        QTest::newRow("notes on, only markup")
            << false << true << true << "<p> </p>" << false << false;
    }
    void joinAndNotesFollowTheirSettings()
    {
        QFETCH(bool, showJoinButton);
        QFETCH(bool, showEventNotes);
        QFETCH(bool, withLink);
        QFETCH(QString, notes);
        QFETCH(bool, joinShown);
        QFETCH(bool, notesShown);
        // An empty string in the table means an event without notes: it is turned into
        // std::nullopt, so the view never gets a present but empty string here.
        show(makeEvent(notes.isEmpty() ? std::nullopt : std::optional<QString>(notes), withLink),
             showJoinButton, showEventNotes);
        QCOMPARE(shown(QStringLiteral("joinButton")), joinShown);
        // Dismiss has to be there in every row, whatever the two settings say.
        QVERIFY(shown(QStringLiteral("dismissButton")));
        QCOMPARE(shown(QStringLiteral("notesArea")), notesShown);
    }

    void notesArePlainTextUnderTheDetails()
    {
        show(makeEvent(QStringLiteral("<p>Agenda: <a href=\"https://example.com\">plan</a></p>")),
             true, true);
        QQuickItem* text = item(QStringLiteral("notesText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Agenda: plan"));
        // With this format the text item draws characters as they are, so anything in the notes
        // that still looks like markup is not interpreted a second time.
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(text->property("hoveredLink").toString(), QString());
        // Below the service row, above the buttons.
        const auto top = [this](const char* name) {
            // The items may have different parents, so their positions are compared in scene
            // coordinates, where a larger y is further down.
            QQuickItem* i = item(QLatin1String(name));
            return i ? i->mapToScene(QPointF(0, 0)).y() : -1.0;
        };
        QVERIFY(top("notesArea") > top("serviceRow"));
        QVERIFY(top("notesArea") < top("joinButton"));
    }

    void longNotesShowSixLinesAndScroll_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("two lines") << 2 << false;
        QTest::newRow("six lines") << 6 << false;
        QTest::newRow("twenty lines") << 20 << true;
    }
    void longNotesShowSixLinesAndScroll()
    {
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        QStringList text;
        for (int i = 1; i <= lines; ++i)
            text << QStringLiteral("Line %1").arg(i);
        show(makeEvent(text.join(u'\n')), true, true);
        QQuickItem* area = item(QStringLiteral("notesArea"));
        QQuickItem* notes = item(QStringLiteral("notesText"));
        QVERIFY(area && notes);
        const double lineHeight = notes->implicitHeight() / lines;
        QCOMPARE(area->property("interactive").toBool(), scrolls);
        // Twenty lines give min(20, 6) = 6 and two lines give 2, so the area shrinks for short
        // notes. Rounding absorbs fractions of a pixel in the line height.
        QCOMPARE(qRound(area->height() / lineHeight), std::min(lines, 6));
        // The content is as high as the whole text even when the area is not. With twenty lines,
        // fourteen line heights remain to be scrolled, and the last line can be reached.
        QCOMPARE(area->property("contentHeight").toReal(), notes->implicitHeight());
    }
};

QTEST_MAIN(AlertSettingsViewTest)
#include "tst_alertsettings.moc"
