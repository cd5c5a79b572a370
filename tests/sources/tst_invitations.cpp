// Invitations through the real system store: the join link an event declares, and the
// user's answer as an attendee. The same events come from an iCalendar file in a folder,
// or, with INVITATIONS_STORE=eds (run by with-eds.sh), from Evolution Data Server, where
// the user's address is the account's mail identity instead of the setting.
#include "platform/TestAwait.h"

#include "platform/eventstore/SystemEventStore.h"
#include "platform/ManualClock.h"
#include "sources/EventKitCalendarProvider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <libecal/libecal.h>

using namespace tellwick;

namespace {

// Also the tail of the calendar ID that initTestCase() builds for the service, so the two stay in
// step through this constant.
constexpr const char* calendarUid = "tellwick-test-invitations";
constexpr const char* identityUid = "tellwick-test-identity";

// One entry makes both an event in the calendar text and a row of the invitation test. The uid
// ties the two together and must be unique, since fetch() keys its result by it.
struct Invitation {
    const char* row;
    const char* uid;
    // Whole lines, each ended by CRLF, because END:VEVENT is appended straight after them.
    QByteArray properties; // beside UID, DTSTAMP, times and SUMMARY
    const char* link;      // the meeting link found, empty for none
    // When false, the event must be missing from the result, and the row's link and tentative
    // values are not compared.
    bool listed = true;
    bool tentative = false;
};

// Lower case on purpose of the comparison: the setting and the mail identity spell the same
// mailbox with capitals, so the rows pass only if case is ignored.
const QByteArray me = "mailto:me@example.com";
const QByteArray organizer = "ORGANIZER;CN=Boss:mailto:boss@example.com\r\n";
// The rival link for rows that declare one of their own. Where a row with a declared property
// still expects this link, that property was passed over as not being a web address.
const QByteArray zoomInNotes = "DESCRIPTION:Join: https://acme.zoom.us/j/111\r\n";

QByteArray attendee(const QByteArray& partstat, const QByteArray& address = me)
{
    return "ATTENDEE;CN=Someone;ROLE=REQ-PARTICIPANT;PARTSTAT=" + partstat + ":" + address + "\r\n";
}

// Each declared link beside a different link in the description: the declared one wins.
const QList<Invitation>& invitations()
{
    // Among CONFERENCE lines a web address with VIDEO is expected first, then the first web
    // address; a tel: address does not count even when marked VIDEO. CONFERENCE goes before
    // X-GOOGLE-CONFERENCE, while the plain URL property comes after the notes: with 666 in the
    // notes and 777 in URL, 666 is expected. The Teams row is given %3a and expects %3A, because
    // the comparison uses the text of a QUrl, which writes percent codes in capitals.
    static const QList<Invitation> list = {
        {"CONFERENCE with VIDEO among others", "conference-video",
         zoomInNotes + "CONFERENCE;VALUE=URI;FEATURE=PHONE;LABEL=Dial in:tel:+1-555-0100\r\n"
                       "CONFERENCE;VALUE=URI;FEATURE=CHAT:https://chat.example.org/room\r\n"
                       "CONFERENCE;VALUE=URI;FEATURE=AUDIO,VIDEO;LABEL=Join:"
                       "https://video.example.org/room-7\r\n",
         "https://video.example.org/room-7"},
        {"CONFERENCE, first web one", "conference-web",
         zoomInNotes + "CONFERENCE;VALUE=URI;FEATURE=PHONE:tel:+1-555-0100\r\n"
                       "CONFERENCE;VALUE=URI;FEATURE=SCREEN:https://conf.example.org/a\r\n"
                       "CONFERENCE;VALUE=URI:https://conf.example.org/b\r\n",
         "https://conf.example.org/a"},
        {"CONFERENCE by telephone only", "conference-phone",
         zoomInNotes + "CONFERENCE;VALUE=URI;FEATURE=PHONE,VIDEO:tel:+1-555-0100\r\n",
         "https://acme.zoom.us/j/111"},
        {"X-GOOGLE-CONFERENCE", "google",
         "DESCRIPTION:Teams: https://teams.microsoft.com/l/meetup-join/19%3ameeting_A/0\r\n"
         "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij\r\n",
         "https://meet.google.com/abc-defg-hij"},
        {"X-MICROSOFT-SKYPETEAMSMEETINGURL", "teams",
         zoomInNotes + "X-MICROSOFT-SKYPETEAMSMEETINGURL:https://teams.microsoft.com/l/"
                       "meetup-join/19%3ameeting_B%40thread.v2/0\r\n",
         "https://teams.microsoft.com/l/meetup-join/19%3Ameeting_B%40thread.v2/0"},
        {"X-MICROSOFT-ONLINEMEETINGCONFLINK, web", "conflink-web",
         zoomInNotes + "X-MICROSOFT-ONLINEMEETINGCONFLINK:https://meet.lync.example.com/"
                       "alice/ABC123\r\n",
         "https://meet.lync.example.com/alice/ABC123"},
        {"X-MICROSOFT-ONLINEMEETINGCONFLINK, sip", "conflink-sip",
         zoomInNotes + "X-MICROSOFT-ONLINEMEETINGCONFLINK:conf:sip:alice@example.com\\;gruu\\;"
                       "opaque=app:conf:focus:id:ABC123\r\n",
         "https://acme.zoom.us/j/111"},
        {"CONFERENCE over the vendor forms", "conference-and-google",
         zoomInNotes + "X-GOOGLE-CONFERENCE:https://meet.google.com/xyz-abcd-efg\r\n"
                       "CONFERENCE;VALUE=URI;FEATURE=VIDEO:https://video.example.org/room-8\r\n",
         "https://video.example.org/room-8"},
        {"URL property, nothing else", "url-only",
         "DESCRIPTION:Agenda only\r\nLOCATION:Room 4\r\n"
         "URL:https://acme.zoom.us/j/555\r\n",
         "https://acme.zoom.us/j/555"},
        {"URL property after the notes", "url-after-notes",
         "DESCRIPTION:Join https://acme.zoom.us/j/666\r\n"
         "URL:https://acme.zoom.us/j/777\r\n",
         "https://acme.zoom.us/j/666"},
        {"accepted", "accepted", organizer + attendee("ACCEPTED"), ""},
        {"needs action", "needs-action", organizer + attendee("NEEDS-ACTION"), ""},
        {"delegated", "delegated", organizer + attendee("DELEGATED"), ""},
        {"declined", "declined", zoomInNotes + organizer + attendee("DECLINED"), "", false},
        {"declined, address in another case", "declined-case",
         organizer + attendee("DECLINED", "MAILTO:Me@EXAMPLE.com"), "", false},
        {"declined, mailbox in the EMAIL parameter", "declined-email",
         organizer + "ATTENDEE;EMAIL=me@example.com;PARTSTAT=DECLINED:urn:uuid:7d8e5a\r\n", "",
         false},
        {"tentative", "tentative", zoomInNotes + organizer + attendee("TENTATIVE"),
         "https://acme.zoom.us/j/111", true, true},
        {"someone else declined", "other-declined",
         organizer + attendee("DECLINED", "mailto:you@example.com") + attendee("ACCEPTED"), ""},
        {"someone else is tentative", "other-tentative",
         organizer + attendee("TENTATIVE", "mailto:you@example.com"), ""},
    };
    return list;
}

// Builds the one text that both stores are fed, so the folder run and the service run are held to
// the same expectations.
QByteArray invitationsCalendar()
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tellwick tests//EN\r\n"
                      "METHOD:PUBLISH\r\n";
    int minute = 0;
    for (const Invitation& i : invitations()) {
        // Events last ten minutes and follow one another without overlap: the first starts at
        // 09:00, the third at 09:20, and the last of the 19 ends at 12:10, well before the series
        // at 18:00.
        const QDateTime start =
            QDateTime(QDate(2026, 3, 27), QTime(9, 0), Qt::UTC).addSecs(qint64(minute) * 60);
        minute += 10;
        text += "BEGIN:VEVENT\r\nUID:" + QByteArray(i.uid) +
                "\r\nDTSTAMP:20260301T000000Z\r\n"
                "DTSTART:" +
                start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + "\r\nDTEND:" +
                start.addSecs(600).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() +
                "\r\nSUMMARY:" + i.row + "\r\n" + i.properties + "END:VEVENT\r\n";
    }
    // A series the user accepted, one of whose occurrences the user declined.
    text += "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20260301T000000Z\r\n"
            "DTSTART:20260327T180000Z\r\nDTEND:20260327T181500Z\r\n"
            "RRULE:FREQ=HOURLY;COUNT=3\r\nSUMMARY:Series\r\n" +
            organizer + attendee("ACCEPTED") +
            "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20260301T000000Z\r\n"
            "RECURRENCE-ID:20260327T190000Z\r\n"
            "DTSTART:20260327T190000Z\r\nDTEND:20260327T191500Z\r\nSUMMARY:Series\r\n" +
            organizer + attendee("DECLINED") + "END:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// Any other value, or none, selects the folder.
bool throughEds()
{
    return qEnvironmentVariable("INVITATIONS_STORE") == u"eds";
}

// Blocks, running the default main context, until the registry object knows the source. The caller
// owns the returned reference and must release it.
ESource* waitForSource(ESourceRegistry* registry, const char* uid)
{
    ESource* source = nullptr;
    while (!(source = e_source_registry_ref_source(registry, uid)))
        g_main_context_iteration(nullptr, TRUE);
    return source;
}

// Takes over the caller's reference, so the source must not be used after this call; addToEds()
// looks the calendar up again for that reason.
void commit(ESourceRegistry* registry, ESource* source)
{
    GError* error = nullptr;
    QVERIFY2(e_source_registry_commit_source_sync(registry, source, nullptr, &error),
             error ? error->message : "");
    g_object_unref(source);
}

// The user's mail account and a calendar holding the invitations.
void addToEds()
{
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    QVERIFY2(registry, error ? error->message : "no registry");

    ESource* identity = e_source_new_with_uid(identityUid, nullptr, &error);
    QVERIFY(identity);
    e_source_set_display_name(identity, "Me");
    // This address is what marks an attendee as the user in the service run, where fetch() is
    // given no addresses.
    e_source_mail_identity_set_address(
        E_SOURCE_MAIL_IDENTITY(e_source_get_extension(identity, E_SOURCE_EXTENSION_MAIL_IDENTITY)),
        "Me@Example.com");
    commit(registry, identity);

    ESource* scratch = e_source_new_with_uid(calendarUid, nullptr, &error);
    QVERIFY(scratch);
    e_source_set_parent(scratch, "local-stub");
    e_source_set_display_name(scratch, "Invitations");
    auto* ext = e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), "local");
    commit(registry, scratch);

    // Only the wait matters here, so the reference is dropped at once: the identity has to be
    // known before events are fetched and matched against it.
    g_object_unref(waitForSource(registry, identityUid));
    ESource* source = waitForSource(registry, calendarUid);
    EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                guint32(-1), nullptr, &error);
    QVERIFY2(client, error ? error->message : "");
    ICalComponent* calendar = i_cal_component_new_from_string(invitationsCalendar().constData());
    QVERIFY(calendar);
    // Imports the whole calendar in one call, including the series together with its changed
    // occurrence.
    QVERIFY2(e_cal_client_receive_objects_sync(E_CAL_CLIENT(client), calendar,
                                               E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
             error ? error->message : "");
    g_object_unref(calendar);
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(registry);
}

} // namespace

class InvitationsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // An hour before the first invitation, so none of the events has begun when they are fetched.
    ManualClock m_clock{QDateTime(QDate(2026, 3, 27), QTime(8, 0), Qt::UTC)};
    QString m_calendarID;

    // The invitations by UID, as the system source gives them.
    QHash<QString, CalendarEvent> fetch(const QStringList& userAddresses)
    {
        CalendarProviderConfig config;
        // Limits the result to the test's calendar. Events of another calendar would upset the
        // count in the last test, and their IDs would be cut at the wrong place below.
        config.includedCalendarIDs = QSet<QString>{m_calendarID};
        config.userAddresses = userAddresses;
        EventKitCalendarProvider provider(
            m_clock,
            SystemEventStore::create(m_dir.filePath(QStringLiteral("calendars")), throughEds()),
            config);
        // On failure QVERIFY returns without a value, which would not compile in a function
        // returning a hash, so it sits in a lambda that returns nothing.
        [&] { QVERIFY(test::await(provider.requestAccess()).value()); }();
        // The range is the whole of 27 March in UTC, which covers the invitations from 09:00 and
        // the series up to 20:15.
        const EventsResult result =
            test::await(provider.fetchEvents(QDateTime(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC),
                                             QDateTime(QDate(2026, 3, 28), QTime(0, 0), Qt::UTC)));
        [&] { QVERIFY(result.ok()); }();
        // "<calendar>/<uid>", and "/<instant>" after it for an occurrence of a series.
        QHash<QString, CalendarEvent> byUid;
        // Cuts off the calendar ID and the slash: "ics:invitations.ics/accepted" loses 20
        // characters and becomes "accepted", while an occurrence keeps its instant, as in
        // "series/20260327T180000Z".
        for (const CalendarEvent& e : result.value())
            byUid.insert(e.originalID.mid(m_calendarID.size() + 1), e);
        return byUid;
    }

    // The folder's user names the address in the settings; the service knows its account.
    QStringList settingAddresses() const
    {
        // The leading space, the scheme in capitals and the mixed case must all be tolerated for
        // the rows about the user's own answer to pass. The service gets an empty list, so there a
        // match can come only from the account.
        return throughEds() ? QStringList() : QStringList{QStringLiteral(" MAILTO:Me@Example.COM")};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // m_calendarID has to equal the ID the store itself gives the calendar, a prefix followed
        // by the source's uid or by the file's name; otherwise the filter in fetch() would let
        // nothing through.
        if (throughEds()) {
            QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
            addToEds();
            m_calendarID = QStringLiteral("eds:") + QLatin1String(calendarUid);
        } else {
            const QString folder = m_dir.filePath(QStringLiteral("calendars"));
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/invitations.ics"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The text reaches the disk when file goes out of scope at the end of this block,
            // before any test fetches.
            file.write(invitationsCalendar());
            m_calendarID = QStringLiteral("ics:invitations.ics");
        }
    }

    void invitation_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("tentative");
        for (const Invitation& i : invitations())
            QTest::newRow(i.row) << QString::fromLatin1(i.uid) << QString::fromLatin1(i.link)
                                 << i.listed << i.tentative;
    }

    void invitation()
    {
        QFETCH(QString, uid);
        QFETCH(QString, link);
        QFETCH(bool, listed);
        QFETCH(bool, tentative);
        const QHash<QString, CalendarEvent> events = fetch(settingAddresses());
        // Without this check, a row that expects its event to be missing would also pass when
        // nothing was fetched at all.
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.contains(uid), listed);
        if (!listed)
            return;
        const CalendarEvent& e = events.value(uid);
        // No link at all becomes an empty QUrl and so an empty string, which is how the table
        // writes "none".
        QCOMPARE(e.meetingURL.value_or(QUrl()).toString(), link);
        // The type must agree with the link that was chosen, not with another one in the event,
        // such as the Zoom link in the notes.
        QCOMPARE(e.meetingType, MeetingType::detect(e.meetingURL));
        QCOMPARE(e.isTentative, tentative);
    }

    // The occurrence the user declined leaves the series; the others alert as usual.
    void declinedOccurrenceOfASeries()
    {
        const QHash<QString, CalendarEvent> events = fetch(settingAddresses());
        QStringList series;
        // The slash keeps the match to single occurrences, whose keys go on with an instant.
        for (auto it = events.cbegin(); it != events.cend(); ++it)
            if (it.key().startsWith(QLatin1String("series/")))
                series << it.key();
        // A QHash has no fixed order. The instants are written from year down to second, so
        // sorting them as text puts them in order of time.
        series.sort();
        // Hourly with a count of three gives 18:00, 19:00 and 20:00; the 19:00 one is replaced by
        // the declined occurrence and drops out.
        QCOMPARE(series, (QStringList{"series/20260327T180000Z", "series/20260327T200000Z"}));
    }

    // Without the user's address no attendee is the user: every answer is someone else's.
    void withoutTheUsersAddressNothingIsLeftOut()
    {
        if (throughEds())
            QSKIP("the service knows the account's address");
        const QHash<QString, CalendarEvent> events = fetch({});
        // 19 invitations and 3 occurrences make 22. With the address known, the three declined
        // rows and the declined occurrence would be missing, leaving 18.
        QCOMPARE(events.size(), invitations().size() + 3); // and the series' three
        // The event does carry a TENTATIVE answer, but with no address to match, it must not be
        // taken for the user's.
        QVERIFY(!events.value(QStringLiteral("tentative")).isTentative);
    }
};

// Runs with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(InvitationsTest)
#include "tst_invitations.moc"
