// Meeting-link detection and classification over the texts calendar sources hand us.
#include "model/CalendarEvent.h"
#include "model/MeetingLinks.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <array>

#include <optional>

using tellwick::CalendarEvent;
using tellwick::MeetingLink;
using tellwick::MeetingLinks;
using tellwick::MeetingLinkSources;
using tellwick::MeetingType;

using OptText = std::optional<QString>;
using OptUrl = std::optional<QUrl>;
using OptType = std::optional<MeetingType>;

// Qt Test stores table cells as variants, so each of these types must be known to the metatype
// system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(OptUrl)
Q_DECLARE_METATYPE(OptType)
Q_DECLARE_METATYPE(QList<QUrl>)

namespace tellwick {
// Readable failure output for the optional type column.
char* toString(const std::optional<MeetingType>& type)
{
    // Qt Test releases the returned text with delete[], hence a heap copy. The temporary behind
    // qPrintable lives until the end of this expression, which is long enough for the copy.
    return qstrdup(type ? qPrintable(type->rawValue()) : "none");
}
} // namespace tellwick

namespace {

// Always gives a present value, so an empty literal means an empty text and not a missing one;
// rows use a default-constructed OptText for the latter.
OptText text(const char* utf8)
{
    // The literals hold no-break spaces and Japanese text, so they must be decoded as UTF-8 and
    // not as Latin-1.
    return QString::fromUtf8(utf8);
}

} // namespace

// Most slots are driven by tables and check two steps together: finding a link in text, and naming
// the service of the link found. The remaining ones check the rule table, the search count, the
// list of services and agreement with a simpler reference search.
class TestLinkDetection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extract_data();
    void extract();
    void detect_data();
    void detect();
    void services_data();
    void services();
    void everyServiceHasRows();
    void invitations_data();
    void invitations();
    void additionalHosts_data();
    void additionalHosts();
    void normalizedHosts_data();
    void normalizedHosts();
    void find_data();
    void find();
    void sameAsBeforeWithoutTheNewServices();
    void rawValues_data();
    void rawValues();
    void allCasesInOrder();
    void sameTextIsSearchedOnce();
};

void TestLinkDetection::extract_data()
{
    // Both inputs are optional so that rows can tell a missing text from an empty one.
    QTest::addColumn<OptText>("notes");
    QTest::addColumn<OptText>("location");
    // The link's text as QUrl gives it back; empty: no link.
    QTest::addColumn<QString>("expected");
    // The service expected for the link that was found, not for other links in the text; none when
    // no link is expected.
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
    // Neither scheme is http or https, so a Zoom host after it does not count.
    QTest::newRow("other schemes ignored")
        << text("ftp://zoom.us/j/42 zoommtg://zoom.us/join?confno=1") << none << QString()
        << OptType();

    // Service order decides, not position in the text.
    QTest::newRow("zoom later beats teams first")
        << text("Teams: https://teams.microsoft.com/l/meetup-join/abc then "
                "https://zoom.us/j/999")
        << none << "https://zoom.us/j/999" << OptType(MeetingType::zoom);
    // The first link matches the pattern for any host with a join path, which ranks behind the
    // named services even when it comes first in the text.
    QTest::newRow("zoom later beats generic join link first")
        << text("https://meet.example.com/join/room1 or https://zoom.us/j/5") << none
        << "https://zoom.us/j/5" << OptType(MeetingType::zoom);
    // The Teams link stands last and still wins. The expected text has %3A where the input has
    // %3a, because QUrl writes percent escapes with upper-case hex digits.
    QTest::newRow("teams beats meet and webex")
        << text("https://acme.webex.com/meet/x https://meet.google.com/abc-defg-hij "
                "https://teams.microsoft.com/l/meetup-join/19%3ameeting")
        << none << "https://teams.microsoft.com/l/meetup-join/19%3Ameeting"
        << OptType(MeetingType::teams);
    QTest::newRow("meet beats webex")
        << text("https://acme.webex.com/meet/x https://meet.google.com/abc-defg-hij") << none
        << "https://meet.google.com/abc-defg-hij" << OptType(MeetingType::googleMeet);
    // Within one service the position in the text decides, so the leftmost link is taken.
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
    // The no-break space is not ASCII, so the end of a link must be found by Unicode white space;
    // otherwise the passcode note would become part of the link.
    QTest::newRow("ends at no-break space")
        << text("https://zoom.us/j/1\u00a0(passcode 42)") << none << "https://zoom.us/j/1"
        << OptType(MeetingType::zoom);
    QTest::newRow("ends at ideographic space")
        << text("会議 https://zoom.us/j/7\u3000参加") << none << "https://zoom.us/j/7"
        << OptType(MeetingType::zoom);
    // The closing bracket ends the link, as mail programs put links between angle brackets.
    QTest::newRow("angle-bracketed") << text("<https://zoom.us/j/1?pwd=a>") << none
                                     << "https://zoom.us/j/1?pwd=a" << OptType(MeetingType::zoom);
    // Here the closing quote of the attribute ends the link, before the tag's own bracket.
    QTest::newRow("inside html anchor")
        << text("<a href=\"https://teams.microsoft.com/l/meetup-join/x\">Join</a>") << none
        << "https://teams.microsoft.com/l/meetup-join/x" << OptType(MeetingType::teams);
    QTest::newRow("ends at closing tag")
        << text("<p>https://meet.google.com/abc-defg-hij</p>") << none
        << "https://meet.google.com/abc-defg-hij" << OptType(MeetingType::googleMeet);
    // A closing parenthesis may be part of a link and does not end it, so it stays in the result.
    QTest::newRow("trailing punctuation kept")
        << text("(https://zoom.us/j/1)") << none << "https://zoom.us/j/1)"
        << OptType(MeetingType::zoom);

    // Notes first, then the location, joined by one space.
    QTest::newRow("location only") << none << text("https://zoom.us/j/77") << "https://zoom.us/j/77"
                                   << OptType(MeetingType::zoom);
    // The notes are present but empty, which must not hide the location.
    QTest::newRow("empty notes, link in location")
        << text("") << text("https://zoom.us/j/77") << "https://zoom.us/j/77"
        << OptType(MeetingType::zoom);
    QTest::newRow("notes before location, same service")
        << text("https://zoom.us/j/1") << text("https://zoom.us/j/2") << "https://zoom.us/j/1"
        << OptType(MeetingType::zoom);
    // Both texts are searched as one, so the Zoom link in the location beats the Teams link in the
    // notes.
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
    // A host alone is not enough in running text: a slash and at least one more character must
    // follow.
    QTest::newRow("bare zoom host without path")
        << text("https://zoom.us") << none << QString() << OptType();
    // The Teams pattern does not cover this prefixed host, so the link is found by its join path.
    // Its host still classifies it as Teams, which is why the type is not the general one.
    QTest::newRow("prefixed teams host via join path")
        << text("https://gov.teams.microsoft.com/join/abc") << none
        << "https://gov.teams.microsoft.com/join/abc" << OptType(MeetingType::teams);
    QTest::newRow("prefixed meet host via call path")
        << text("https://eu.meet.google.com/call/xyz") << none
        << "https://eu.meet.google.com/call/xyz" << OptType(MeetingType::googleMeet);
    // The counterpart to the join-path row: the same prefixed host without a join, meeting or call
    // path right after it is not found at all.
    QTest::newRow("prefixed teams host without join path")
        << text("https://gov.teams.microsoft.com/l/meetup-join/abc") << none << QString()
        << OptType();

    // Pattern of last resort.
    QTest::newRow("generic meeting path is other")
        << text("https://video.example.org/meeting/42") << none
        << "https://video.example.org/meeting/42" << OptType(MeetingType::other);
    // The path word needs something after its slash, since a bare join page names no meeting.
    QTest::newRow("generic join needs a tail")
        << text("https://video.example.org/join/") << none << QString() << OptType();
    // The word counts as the first part of the path only; here "rooms" comes before it.
    QTest::newRow("generic needs the word right after the host")
        << text("https://video.example.org/rooms/join/42") << none << QString() << OptType();

    // A location that is one link with even its scheme encoded is read decoded; the
    // same encoding inside notes, or around other text, is left as it is.
    QTest::newRow("location encoded whole")
        << none
        << text("https%3A%2F%2Fteams.microsoft.com%2Fl%2Fmeetup-join%2F19%253ameeting_N2Y4%2540"
                "thread.v2%2F0")
        << "https://teams.microsoft.com/l/meetup-join/19%3Ameeting_N2Y4%40thread.v2/0"
        << OptType(MeetingType::teams);
    // The blanks around the location are ignored, and the scheme and escapes may be in either
    // letter case. Notes without a link do not prevent the decoding.
    QTest::newRow("location encoded whole, upper-case scheme, with notes")
        << text("Agenda attached") << text("  HTTPS%3a%2f%2fzoom.us%2Fj%2F42 ")
        << "https://zoom.us/j/42" << OptType(MeetingType::zoom);
    QTest::newRow("encoded link in the notes is no link")
        << text("https%3A%2F%2Fzoom.us%2Fj%2F42") << none << QString() << OptType();
    // The location holds more than the encoded link, so it is not decoded and nothing in it looks
    // like a web link.
    QTest::newRow("encoded link beside other text in the location is no link")
        << none << text("Room 4 https%3A%2F%2Fzoom.us%2Fj%2F42") << QString() << OptType();

    // The first matching service decides even when its text is no valid URL.
    QTest::newRow("unparsable zoom match ends detection")
        << text("https://zoom.us/j/1{x} https://teams.microsoft.com/l/meetup-join/a") << none
        << QString() << OptType();
    // A percent sign must be followed by two hex digits, so this text is no valid URL although its
    // start looks like a Zoom link.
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
        // On failure the link that was found by mistake is printed.
        QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
    } else {
        QVERIFY(url.has_value());
        QCOMPARE(url->toString(), expected);
    }
    // Runs for both outcomes, because classifying an absent link must give no service.
    QCOMPARE(MeetingType::detect(url), type);
}

