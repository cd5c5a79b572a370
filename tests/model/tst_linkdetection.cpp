// Meeting-link detection and classification over the texts calendar sources hand us.
#include "model/CalendarEvent.h"

#include <QTest>

#include <optional>

using tellwick::CalendarEvent;
using tellwick::MeetingType;

using OptText = std::optional<QString>;
using OptUrl = std::optional<QUrl>;
using OptType = std::optional<MeetingType>;

Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(OptUrl)
Q_DECLARE_METATYPE(OptType)

namespace tellwick {
// Readable failure output for the optional type column.
char* toString(const std::optional<MeetingType>& type)
{
    return qstrdup(type ? qPrintable(type->rawValue()) : "none");
}
} // namespace tellwick

namespace {

OptText text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class TestLinkDetection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extract_data();
    void extract();
    void detect_data();
    void detect();
    void rawValues_data();
    void rawValues();
    void allCasesInOrder();
};

void TestLinkDetection::extract_data()
{
    QTest::addColumn<OptText>("notes");
    QTest::addColumn<OptText>("location");
    // The link's text as QUrl gives it back; empty: no link.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<OptType>("type");

    const OptText none;

    QTest::newRow("both absent") << none << none << QString() << OptType();
    QTest::newRow("empty notes, no location") << text("") << none << QString() << OptType();
    QTest::newRow("no link at all")
        << text("Lunch at the usual place") << text("Room 4") << QString() << OptType();
    QTest::newRow("plain zoom link")
        << text("Join: https://zoom.us/j/123456789?pwd=abc") << none
        << "https://zoom.us/j/123456789?pwd=abc" << OptType(MeetingType::zoom);
    QTest::newRow("http scheme accepted") << text("http://zoom.us/j/42") << none
                                          << "http://zoom.us/j/42" << OptType(MeetingType::zoom);
    QTest::newRow("other schemes ignored")
        << text("ftp://zoom.us/j/42 zoommtg://zoom.us/join?confno=1") << none << QString()
        << OptType();

    // Service order decides, not position in the text.
    QTest::newRow("zoom later beats teams first")
        << text("Teams: https://teams.microsoft.com/l/meetup-join/abc then "
                "https://zoom.us/j/999")
        << none << "https://zoom.us/j/999" << OptType(MeetingType::zoom);
    QTest::newRow("zoom later beats generic join link first")
        << text("https://meet.example.com/join/room1 or https://zoom.us/j/5") << none
        << "https://zoom.us/j/5" << OptType(MeetingType::zoom);
    QTest::newRow("teams beats meet and webex")
        << text("https://acme.webex.com/meet/x https://meet.google.com/abc-defg-hij "
                "https://teams.microsoft.com/l/meetup-join/19%3ameeting")
        << none << "https://teams.microsoft.com/l/meetup-join/19%3Ameeting"
        << OptType(MeetingType::teams);
    QTest::newRow("meet beats webex")
        << text("https://acme.webex.com/meet/x https://meet.google.com/abc-defg-hij") << none
        << "https://meet.google.com/abc-defg-hij" << OptType(MeetingType::googleMeet);
    QTest::newRow("first of two zoom links")
        << text("https://zoom.us/j/1 https://zoom.us/j/2") << none << "https://zoom.us/j/1"
        << OptType(MeetingType::zoom);

    // Letter case: matching ignores it; path and query keep it. QUrl stores scheme and
    // host lower-case, which names the same server.
    QTest::newRow("upper-case scheme and host")
        << text("HTTPS://ACME.ZOOM.US/J/AbC?pwd=XyZ") << none
        << "https://acme.zoom.us/J/AbC?pwd=XyZ" << OptType(MeetingType::zoom);
    QTest::newRow("mixed-case teams host")
        << text("Https://Teams.Microsoft.COM/l/meetup-join/Q") << none
        << "https://teams.microsoft.com/l/meetup-join/Q" << OptType(MeetingType::teams);

    // Where the link ends.
    QTest::newRow("ends at space") << text("https://zoom.us/j/1 tomorrow") << none
                                   << "https://zoom.us/j/1" << OptType(MeetingType::zoom);
    QTest::newRow("ends at newline") << text("https://zoom.us/j/1\nDial in: +1 555") << none
                                     << "https://zoom.us/j/1" << OptType(MeetingType::zoom);
    QTest::newRow("ends at tab") << text("https://zoom.us/j/1\tx") << none << "https://zoom.us/j/1"
                                 << OptType(MeetingType::zoom);
    QTest::newRow("ends at no-break space")
        << text("https://zoom.us/j/1\u00a0(passcode 42)") << none << "https://zoom.us/j/1"
        << OptType(MeetingType::zoom);
    QTest::newRow("ends at ideographic space")
        << text("会議 https://zoom.us/j/7\u3000参加") << none << "https://zoom.us/j/7"
        << OptType(MeetingType::zoom);
    QTest::newRow("angle-bracketed") << text("<https://zoom.us/j/1?pwd=a>") << none
                                     << "https://zoom.us/j/1?pwd=a" << OptType(MeetingType::zoom);
    QTest::newRow("inside html anchor")
        << text("<a href=\"https://teams.microsoft.com/l/meetup-join/x\">Join</a>") << none
        << "https://teams.microsoft.com/l/meetup-join/x" << OptType(MeetingType::teams);
    QTest::newRow("ends at closing tag")
        << text("<p>https://meet.google.com/abc-defg-hij</p>") << none
        << "https://meet.google.com/abc-defg-hij" << OptType(MeetingType::googleMeet);
    QTest::newRow("trailing punctuation kept")
        << text("(https://zoom.us/j/1)") << none << "https://zoom.us/j/1)"
        << OptType(MeetingType::zoom);

    // Notes first, then the location, joined by one space.
    QTest::newRow("location only") << none << text("https://zoom.us/j/77") << "https://zoom.us/j/77"
                                   << OptType(MeetingType::zoom);
    QTest::newRow("empty notes, link in location")
        << text("") << text("https://zoom.us/j/77") << "https://zoom.us/j/77"
        << OptType(MeetingType::zoom);
    QTest::newRow("notes before location, same service")
        << text("https://zoom.us/j/1") << text("https://zoom.us/j/2") << "https://zoom.us/j/1"
        << OptType(MeetingType::zoom);
    QTest::newRow("service order across notes and location")
        << text("https://teams.microsoft.com/l/meetup-join/a") << text("https://zoom.us/j/2")
        << "https://zoom.us/j/2" << OptType(MeetingType::zoom);
    QTest::newRow("no link across notes and location")
        << text("https://zoom.us") << text("/j/123") << QString() << OptType();

    // Host prefixes.
    QTest::newRow("company zoom host")
        << text("https://acme-corp.zoom.us/j/123") << none << "https://acme-corp.zoom.us/j/123"
        << OptType(MeetingType::zoom);
    QTest::newRow("company webex host")
        << text("https://acme.webex.com/meet/jdoe") << none << "https://acme.webex.com/meet/jdoe"
        << OptType(MeetingType::webex);
    QTest::newRow("bare zoom host without path")
        << text("https://zoom.us") << none << QString() << OptType();
    QTest::newRow("prefixed teams host via join path")
        << text("https://gov.teams.microsoft.com/join/abc") << none
        << "https://gov.teams.microsoft.com/join/abc" << OptType(MeetingType::teams);
    QTest::newRow("prefixed meet host via call path")
        << text("https://eu.meet.google.com/call/xyz") << none
        << "https://eu.meet.google.com/call/xyz" << OptType(MeetingType::googleMeet);
    QTest::newRow("prefixed teams host without join path")
        << text("https://gov.teams.microsoft.com/l/meetup-join/abc") << none << QString()
        << OptType();

    // Pattern of last resort.
    QTest::newRow("generic meeting path is other")
        << text("https://video.example.org/meeting/42") << none
        << "https://video.example.org/meeting/42" << OptType(MeetingType::other);
    QTest::newRow("generic join needs a tail")
        << text("https://video.example.org/join/") << none << QString() << OptType();
    QTest::newRow("generic needs the word right after the host")
        << text("https://video.example.org/rooms/join/42") << none << QString() << OptType();

    // The first matching service decides even when its text is no valid URL.
    QTest::newRow("unparsable zoom match ends detection")
        << text("https://zoom.us/j/1{x} https://teams.microsoft.com/l/meetup-join/a") << none
        << QString() << OptType();
    QTest::newRow("unparsable percent escape")
        << text("https://zoom.us/j/1%zz") << none << QString() << OptType();
}

