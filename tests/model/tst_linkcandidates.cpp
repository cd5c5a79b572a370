// The bit-parallel pass over a text: it yields every link start that may match a service
// and leaves out the ones that cannot, wherever they fall across its 64-character words.
#include "model/LinkCandidates.h"
#include "model/MeetingLinks.h"

#include <QRandomGenerator>
#include <QTest>

using tellwick::LinkCandidates;
using tellwick::LinkNeeds;
using tellwick::MeetingLinks;

namespace {

// Hosts ending in "s" of 6 characters or more or in "m" of 9 or more; pages starting with
// "j" of 5 or more or with "m" of 8 or more.
const LinkNeeds& fixtureNeeds()
{
    static const LinkNeeds needs({{6, "s"}, {9, "m"}}, {{5, "j"}, {8, "m"}});
    return needs;
}

QList<qsizetype> candidates(QStringView text, bool anyHost)
{
    QList<qsizetype> found;
    LinkCandidates scan(text, fixtureNeeds(), anyHost);
    for (qsizetype slash = scan.next(); slash >= 0; slash = scan.next())
        found << slash;
    return found;
}

// Every way this processor can read a text: without vectors, 16 and 32 at once.
QList<int> vectorWidths()
{
    LinkCandidates::limitVectorWidth(32);
    QList<int> widths{0};
    for (int width : {16, 32})
        if (LinkCandidates::vectorWidth() >= width)
            widths << width;
    return widths;
}

} // namespace

class TestLinkCandidates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void yields_data();
    void yields();
    void sameAsEveryStart_data();
    void sameAsEveryStart();
};

void TestLinkCandidates::yields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("anyHost");
    // Each yielded link from its host on, in order: the "/" after its host is yielded.
    QTest::addColumn<QStringList>("expected");

    const auto row = [](const char* name, const QString& text, const QStringList& expected,
                        bool anyHost = false) {
        QTest::newRow(name) << text << anyHost << expected;
    };
    row("no scheme", "acme.us/join/1 www.example.com/x", {});
    row("host end long enough", "see https://acme.us/x", {"acme.us/"});
    row("host end one short", "https://cm.us/x", {});
    row("second host end group", "http://example.com/x http://mple.com/x", {"example.com/"});
    row("upper case scheme and host", "HTTPS://ACME.US/X", {"ACME.US/"});
    row("page start long enough", "https://x-/join/1", {"x-/"});
    row("page start one short", "https://x-/join https://x-/meeting https://x-/meeting/",
        {"x-/meeting/"});
    row("page ends at a terminator", "https://x-/jo\ninfo https://x-/jo>in/", {});
    row("no-break space may end nothing it cannot tell", "https://x-/jo\u00a0in/", {"x-/"});
    row("a query may carry a wrapped link", "https://x-/r?url=https%3A%2F%2Fz", {"x-/"});
    row("no slash after the host", "https://acme.us x https://acme.us", {});
    row("empty host", "https:///join/1 https://", {});
    row("empty page", "https://acme.us/ x", {"acme.us/"});
    row("other schemes", "ftp://acme.us/x hxxps://acme.us/x htps://acme.us/x", {});
    row("scheme glued to a word", "xhttps://acme.us/x", {"acme.us/"});
    row("long s folds to s", "http\u017f://acme.us/x", {"acme.us/"});
    row("a letter outside ASCII may end a host", "https://acme.u\u017f/x https://ac.u\u017f/x",
        {"acme.u\u017f/"});
    row("host run over many words", "https://" + QString(300, u'a') + ".us/x",
        {QString(300, u'a') + ".us/"});
    row("host run over many words without a slash",
        "https://" + QString(300, u'a') + ".us https://x-/j", {});
    row("page run over a word", "https://x-/" + QString(100, u'j'), {"x-/"});
    row("crowded near misses", QString("https://a.zoom.u/joi http://x-/meetin/ ").repeated(40), {});
    row("own hosts: any host with a page", "https://x-/y https://x-/ https://x-", {"x-/"}, true);
}

void TestLinkCandidates::yields()
{
    QFETCH(QString, text);
    QFETCH(bool, anyHost);
    QFETCH(QStringList, expected);
    const QList<int> widths = vectorWidths();
    // Every place across a word's end, and past the next.
    for (int pad = 0; pad <= 130; ++pad) {
        const QString padded = QString(pad, u' ') + text;
        QList<qsizetype> want;
        qsizetype from = 0;
        for (const QString& host : expected) {
            from = padded.indexOf(host, from);
            QVERIFY2(from >= 0, qPrintable(host));
            want << from + host.indexOf(u'/');
            from += host.size();
        }
        for (int width : widths) {
            LinkCandidates::limitVectorWidth(width);
            QCOMPARE(candidates(padded, anyHost), want);
        }
    }
    LinkCandidates::limitVectorWidth(32);
}