void TestLinkDetection::detect_data()
{
    // These rows classify a given link directly, with no search in text, so the link needs no page
    // after its host.
    QTest::addColumn<OptUrl>("url");
    QTest::addColumn<OptType>("type");

    QTest::newRow("no url") << OptUrl() << OptType();
    // A mailto link has no host part; the domain after the at sign belongs to its path, so it must
    // not count as Zoom.
    QTest::newRow("url without host")
        << OptUrl(QUrl(QStringLiteral("mailto:someone@zoom.us"))) << OptType();
    // The three slashes leave the host empty, and the domain is merely a folder name.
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
    // The host contains two service domains but ends in zoom.us, and that is the one that names
    // the server.
    QTest::newRow("zoom wins by order over webex in one host")
        << OptUrl(QUrl(QStringLiteral("https://webex.com.zoom.us/x")))
        << OptType(MeetingType::zoom);
    QTest::newRow("domain only in the path is other")
        << OptUrl(QUrl(QStringLiteral("https://example.org/zoom.us/j/1")))
        << OptType(MeetingType::other);
    QTest::newRow("teams.live.com") << OptUrl(QUrl(QStringLiteral("https://teams.live.com/meet/1")))
                                    << OptType(MeetingType::teams);
    // Classification works on the host alone, whereas the search in text refuses a service host
    // that has no page.
    QTest::newRow("teams host alone") << OptUrl(QUrl(QStringLiteral("https://teams.microsoft.com")))
                                      << OptType(MeetingType::teams);
    // The domain must start at a dot or at the beginning of the host, so "testzoom.us" is a
    // different domain.
    QTest::newRow("look-alike zoom host is other")
        << OptUrl(QUrl(QStringLiteral("https://testzoom.us/j/1"))) << OptType(MeetingType::other);
    QTest::newRow("zoom domain in front of another is other")
        << OptUrl(QUrl(QStringLiteral("https://zoom.us.example.com/j/1")))
        << OptType(MeetingType::other);
    // The outer host belongs to no meeting service. The type comes from the url parameter, which
    // decodes to a Teams link and ends at the ampersand.
    QTest::newRow("safe links around teams")
        << OptUrl(QUrl(QStringLiteral("https://nam12.safelinks.protection.outlook.com/?url=https%3A"
                                      "%2F%2Fteams.microsoft.com%2Fl%2Fmeetup-join%2Fx&data=1")))
        << OptType(MeetingType::teams);
    // The wrapped page is no meeting, so the result is the general type that any web link with a
    // host gets, not the absence of a type.
    QTest::newRow("safe links around an ordinary page")
        << OptUrl(QUrl(QStringLiteral("https://nam12.safelinks.protection.outlook.com/?url=https%3A"
                                      "%2F%2Fwww.example.com%2F&data=1")))
        << OptType(MeetingType::other);
    // The wrapped link is in the q parameter and is not percent-encoded, so both written forms
    // must be read.
    QTest::newRow("google redirect around meet")
        << OptUrl(QUrl(
               QStringLiteral("https://www.google.com/url?q=https://meet.google.com/abc&sa=D")))
        << OptType(MeetingType::googleMeet);
    // Sharing the parent domain is not enough: another host under google.com is not Google Meet.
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

// One link per row of the service table, each on its own: found in text and classified
// alike; look-alike hosts are no service.
void TestLinkDetection::services_data()
{
    QTest::addColumn<QString>("link");
    // None concerns the search in text only; the same link given directly is still classified as a
    // general link.
    QTest::addColumn<OptType>("type"); // none: the text has no meeting link

    const auto row = [](const char* name, const char* link, OptType type) {
        QTest::newRow(name) << QString::fromLatin1(link) << type;
    };
    using M = MeetingType;
    row("zoom.us", "https://zoom.us/j/123", M::zoom);
    row("zoom company host", "https://acme.zoom.us/my/jdoe", M::zoom);
    row("zoomgov.com", "https://agency.zoomgov.com/j/1612345678?pwd=x", M::zoom);
    row("teams.microsoft.com", "https://teams.microsoft.com/l/meetup-join/19%3Ameeting_a",
        M::teams);
    row("teams meet form", "https://teams.microsoft.com/meet/2345678901234?p=AbCd", M::teams);
    row("teams.live.com", "https://teams.live.com/meet/9312345678901?p=XyZ123", M::teams);
    row("meet.google.com", "https://meet.google.com/abc-defg-hij", M::googleMeet);
    row("webex.com", "https://acme.webex.com/acme/j.php?MTID=m0123", M::webex);
    row("gotomeeting.com", "https://global.gotomeeting.com/join/123456789", M::goToMeeting);
    row("meet.goto.com", "https://meet.goto.com/123456789", M::goToMeeting);
    row("gotomeet.me", "https://www.gotomeet.me/jdoe", M::goToMeeting);
    row("bluejeans.com", "https://bluejeans.com/123456789/0123", M::blueJeans);
    row("meet.jit.si", "https://meet.jit.si/QuarterlyPlanning", M::jitsiMeet);
    row("8x8.vc", "https://8x8.vc/vpaas-magic-cookie-1a2b/Standup", M::jitsiMeet);
    row("whereby.com", "https://whereby.com/acme-standup", M::whereby);
    row("whereby company host", "https://acme.whereby.com/standup", M::whereby);
    row("v.ringcentral.com", "https://v.ringcentral.com/join/123456789?pw=abc", M::ringCentral);
    row("meetings.ringcentral.com", "https://meetings.ringcentral.com/j/1234567890",
        M::ringCentral);
    row("video.ringcentral.com", "https://video.ringcentral.com/join/123", M::ringCentral);
    row("chime.aws", "https://chime.aws/1234567890", M::amazonChime);
    // The meeting number is in the query here and not in the path.
    row("app.chime.aws", "https://app.chime.aws/meetings/?pin=1234567890", M::amazonChime);
    row("slack huddle", "https://app.slack.com/huddle/T0123ABCD/C0456EFGH", M::slackHuddle);
    row("join.skype.com", "https://join.skype.com/AbCdEfGhIjKl", M::skype);
    row("meet.lync.com", "https://meet.lync.com/contoso/jdoe/AB12CD34", M::skype);
    row("meeting.zoho.com", "https://meeting.zoho.com/meeting/register?sessionId=123",
        M::zohoMeeting);
    row("meeting.zoho.eu", "https://meeting.zoho.eu/meeting/login/embed.jsp?key=1", M::zohoMeeting);
    row("meet.zoho.in", "https://meet.zoho.in/abcd-efg", M::zohoMeeting);
    // The host is arbitrary, so the room is recognised by its path: "/b/" and then groups of three
    // characters joined by hyphens.
    row("bigbluebutton room", "https://bbb.example.edu/b/jan-x7k-2fq", M::bigBlueButton);
    // Four groups are accepted as well as three; a row further down shows that five are not.
    row("bigbluebutton four groups", "https://bbb.example.edu/b/jan-x7k-2fq-9zz", M::bigBlueButton);
    row("greenlight rooms join", "https://greenlight.example.org/rooms/abc-def-ghi-jkl/join",
        M::bigBlueButton);
    // A third form for any host, recognised by the path of the server's join call.
    row("bigbluebutton api", "https://bbb.example.edu/bigbluebutton/api/join?meetingID=1&c=2",
        M::bigBlueButton);
    row("any host with a join path", "https://video.example.org/join/42", M::other);

    // Look-alikes and near misses.
    row("testzoom.us", "https://testzoom.us/j/123", {});
    // The service domain must end the host. Here it is only the beginning of a host under
    // example.com.
    row("zoom.us.example.com", "https://zoom.us.example.com/j/123", {});
    // A hyphen is no boundary between host labels, so "my-zoom.us" is a domain of its own.
    row("hyphen before zoom.us", "https://my-zoom.us/j/123", {});
    row("zoomgov look-alike", "https://notzoomgov.com/j/1", {});
    row("teams.microsoft.com.example.net", "https://teams.microsoft.com.example.net/l/x", {});
    row("meet.google.com.evil", "https://meet.google.com.evil.net/abc-defg-hij", {});
    row("fake bluejeans", "https://fakebluejeans.com/123456789", {});
    row("meet.jit.si look-alike", "https://meet.jit.si.example.com/Room", {});
    row("whereby look-alike", "https://notwhereby.com/room", {});
    // The service is bound to particular hosts of this domain, so its ordinary web pages are not
    // meetings.
    row("ringcentral marketing page", "https://www.ringcentral.com/legal.html", {});
    row("chime look-alike", "https://chime.aws.example.com/1234567890", {});
    // Slack hosts carry ordinary channel links too, so the huddle path is required.
    row("slack page that is no huddle", "https://acme.slack.com/archives/C0456", {});
    row("slack look-alike", "https://myslack.com/huddle/T1/C2", {});
    row("skype home page", "https://www.skype.com/en/", {});
    row("zoho look-alike", "https://meeting.zoho.com.example.net/m/x", {});
    // The groups have three, one and four characters, so this is an ordinary page on an arbitrary
    // host.
    row("room name of the wrong shape", "https://example.com/b/not-a-room", {});
    // A search that stopped after four groups would accept this link, so what follows the name has
    // to be checked as well.
    row("room name with a fifth group", "https://example.com/b/abc-def-ghi-jkl-mno", {});
    // The last part has the shape of a room name, but the path begins with "blog" and not with "b"
    // alone.
    row("blog path", "https://example.com/blog/abc-def-ghi", {});
    row("rooms path without join", "https://example.com/rooms/abc-def-ghi", {});
}

void TestLinkDetection::services()
{
    QFETCH(QString, link);
    QFETCH(OptType, type);
    // The link is set between other words; the space before the parenthesis must end it, or the
    // remark would be taken in.
    const OptUrl found = CalendarEvent::extractMeetingURL(
        QStringLiteral("Join: ") + link + QStringLiteral(" (see you)"), std::nullopt);
    if (!type) {
        QVERIFY2(!found, qPrintable(found ? found->toString() : QString()));
        // Given as a link, it is just a link.
        QCOMPARE(MeetingType::detect(QUrl(link)), OptType(MeetingType::other));
        // The checks below read the link that was found, and this row has none.
        return;
    }
    QVERIFY(found.has_value());
    // Both sides go through QUrl, so differences such as the letter case of escapes do not matter.
    QCOMPARE(found->toString(), QUrl(link).toString());
    QCOMPARE(MeetingType::detect(found), type);
    // Classifies the original text as well as the link that was found, so the two ways to a type
    // cannot drift apart unnoticed.
    QCOMPARE(MeetingType::detect(QUrl(link)), type);
}

void TestLinkDetection::everyServiceHasRows()
{
    // Includes the general type, which therefore needs a rule of its own in the table. A service
    // added to the enum without a rule fails here and is named in the message.
    for (MeetingType type : MeetingType::allCases()) {
        bool found = false;
        for (const auto& rule : MeetingLinks::rules())
            found = found || rule.service == MeetingType::Value(type);
        QVERIFY2(found, qPrintable(type.rawValue()));
    }
}

// Invitations as calendar servers and mail systems deliver them: text -> service, link.
void TestLinkDetection::invitations_data()
{
    QTest::addColumn<QString>("text");
    // Written exactly as it stands in the text, because the test also checks that the text
    // contains it.
    QTest::addColumn<QString>("expected"); // as found in the text; empty: none
    QTest::addColumn<OptType>("type");

    // Decoded as UTF-8, since some texts contain no-break spaces and a dash outside ASCII.
    const auto row = [](const char* name, const char* text, const char* expected, OptType type) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected) << type;
    };
    using M = MeetingType;

    row("zoom plain",
        "Anna Schmidt is inviting you to a scheduled Zoom meeting.\n\nTopic: Weekly sync\n\n"
        "Join Zoom Meeting\nhttps://us06web.zoom.us/j/85012345678?pwd=dGhpc2lz\n\n"
        "Meeting ID: 850 1234 5678\nPasscode: 314159\n\n---\n\nOne tap mobile\n"
        "+16469313860,,85012345678#,,,,*314159# US\n\n"
        "Find your local number: https://us06web.zoom.us/u/kdQx8Wz1\n",
        "https://us06web.zoom.us/j/85012345678?pwd=dGhpc2lz", M::zoom);
    // The local numbers page is a Zoom link and comes first, so taking the leftmost match would be
    // wrong. Within a service, a link to a join page is preferred to other pages.
    row("zoom local numbers link before the join link",
        "Find your local number: https://us06web.zoom.us/u/kdQx8Wz1\n"
        "Join Zoom Meeting https://us06web.zoom.us/j/85012345678?pwd=abc",
        "https://us06web.zoom.us/j/85012345678?pwd=abc", M::zoom);
    // An event page is on a Zoom host too but joins nothing; the /w/ link after it does.
    row("zoom event page before the join link",
        "View event: https://events.zoom.us/ev/AbC123xyz\nJoin: https://acme.zoom.us/w/9876543210",
        "https://acme.zoom.us/w/9876543210", M::zoom);
    row("zoom web client join",
        "Can't start the app? https://zoom.us/u/abc or https://zoom.us/wc/join/85012345678",
        "https://zoom.us/wc/join/85012345678", M::zoom);
    // The web client also writes the meeting number before the word "join"; both orders must count
    // as join pages.
    row("zoom web client id-then-join",
        "https://zoom.us/u/abc https://zoom.us/wc/85012345678/join?pwd=x",
        "https://zoom.us/wc/85012345678/join?pwd=x", M::zoom);
    // With no join page in the text, another page of the service is still taken, so the preference
    // does not discard links.
    row("zoom only an invite link is still the zoom link", "Numbers: https://zoom.us/u/kdQx8Wz1",
        "https://zoom.us/u/kdQx8Wz1", M::zoom);
    // Both /s/ and /j/ are join pages and rank equally, so the position in the text decides again.
    row("zoom two join links: the first", "https://zoom.us/s/111 then https://zoom.us/j/222",
        "https://zoom.us/s/111", M::zoom);
    // The link is taken as written: "&amp;" is not turned back into "&", so the query keeps the
    // markup's form. The quote that closes the attribute ends it.
    row("zoom html with &amp;",
        "<p>Join Zoom Meeting<br><a href=\"https://acme.zoom.us/j/98765432100?pwd=QWxh&amp;"
        "from=addon\">https://acme.zoom.us/j/98765432100?pwd=QWxh&amp;from=addon</a></p>",
        "https://acme.zoom.us/j/98765432100?pwd=QWxh&amp;from=addon", M::zoom);
    row("zoomgov plain", "Join ZoomGov Meeting\nhttps://agency.zoomgov.com/j/1612345678?pwd=Ab12\n",
        "https://agency.zoomgov.com/j/1612345678?pwd=Ab12", M::zoom);

    // The text holds several microsoft.com pages and a Teams options page besides the join link.
    // The result stops at the closing bracket and keeps the encoded context parameter whole.
    row("teams outlook plain",
        "Microsoft Teams meeting\nJoin on your computer, mobile app or room device\n"
        "Click here to join the meeting<https://teams.microsoft.com/l/meetup-join/"
        "19%3ameeting_N2Q%40thread.v2/0?context=%7b%22Tid%22%3a%22x%22%7d>\n"
        "Meeting ID: 241 837 650 912\nPasscode: Xk7pQ2\n"
        "Download Teams<https://www.microsoft.com/en-us/microsoft-teams/download-app> | "
        "Join on the web<https://www.microsoft.com/microsoft-teams/join-a-meeting>\n"
        "Learn More<https://aka.ms/JoinTeamsMeeting> | Meeting options<https://teams.microsoft"
        ".com/meetingOptions/?organizerId=x&tenantId=y&threadId=z&language=en-US>",
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Q%40thread.v2/0?context=%7b%22Tid"
        "%22%3a%22x%22%7d",
        M::teams);
    // The options page is on the same host as the join link and stands before it, so the host
    // alone cannot decide between the two.
    row("teams meeting options before the join link",
        "Meeting options<https://teams.microsoft.com/meetingOptions/?organizerId=x>\n"
        "Join: https://teams.microsoft.com/meet/2345678901234?p=AbCdEfGh",
        "https://teams.microsoft.com/meet/2345678901234?p=AbCdEfGh", M::teams);
    // The dial-in page is on a host under the Teams domain and must not be taken for the meeting.
    row("teams dial-in page before the join link",
        "Find a local number<https://dialin.teams.microsoft.com/8551f4c1?id=452213316>\n"
        "<https://teams.microsoft.com/l/meetup-join/19%3ameeting_x>",
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x", M::teams);
    row("teams html body",
        "<div><a href=\"https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0?"
        "context=%7b%7d&amp;btype=a&amp;role=a\" target=\"_blank\">Join the meeting now</a></div>"
        "<div><a href=\"https://teams.microsoft.com/meetingOptions/?organizerId=1\">Meeting "
        "options</a></div>",
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0?context=%7b%7d"
        "&amp;btype=a&amp;role=a",
        M::teams);
    row("teams for personal use",
        "Microsoft Teams meeting\nJoin: https://teams.live.com/meet/9312345678901?p=XyZ123\n"
        "Meeting ID: 931 234 567 890 1\nPasscode: ab12",
        "https://teams.live.com/meet/9312345678901?p=XyZ123", M::teams);

    // The phone number and help pages are on other hosts and do not count as Meet links.
    row("meet plain",
        "Join with Google Meet: https://meet.google.com/abc-defg-hij\n"
        "Or dial: (US) +1 413-555-0123 PIN: 123456789#\n"
        "More phone numbers: https://tel.meet/abc-defg-hij?pin=123456789\n\n"
        "Learn more about Meet at: https://support.google.com/a/users/answer/9282720",
        "https://meet.google.com/abc-defg-hij", M::googleMeet);
    // The visible text of the anchor has no scheme, so the link can only come from the attribute,
    // including its query.
    row("meet html",
        "-::~:~::~:~:~:~:~:~::~:~::-<br>Join with Google Meet: <a href=\"https://meet.google.com/"
        "abc-defg-hij?hs=224\">meet.google.com/abc-defg-hij</a><br>",
        "https://meet.google.com/abc-defg-hij?hs=224", M::googleMeet);
    row("meet followed by no-break spaces",
        "Join: https://meet.google.com/abc-defg-hij\u00a0\u00a0(Google Meet)",
        "https://meet.google.com/abc-defg-hij", M::googleMeet);

    row("webex plain",
        "Join meeting\nhttps://acme.webex.com/acme/j.php?MTID=m0123456789abcdef\n\n"
        "Meeting number (access code): 2634 123 4567\nMeeting password: abcDEF12",
        "https://acme.webex.com/acme/j.php?MTID=m0123456789abcdef", M::webex);
    row("webex html with &amp;",
        "<a href=\"https://acme.webex.com/acme/j.php?MTID=m01&amp;from=cal\">Join meeting</a>",
        "https://acme.webex.com/acme/j.php?MTID=m01&amp;from=cal", M::webex);

    row("goto plain",
        "Please join my meeting from your computer, tablet or smartphone.\n"
        "https://meet.goto.com/123456789\n\nYou can also dial in using your phone.\n"
        "Access Code: 123-456-789\nUnited States: +1 (571) 317-3112\n\n"
        "New to GoTo Meeting? Get the app now and be ready when your first meeting starts:\n"
        "https://meet.goto.com/install",
        "https://meet.goto.com/123456789", M::goToMeeting);
    // The install page carries the same meeting number as the join link, so a number in the path
    // does not make it a join page.
    row("goto install page before the join link",
        "Get the app: https://global.gotomeeting.com/install/123456789\n"
        "Join: https://global.gotomeeting.com/join/123456789",
        "https://global.gotomeeting.com/join/123456789", M::goToMeeting);
    // On this host the page follows the domain directly, so the word "install" has to be told
    // apart from a meeting number.
    row("goto app page before the join link",
        "New to GoTo Meeting? https://meet.goto.com/install\nJoin: https://meet.goto.com/987654321",
        "https://meet.goto.com/987654321", M::goToMeeting);
    row("goto html",
        "<p>Please join my meeting.<br><a href=\"https://meet.goto.com/123456789\">"
        "https://meet.goto.com/123456789</a></p>",
        "https://meet.goto.com/123456789", M::goToMeeting);

    // The download page comes before the meeting and the test call after it. The first must be
    // passed over, and the second loses by position.
    row("bluejeans plain",
        "First time joining a BlueJeans Video Meeting? https://www.bluejeans.com/downloads\n"
        "To join the Meeting:\nhttps://bluejeans.com/123456789/0123?src=calendarLink\n\n"
        "Want to test your video connection?\nhttps://bluejeans.com/111",
        "https://bluejeans.com/123456789/0123?src=calendarLink", M::blueJeans);
    row("bluejeans html with &amp;",
        "<a href=\"https://bluejeans.com/123456789/0123?src=htmlEmail&amp;lang=en\">Join</a>",
        "https://bluejeans.com/123456789/0123?src=htmlEmail&amp;lang=en", M::blueJeans);

    // The dial-in page is on the same host as the room, but the room comes first and is the
    // expected result.
    row("jitsi plain",
        "Click the following link to join the meeting:\nhttps://meet.jit.si/QuarterlyReview\n\n"
        "=====\n\nJust want to dial in on your phone?\n\n"
        "Dial-in: https://meet.jit.si/static/dialInInfo.html?room=QuarterlyReview",
        "https://meet.jit.si/QuarterlyReview", M::jitsiMeet);
    row("jitsi followed by no-break space",
        "Room: https://meet.jit.si/Standup\u00a0\u2013 be on time", "https://meet.jit.si/Standup",
        M::jitsiMeet);

    row("whereby plain", "Join the meeting: https://whereby.com/acme-standup\n",
        "https://whereby.com/acme-standup", M::whereby);
    row("whereby html", "<a href=\"https://acme.whereby.com/standup\">Open the room</a>",
        "https://acme.whereby.com/standup", M::whereby);

    row("ringcentral plain",
        "Join video meeting: https://v.ringcentral.com/join/123456789?pw=abc\n"
        "Password: 123\nDial in: +1 650 419 1505",
        "https://v.ringcentral.com/join/123456789?pw=abc", M::ringCentral);
    row("ringcentral html with &amp;",
        "<a href=\"https://v.ringcentral.com/join/123456789?pw=abc&amp;src=cal\">Join</a>",
        "https://v.ringcentral.com/join/123456789?pw=abc&amp;src=cal", M::ringCentral);

    row("chime plain",
        "Amazon Chime meeting\nClick to join the meeting: https://chime.aws/1234567890\n"
        "Meeting ID: 1234 56 7890",
        "https://chime.aws/1234567890", M::amazonChime);
    row("chime html", "<a href=\"https://app.chime.aws/meetings/?pin=1234567890&amp;x=1\">Join</a>",
        "https://app.chime.aws/meetings/?pin=1234567890&amp;x=1", M::amazonChime);

    // The channel link is first and on a Slack host, yet it opens no huddle and is passed over.
    row("slack huddle plain",
        "Channel: https://acme.slack.com/archives/C0456EFGH\n"
        "Huddle: https://app.slack.com/huddle/T0123ABCD/C0456EFGH",
        "https://app.slack.com/huddle/T0123ABCD/C0456EFGH", M::slackHuddle);

    row("skype plain",
        "Join Skype Meeting\nhttps://join.skype.com/AbCdEfGhIjKl\nTrouble joining? Try Skype Web "
        "App",
        "https://join.skype.com/AbCdEfGhIjKl", M::skype);
    row("skype for business html",
        "<a href=\"https://meet.lync.com/contoso/jdoe/AB12CD34\">Join Skype Meeting</a>",
        "https://meet.lync.com/contoso/jdoe/AB12CD34", M::skype);

    row("zoho plain",
        "Join meeting: https://meeting.zoho.eu/meeting/register?sessionId=1234567890\n"
        "Meeting ID: 123 456 7890",
        "https://meeting.zoho.eu/meeting/register?sessionId=1234567890", M::zohoMeeting);
    row("zoho html with &amp;",
        "<a href=\"https://meeting.zoho.com/meeting/login/embedmeeting.jsp?ETOKEN=a&amp;x=1\">"
        "Join</a>",
        "https://meeting.zoho.com/meeting/login/embedmeeting.jsp?ETOKEN=a&amp;x=1", M::zohoMeeting);

    row("bigbluebutton plain", "Seminar room: https://bbb.example.edu/b/jan-x7k-2fq\n",
        "https://bbb.example.edu/b/jan-x7k-2fq", M::bigBlueButton);
    row("greenlight html",
        "<a href=\"https://greenlight.example.org/rooms/abc-def-ghi-jkl/join\">Join room</a>",
        "https://greenlight.example.org/rooms/abc-def-ghi-jkl/join", M::bigBlueButton);

    // Service order across services, as it always was: Zoom first, the any-service path last.
    row("new service before a zoom link loses to it",
        "https://meet.jit.si/Room then https://zoom.us/j/1", "https://zoom.us/j/1", M::zoom);
    // The generic link comes first in the text, but a named service is always tried before the
    // join path on any host.
    row("new service beats a generic join path",
        "https://video.example.org/join/1 https://whereby.com/room", "https://whereby.com/room",
        M::whereby);

    // Wrapped links: found as they are, classified by the link they wrap.
    row("safe links around teams",
        "Join<https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft"
        ".com%2Fl%2Fmeetup-join%2F19%253ameeting_abc%2540thread.v2%2F0%3Fcontext%3D%257b%257d&"
        "data=05%7C02%7Cjdoe%40contoso.com%7C&sdata=AbC%3D&reserved=0>",
        "https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft.com%2Fl"
        "%2Fmeetup-join%2F19%253ameeting_abc%2540thread.v2%2F0%3Fcontext%3D%257b%257d&data=05%7C02"
        "%7Cjdoe%40contoso.com%7C&sdata=AbC%3D&reserved=0",
        M::teams);
    // The result is the whole redirect, not the Meet link inside it. For the type, the wrapped
    // link ends at the ampersand that begins "&amp;".
    row("google redirect around meet",
        "<a href=\"https://www.google.com/url?q=https://meet.google.com/abc-defg-hij&amp;sa=D&amp;"
        "source=calendar&amp;usg=AOvVaw0\">Join</a>",
        "https://www.google.com/url?q=https://meet.google.com/abc-defg-hij&amp;sa=D&amp;source="
        "calendar&amp;usg=AOvVaw0",
        M::googleMeet);
    // A wrapper is not a meeting by itself: what it wraps is an ordinary page, so nothing is
    // found. Given directly, such a link would be classified as a general one.
    row("safe links around an ordinary page",
        "Agenda<https://eur01.safelinks.protection.outlook.com/?url=https%3A%2F%2Fwww.example.com"
        "%2Fagenda.pdf&data=05%7C01&reserved=0>",
        "", {});
    // The wrapped link's own query is encoded as %3F and %3D, so it stays inside the url
    // parameter, which ends at the first plain ampersand.
    row("safe links around zoom in html",
        "<a href=\"https://nam04.safelinks.protection.outlook.com/?url=https%3A%2F%2Fus02web.zoom"
        ".us%2Fj%2F8501%3Fpwd%3Dabc&amp;data=05%7C01&amp;reserved=0\">Join</a>",
        "https://nam04.safelinks.protection.outlook.com/?url=https%3A%2F%2Fus02web.zoom.us%2Fj%2F"
        "8501%3Fpwd%3Dabc&amp;data=05%7C01&amp;reserved=0",
        M::zoom);
    row("u= redirector around whereby",
        "https://l.example.net/?u=https%3A%2F%2Fwhereby.com%2Facme&h=AT0",
        "https://l.example.net/?u=https%3A%2F%2Fwhereby.com%2Facme&h=AT0", M::whereby);
    // The wrapped link takes the rank of the service it wraps. It counts as Meet and so loses to
    // the Zoom link after it.
    row("a wrapped meeting's service order holds",
        "https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fmeet.google.com%2Fabc "
        "https://zoom.us/j/1",
        "https://zoom.us/j/1", M::zoom);
    // The preference for join pages looks inside wrappers too: the wrapped /u/ page comes first
    // but gives way to the /j/ link.
    row("wrapped zoom invite link loses to a plain join link",
        "https://r.example.com/?url=https%3A%2F%2Fzoom.us%2Fu%2Fabc https://zoom.us/j/5",
        "https://zoom.us/j/5", M::zoom);
    // The wrapped address must itself be http or https, even though its host and path are those of
    // a Zoom meeting.
    row("wrapped non-web link is nothing", "https://r.example.com/?url=ftp%3A%2F%2Fzoom.us%2Fj%2F1",
        "", {});
    row("wrapped link decoded once only",
        "https://r.example.com/?url=https%253A%252F%252Fzoom.us%252Fj%252F1", "", {});
    // The question mark comes after the number sign, so it belongs to the fragment, and the link
    // has no query at all.
    row("wrapping parameter in the fragment is no wrapper",
        "https://r.example.com/page#x?url=https%3A%2F%2Fzoom.us%2Fj%2F1", "", {});
}