void TestLinkDetection::extract()
{
    QFETCH(OptText, notes);
    QFETCH(OptText, location);
    QFETCH(QString, expected);
    QFETCH(OptType, type);

    const OptUrl url = CalendarEvent::extractMeetingURL(notes, location);
    if (expected.isEmpty()) {
        QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
    } else {
        QVERIFY(url.has_value());
        QCOMPARE(url->toString(), expected);
    }
    QCOMPARE(MeetingType::detect(url), type);
}

void TestLinkDetection::detect_data()
{
    QTest::addColumn<OptUrl>("url");
    QTest::addColumn<OptType>("type");

    QTest::newRow("no url") << OptUrl() << OptType();
    QTest::newRow("url without host")
        << OptUrl(QUrl(QStringLiteral("mailto:someone@zoom.us"))) << OptType();
    QTest::newRow("file url") << OptUrl(QUrl(QStringLiteral("file:///tmp/zoom.us/j/1")))
                              << OptType();
    QTest::newRow("zoom") << OptUrl(QUrl(QStringLiteral("https://us02web.zoom.us/j/1")))
                          << OptType(MeetingType::zoom);
    QTest::newRow("teams") << OptUrl(QUrl(QStringLiteral("https://teams.microsoft.com/x")))
                           << OptType(MeetingType::teams);
    QTest::newRow("meet") << OptUrl(QUrl(QStringLiteral("https://meet.google.com/x")))
                          << OptType(MeetingType::googleMeet);
    QTest::newRow("webex") << OptUrl(QUrl(QStringLiteral("https://acme.my.webex.com/x")))
                           << OptType(MeetingType::webex);
    QTest::newRow("other host") << OptUrl(QUrl(QStringLiteral("https://jitsi.example.org/x")))
                                << OptType(MeetingType::other);
    QTest::newRow("zoom wins by order over webex in one host")
        << OptUrl(QUrl(QStringLiteral("https://webex.com.zoom.us/x")))
        << OptType(MeetingType::zoom);
    QTest::newRow("domain only in the path is other")
        << OptUrl(QUrl(QStringLiteral("https://example.org/zoom.us/j/1")))
        << OptType(MeetingType::other);
    QTest::newRow("google without meet is other")
        << OptUrl(QUrl(QStringLiteral("https://calendar.google.com/x")))
        << OptType(MeetingType::other);
}