void TestLinkCandidates::sameAsEveryStart_data()
{
    QTest::addColumn<QStringList>("ownHosts");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("service table") << QStringList() << 7u;
    QTest::newRow("service table, other texts") << QStringList() << 8u;
    QTest::newRow("own hosts") << QStringList{"meet.example.org", "b\u00fcro.example"} << 9u;
    QTest::newRow("own host ending outside ASCII") << QStringList{"meet.exampl\u00e9"} << 10u;
}

// Texts crowded with link starts, near misses of every service, wrapped links, characters
// outside ASCII and long runs, at every alignment: the same answer as reading every start.
void TestLinkCandidates::sameAsEveryStart()
{
    QFETCH(QStringList, ownHosts);
    QFETCH(quint32, seed);
    const QStringList pieces{
        "https://zoom.us/j/1",
        "https://acme.zoom.us/wc/join/5",
        "https://zoom.us/u/abc",
        "https://zoom.u/j/1",
        "https://testzoom.us/j/1",
        "https://zoom.us.example.com/j/1",
        "https://teams.microsoft.com/l/meetup-join/x",
        "https://gov.teams.microsoft.com/l/x",
        "https://teams.microsoft.com/meetingOptions/?a=1",
        "https://meet.google.com/abc-defg-hij",
        "https://8x8.vc/room",
        "https://x8.vc/room",
        "https://meet.jit.si/Room",
        "https://meeting.zoho.eu/x",
        "https://eeting.zoho.eu/x",
        "https://app.slack.com/huddle/T1",
        "https://app.slack.com/client/T1",
        "https://bbb.example.org/b/abc-def-ghi",
        "https://bbb.example.org/b/ab",
        "https://bbb.example.org/rooms/abc-def-ghi/join",
        "https://video.example.org/join/42",
        "https://video.example.org/join/",
        "https://x-/meetin/",
        "https://x-/meeting/1",
        "https://a.zoom.u/joi",
        "http://x-/call/",
        "https://meet.example.org/Standup",
        "https://MEET.EXAMPLE.ORG/x",
        "https://b\u00fcro.example/x",
        "https://meet.exampl\u00e9/x",
        "https://MEET.EXAMPL\u00c9/x",
        "https://meet.example.or/x",
        "https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams.microsoft.com"
        "%2Fl%2Fmeetup-join%2Fx&data=1",
        "https://www.google.com/url?q=https://meet.google.com/abc-defg-hij&sa=D",
        "https://r.example.com/x#frag?u=https://zoom.us/j/1",
        "https://r.example.com/?u=nothing",
        "HTTPS://ACME.ZOOM.US/J/1",
        "http\u017f://zoom.us/j/2",
        "https://zoom.u\u017f/j/3",
        "https://\u212a.zoom.us/j/4",
        "https://zoom.us/j/1{x}",
        "https://",
        "http://",
        "://",
        "https:/",
        "/j/1",
        "?url=",
        "zoom.us",
        "\u00a0",
        "\u3000",
        "\u00e9t\u00e9",
        "\U0001F600",
        QString(QChar(0xd83d)),
        "\x7f",
        "&amp;",
        "<br>",
        "\">",
        "<a href=\""};
    const QStringList separators{" ", "", "", "\n", "\t", "\u00a0", "<", ">", "(", "/"};
    const MeetingLinks links(ownHosts);
    // Without vectors the search reads every start itself: only the vector widths here.
    QList<int> widths = vectorWidths();
    widths.removeAll(0);
    QVERIFY(!widths.isEmpty() || LinkCandidates::vectorWidth() == 0);
    QRandomGenerator random(seed);
    int withLink = 0;
    for (int round = 0; round < 1500; ++round) {
        QString text = QString(int(random.bounded(64)), u'.');
        const int count = 1 + int(random.bounded(12));
        for (int i = 0; i < count; ++i) {
            text += separators.at(random.bounded(int(separators.size())));
            text += pieces.at(random.bounded(int(pieces.size())));
            // Now and then a long run of host or page characters.
            if (random.bounded(8) == 0)
                text += QString(int(random.bounded(200)), random.bounded(2) ? u'a' : u'/');
        }
        const std::optional<QUrl> every = links.search(text, MeetingLinks::Scan::everyStart);
        for (int width : widths) {
            LinkCandidates::limitVectorWidth(width);
            QVERIFY2(links.search(text) == every, qPrintable(QString::number(width) + u' ' + text));
        }
        withLink += every ? 1 : 0;
    }
    LinkCandidates::limitVectorWidth(32);
    // The texts are neither all with a link nor all without one.
    QVERIFY(withLink > 200 && withLink < 1400);
}

QTEST_GUILESS_MAIN(TestLinkCandidates)
#include "tst_linkcandidates.moc"