void TestLinkDetection::invitations()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(OptType, type);
    const OptUrl url = CalendarEvent::extractMeetingURL(text, std::nullopt);
    if (expected.isEmpty()) {
        QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
    } else {
        QVERIFY(url.has_value());
        // Strict mode does not repair a malformed expected link. Going through QUrl gives both
        // sides the same spelling of host and escapes.
        QCOMPARE(url->toString(), QUrl(expected, QUrl::StrictMode).toString());
        // Checks the table itself: an expected link that differs from the text only in spelling
        // would pass the comparison above but fail here.
        QVERIFY(text.contains(expected));
    }
    QCOMPARE(MeetingType::detect(url), type);
}

void TestLinkDetection::additionalHosts_data()
{
    // Hosts as a user might write them; the object under test brings them into a common form.
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<OptType>("type");

    const QString jitsi = QStringLiteral("Join: https://jitsi.example.org/TeamRoom today");
    // The baseline: the host is of no known service and the path is a plain room name, so without
    // the setting nothing is found.
    QTest::newRow("no own hosts") << QStringList() << jitsi << QString() << OptType();
    // A configured host makes the link count but names no service, so the type is the general one
    // whatever the host is called.
    QTest::newRow("own jitsi host")
        << QStringList{QStringLiteral("jitsi.example.org")} << jitsi
        << "https://jitsi.example.org/TeamRoom" << OptType(MeetingType::other);
    // Blanks, scheme, capitals and the final slash must not keep an entry from matching.
    QTest::newRow("written as a link, in capitals")
        << QStringList{QStringLiteral(" https://JITSI.Example.org/ ")} << jitsi
        << "https://jitsi.example.org/TeamRoom" << OptType(MeetingType::other);
    // An entry stands for that one host and does not extend to the hosts below it.
    QTest::newRow("a host under it is not it")
        << QStringList{QStringLiteral("example.org")} << jitsi << QString() << OptType();
    // The link on the configured host comes first but ranks behind the named services, like the
    // generic join path.
    QTest::newRow("named services still come first")
        << QStringList{QStringLiteral("jitsi.example.org")}
        << QStringLiteral("https://jitsi.example.org/Room https://whereby.com/acme")
        << "https://whereby.com/acme" << OptType(MeetingType::whereby);
    // The final slash alone is not a page, so the front page of a configured host is not taken for
    // a room.
    QTest::newRow("needs a page after the host")
        << QStringList{QStringLiteral("jitsi.example.org")}
        << QStringLiteral("https://jitsi.example.org/") << QString() << OptType();
    // Configured hosts are also recognised inside a wrapper, and the wrapper's own link is
    // returned whole.
    QTest::newRow("wrapped own host")
        << QStringList{QStringLiteral("bbb.example.com")}
        << QStringLiteral("https://x.safelinks.protection.outlook.com/?url=https%3A%2F%2Fbbb"
                          ".example.com%2Froom&data=1")
        << "https://x.safelinks.protection.outlook.com/?url=https%3A%2F%2Fbbb.example.com%2Froom"
           "&data=1"
        << OptType(MeetingType::other);
}