void TestLinkDetection::detect()
{
    QFETCH(OptUrl, url);
    QFETCH(OptType, type);
    QCOMPARE(MeetingType::detect(url), type);
}

void TestLinkDetection::rawValues_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<OptType>("type");

    QTest::newRow("Zoom") << "Zoom" << OptType(MeetingType::zoom);
    QTest::newRow("Microsoft Teams") << "Microsoft Teams" << OptType(MeetingType::teams);
    QTest::newRow("Google Meet") << "Google Meet" << OptType(MeetingType::googleMeet);
    QTest::newRow("Webex") << "Webex" << OptType(MeetingType::webex);
    QTest::newRow("Meeting") << "Meeting" << OptType(MeetingType::other);
    QTest::newRow("lower-case zoom") << "zoom" << OptType();
    QTest::newRow("case name of other") << "other" << OptType();
    QTest::newRow("trailing space") << "Zoom " << OptType();
    QTest::newRow("empty") << "" << OptType();
}

void TestLinkDetection::rawValues()
{
    QFETCH(QString, raw);
    QFETCH(OptType, type);
    QCOMPARE(MeetingType::fromRawValue(raw), type);
    if (type)
        QCOMPARE(type->rawValue(), raw);
}

void TestLinkDetection::allCasesInOrder()
{
    const QList<MeetingType> expected{MeetingType::zoom, MeetingType::teams,
                                      MeetingType::googleMeet, MeetingType::webex,
                                      MeetingType::other};
    QCOMPARE(MeetingType::allCases(), expected);
}

QTEST_GUILESS_MAIN(TestLinkDetection)
#include "tst_linkdetection.moc"