void TestLinkDetection::additionalHosts()
{
    QFETCH(QStringList, hosts);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(OptType, type);
    // The members are, in order, the declared links, the notes, the location and the event's own
    // link. This test fills in the notes alone.
    const MeetingLink link = MeetingLinks(hosts).find({{}, text, std::nullopt, std::nullopt});
    if (expected.isEmpty()) {
        QVERIFY2(!link.url, qPrintable(link.url ? link.url->toString() : QString()));
    } else {
        QVERIFY(link.url.has_value());
        QCOMPARE(link.url->toString(), expected);
    }
    QCOMPARE(link.type, type);
}

void TestLinkDetection::normalizedHosts_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QStringList>("normalized");

    QTest::newRow("empty") << QStringList() << QStringList();
    // A blank entry and an empty one are dropped and do not become a host that matches everything
    // or nothing.
    QTest::newRow("bare and blank")
        << QStringList{QStringLiteral("meet.example.org"), QStringLiteral("  "), QString()}
        << QStringList{QStringLiteral("meet.example.org")};
    // Four entries become two hosts. Path, port, user name and final dot are removed and letters
    // lowered before duplicates are dropped, and the order of first appearance is kept.
    QTest::newRow("links, ports, capitals, trailing dots, duplicates")
        << QStringList{QStringLiteral("https://Meet.Example.org/room"),
                       QStringLiteral("meet.example.org:8443"), QStringLiteral("BBB.example.com."),
                       QStringLiteral("user@bbb.example.com")}
        << QStringList{QStringLiteral("meet.example.org"), QStringLiteral("bbb.example.com")};
    // An entry that cannot be a host is left out and is not cut at the space.
    QTest::newRow("inner space is no host")
        << QStringList{QStringLiteral("meet example")} << QStringList();
}

void TestLinkDetection::normalizedHosts()
{
    QFETCH(QStringList, hosts);
    QFETCH(QStringList, normalized);
    QCOMPARE(MeetingLinks::normalizedHosts(hosts), normalized);
}

void TestLinkDetection::find_data()
{
    QTest::addColumn<QList<QUrl>>("declared");
    QTest::addColumn<OptText>("notes");
    QTest::addColumn<OptUrl>("url");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<OptType>("type");

    // Used in several rows as the competitor: a Zoom link ranks first in text, so a result other
    // than this one shows that a declared link took precedence.
    const OptText zoomNotes = text("Join https://zoom.us/j/1");
    const QUrl teams(QStringLiteral("https://teams.microsoft.com/l/meetup-join/x"));
    // Service order does not apply between declared links and text; the declared Teams link wins
    // over Zoom.
    QTest::newRow("declared link before the text")
        << QList<QUrl>{teams} << zoomNotes << OptUrl() << teams.toString()
        << OptType(MeetingType::teams);
    // The telephone link is skipped and the next one taken. The Teams link after it would come
    // earlier in service order, so declared links are judged by their position.
    QTest::newRow("first declared web link")
        << QList<QUrl>{QUrl(QStringLiteral("tel:+15550100")),
                       QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")), teams}
        << zoomNotes << OptUrl() << "https://meet.google.com/abc-defg-hij"
        << OptType(MeetingType::googleMeet);
    // A declared link is taken on the source's word: it needs no known service or join path and
    // gets the general type.
    QTest::newRow("declared link of no known service")
        << QList<QUrl>{QUrl(QStringLiteral("https://conf.example.org/r/1"))} << zoomNotes
        << OptUrl() << "https://conf.example.org/r/1" << OptType(MeetingType::other);
    // With declared links present but none for the web, the search goes on in the text as if there
    // were no declaration.
    QTest::newRow("no declared web link: the text")
        << QList<QUrl>{QUrl(QStringLiteral("sip:123@example.org"))} << zoomNotes << OptUrl()
        << "https://zoom.us/j/1" << OptType(MeetingType::zoom);
    QTest::newRow("event link searched last")
        << QList<QUrl>{} << text("Agenda only")
        << OptUrl(QUrl(QStringLiteral("https://meet.jit.si/Room"))) << "https://meet.jit.si/Room"
        << OptType(MeetingType::jitsiMeet);
    // The event's own link is last in position only. It is searched together with the notes, so
    // its Zoom link beats the Jitsi link there.
    QTest::newRow("event link in service order with the notes")
        << QList<QUrl>{} << text("https://meet.jit.si/Room")
        << OptUrl(QUrl(QStringLiteral("https://zoom.us/j/9"))) << "https://zoom.us/j/9"
        << OptType(MeetingType::zoom);
    QTest::newRow("nothing at all")
        << QList<QUrl>{} << OptText() << OptUrl() << QString() << OptType();
}

void TestLinkDetection::find()
{
    QFETCH(QList<QUrl>, declared);
    QFETCH(OptText, notes);
    QFETCH(OptUrl, url);
    QFETCH(QString, expected);
    QFETCH(OptType, type);
    // The location is always left out here; rows that need one are in the extraction table.
    const MeetingLink link = MeetingLinks().find({declared, notes, std::nullopt, url});
    // An empty expectation must mean no link at all, so it is checked separately and not through
    // the fallback value.
    if (expected.isEmpty())
        QVERIFY(!link.url);
    else
        QCOMPARE(link.url.value_or(QUrl()).toString(), expected);
    QCOMPARE(link.type, type);
}

namespace {

// Link detection as it was before more services, join pages and wrapped links: five
// patterns in service order, the leftmost match of the first that matches; the host
// classified by the domain it contains.
std::optional<QUrl> formerExtract(const QString& text)
{
    // One or more characters up to white space, an angle bracket or a double quote. The plus sign
    // is why a host with nothing after its slash does not match.
    const QString tail = QStringLiteral("[^\\s<>\"]+");
    const QStringList patterns{
        QStringLiteral("https?://[\\w.-]*zoom\\.us/") + tail,
        QStringLiteral("https?://teams\\.microsoft\\.com/") + tail,
        QStringLiteral("https?://meet\\.google\\.com/") + tail,
        QStringLiteral("https?://[\\w.-]*webex\\.com/") + tail,
        QStringLiteral("https?://[\\w.-]+/(?:join|meeting|call)/") + tail,
    };
    // The outer order is that of the services: a later pattern is tried only when the earlier ones
    // match nowhere in the text.
    for (const QString& pattern : patterns) {
        // The Unicode option lets the white-space class cover the no-break and ideographic spaces
        // that the random texts use as separators. Without it the two searches would end links at
        // different places.
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch())
            continue;
        const QUrl url(m.captured(0), QUrl::StrictMode);
        // The first pattern that matches ends the search even when its text is no valid URL, so a
        // broken Zoom link gives no link at all and not the next service's.
        return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
    }
    return std::nullopt;
}

OptType formerDetect(const OptUrl& url)
{
    // Tells a missing link, or one without a host, from a web link of no known service, which gets
    // the general type below.
    if (!url || url->host().isEmpty())
        return std::nullopt;
    const QString host = url->host().toLower();
    const std::array<std::pair<const char*, MeetingType::Value>, 4> byDomain{{
        {"zoom.us", MeetingType::zoom},
        {"teams.microsoft.com", MeetingType::teams},
        {"meet.google.com", MeetingType::googleMeet},
        {"webex.com", MeetingType::webex},
    }};
    // Looks for the domain anywhere in the host, so "testzoom.us" would count as Zoom here. The
    // random texts must therefore contain no such hosts, or the two classifications would differ.
    for (const auto& [domain, type] : byDomain)
        if (host.contains(QLatin1String(domain)))
            return MeetingType(type);
    return MeetingType(MeetingType::other);
}

} // namespace

// Texts with only the first four services' join links, any-service paths, ordinary links
// and markup: the same link and service as the five former patterns gave.
void TestLinkDetection::sameAsBeforeWithoutTheNewServices()
{
    // The choice of pieces is part of the test. Zoom pages that join nothing, wrapped links, hosts
    // of the later services and hosts that merely contain a service domain must stay out, because
    // the reference search treats them differently by design.
    const QStringList pieces{
        // The four services' join links.
        "https://zoom.us/j/123", "https://acme.zoom.us/j/9?pwd=Ab", "HTTPS://US02WEB.ZOOM.US/J/77",
        "https://zoom.us/my/jdoe", "http://zoom.us/s/5", "https://agency.zoom.us/w/8",
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x",
        "Https://Teams.Microsoft.com/l/meetup-join/abc?context=%7b%7d",
        "https://meet.google.com/abc-defg-hij", "https://meet.google.com/xyz-abcd-efg?hs=1",
        "https://acme.webex.com/meet/jdoe", "https://x.my.webex.com/x/j.php?MTID=1",
        // Any-service paths, on prefixed service hosts too.
        "https://video.example.org/join/42", "https://eu.meet.google.com/call/xyz",
        "https://gov.teams.microsoft.com/join/abc", "https://conf.example.net/meeting/7",
        // Not meeting links.
        "https://www.example.com/docs/q3.pdf", "https://aka.ms/JoinTeamsMeeting",
        "https://support.google.com/a/answer/1", "https://gov.teams.microsoft.com/l/x",
        "https://zoom.us", "https://teams.microsoft.com", "https://video.example.org/join/",
        "https://video.example.org/rooms/join/4", "ftp://zoom.us/j/1", "mailto:jdoe@zoom.us",
        // Texts that do not parse as links.
        "https://zoom.us/j/1{x}", "https://meet.google.com/a%zz",
        // Prose and the starts of links.
        "Agenda:", "Join:", "会議", "Meeting ID: 850 1234", "zoom.us", "teams", "http://",
        "https://", "://", "https:/", "/j/1", "Passcode: 31"};
    // Some of these, such as "(" and "&amp;", do not end a link, so neighbouring pieces can run
    // together into one long link. Both searches must agree on those as well.
    const QStringList separators{" ", "\n", "\t",         "\u00a0", "\u3000", "<br>", "\">",
                                 "<", ">",  "<a href=\"", "&amp;",  "(",      ") ",   " - "};
    // The fixed seed produces the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(19);
    int withLink = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // The bound is exclusive, so a text has one to six pieces.
        const int count = 1 + int(random.bounded(6));
        for (int i = 0; i < count; ++i) {
            text += separators.at(random.bounded(int(separators.size())));
            text += pieces.at(random.bounded(int(pieces.size())));
        }
        const OptUrl now = CalendarEvent::extractMeetingURL(text, std::nullopt);
        const OptUrl before = formerExtract(text);
        // Compares the links themselves, including the case where neither search finds one, and
        // prints the whole text on failure.
        QVERIFY2(now == before, qPrintable(text));
        QVERIFY2(MeetingType::detect(now) == formerDetect(before), qPrintable(text));
        // Counts texts with a link for the check after the loop, which keeps the comparison from
        // passing merely because both sides found nothing.
        withLink += now.has_value() ? 1 : 0;
    }
    // The texts are not all without a link (nor all with one).
    QVERIFY(withLink > 1000 && withLink < 3900);
}

void TestLinkDetection::rawValues_data()
{
    // The first rows give one name for each service; the last four are texts that must not be
    // accepted.
    QTest::addColumn<QString>("raw");
    QTest::addColumn<OptType>("type");

    QTest::newRow("Zoom") << "Zoom" << OptType(MeetingType::zoom);
    QTest::newRow("Microsoft Teams") << "Microsoft Teams" << OptType(MeetingType::teams);
    QTest::newRow("Google Meet") << "Google Meet" << OptType(MeetingType::googleMeet);
    QTest::newRow("Webex") << "Webex" << OptType(MeetingType::webex);
    QTest::newRow("GoTo Meeting") << "GoTo Meeting" << OptType(MeetingType::goToMeeting);
    QTest::newRow("BlueJeans") << "BlueJeans" << OptType(MeetingType::blueJeans);
    QTest::newRow("Jitsi Meet") << "Jitsi Meet" << OptType(MeetingType::jitsiMeet);
    QTest::newRow("Whereby") << "Whereby" << OptType(MeetingType::whereby);
    QTest::newRow("RingCentral") << "RingCentral" << OptType(MeetingType::ringCentral);
    QTest::newRow("Amazon Chime") << "Amazon Chime" << OptType(MeetingType::amazonChime);
    QTest::newRow("Slack huddles") << "Slack huddles" << OptType(MeetingType::slackHuddle);
    QTest::newRow("Skype") << "Skype" << OptType(MeetingType::skype);
    QTest::newRow("Zoho Meeting") << "Zoho Meeting" << OptType(MeetingType::zohoMeeting);
    QTest::newRow("BigBlueButton") << "BigBlueButton" << OptType(MeetingType::bigBlueButton);
    // The general type is written as "Meeting", so its name in the code, "other", is not a valid
    // value, as a row below checks.
    QTest::newRow("Meeting") << "Meeting" << OptType(MeetingType::other);
    // The match is exact: neither letter case nor blanks at the end are forgiven.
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
    // The way back is checked for accepted values only, since a refused text has no type to write
    // out.
    if (type)
        QCOMPARE(type->rawValue(), raw);
}

void TestLinkDetection::allCasesInOrder()
{
    // Both the members and their order are fixed here, so a new service has to be added to this
    // list at its proper place.
    const QList<MeetingType> expected{
        MeetingType::zoom,        MeetingType::teams,         MeetingType::googleMeet,
        MeetingType::webex,       MeetingType::goToMeeting,   MeetingType::blueJeans,
        MeetingType::jitsiMeet,   MeetingType::whereby,       MeetingType::ringCentral,
        MeetingType::amazonChime, MeetingType::slackHuddle,   MeetingType::skype,
        MeetingType::zohoMeeting, MeetingType::bigBlueButton, MeetingType::other};
    QCOMPARE(MeetingType::allCases(), expected);
}

// A series' notes come back in each instance and at every poll: searched once, for the
// hosts they were searched with.
void TestLinkDetection::sameTextIsSearchedOnce()
{
    // This whole text must not be used by another test in the program: had it been searched
    // before, the count below would not rise on the first pass.
    const QString notes =
        QStringLiteral("Weekly sync https://jitsi.example.net/Sync (dial-in below)");
    const QStringList own{QStringLiteral("jitsi.example.net")};
    // The counter belongs to the whole process and already includes the searches of earlier tests,
    // so only differences from this value mean anything.
    const quint64 before = MeetingLinks::textSearches();
    for (int poll = 0; poll < 3; ++poll) {
        // Each pass builds a new object, so the remembered result must outlive the object that
        // made the search.
        const MeetingLink link = MeetingLinks(own).find({{}, notes, std::nullopt, std::nullopt});
        QCOMPARE(link.url.value_or(QUrl()).toString(), "https://jitsi.example.net/Sync");
        QCOMPARE(link.type, OptType(MeetingType::other));
    }
    // Three lookups, one search: the second and third pass were answered from memory, with the
    // same link and type.
    QCOMPARE(MeetingLinks::textSearches(), before + 1);
    // Other hosts, other answer: the same text is searched again.
    QVERIFY(!MeetingLinks().find({{}, notes, std::nullopt, std::nullopt}).url);
    // Without the configured host the same text has no link. An answer remembered by text alone
    // would have returned the earlier link here.
    QCOMPARE(MeetingLinks::textSearches(), before + 2);
    // The notes and location joined make another text than the notes alone.
    const MeetingLink joined =
        MeetingLinks().find({{}, notes, QStringLiteral("https://acme.zoom.us/j/7"), std::nullopt});
    QCOMPARE(joined.url.value_or(QUrl()).toString(), "https://acme.zoom.us/j/7");
    // The third different combination of text and hosts, hence the third search. The Zoom link
    // also shows that the location was really read and the answer for the notes alone was not
    // reused.
    QCOMPARE(MeetingLinks::textSearches(), before + 3);
}

QTEST_GUILESS_MAIN(TestLinkDetection)
#include "tst_linkdetection.moc"
