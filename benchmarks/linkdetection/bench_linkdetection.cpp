// Meeting-link detection over the texts it meets: invitation bodies as calendar servers
// deliver them, a very large description, and texts built to make a backtracking
// engine work hard. Each case checks its answer once before it is timed.
#include "model/CalendarEvent.h"
#include "model/MeetingLinks.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <optional>

using tellwick::CalendarEvent;
using tellwick::MeetingLinks;

namespace {

// Filler prose, repeated to size.
const char* const kAgenda =
    "Agenda: quarterly planning review, budget for the next two quarters, hiring plan "
    "for the platform team, and open questions from the last retrospective. Please "
    "read the attached document before the call and add comments inline. ";

QString padTo(QString head, const QString& tail, qsizetype size)
{
    const QString filler = QString::fromLatin1(kAgenda);
    while (head.size() + tail.size() < size)
        head += filler;
    head.truncate(size - tail.size());
    return head + tail;
}

// About 2 KB, the shape Outlook sends: prose, then the Teams block near the end.
QString outlookTeamsInvitation()
{
    const QString teams = QStringLiteral(
        "\n________________________________________________________________________________\n"
        "Microsoft Teams meeting\n"
        "Join on your computer, mobile app or room device\n"
        "Click here to join the meeting<https://teams.microsoft.com/l/meetup-join/"
        "19%3ameeting_NjY3ZDk1YTctYjQ0Zi00ZGQ1LTk2ZTMtYzYxZmYxNDNkMWE4%40thread.v2/0"
        "?context=%7b%22Tid%22%3a%2272f988bf-86f1-41af-91ab-2d7cd011db47%22%2c%22Oid%22"
        "%3a%22d3c0b5a4-1f2e-4c3d-9e8f-7a6b5c4d3e2f%22%7d>\n"
        "Meeting ID: 241 837 650 912\nPasscode: Xk7pQ2\n"
        "Download Teams<https://www.microsoft.com/en-us/microsoft-teams/download-app> | "
        "Join on the web<https://www.microsoft.com/microsoft-teams/join-a-meeting>\n"
        "Learn More<https://aka.ms/JoinTeamsMeeting> | Meeting options<https://teams.microsoft"
        ".com/meetingOptions/?organizerId=d3c0b5a4&tenantId=72f988bf>\n"
        "________________________________________________________________________________\n");
    return padTo(QStringLiteral("Hi all,\n\n"), teams, 2048);
}

// About 2 KB, the shape Google Calendar gives a Zoom invitation: HTML markup, the Zoom
// block at the end.
QString googleZoomInvitation()
{
    const QString zoom = QStringLiteral(
        "<br><br>──────────<br>"
        "Anna Schmidt is inviting you to a scheduled Zoom meeting.<br><br>"
        "Join Zoom Meeting<br>"
        "<a href=\"https://us02web.zoom.us/j/85012345678?pwd=dGhpc2lzbm90YXJlYWxwYXNzd29yZA\">"
        "https://us02web.zoom.us/j/85012345678?pwd=dGhpc2lzbm90YXJlYWxwYXNzd29yZA</a><br><br>"
        "Meeting ID: 850 1234 5678<br>Passcode: 314159<br>"
        "One tap mobile<br>+14086380968,,85012345678#,,,,*314159# US (San Jose)<br>"
        "──────────");
    return padTo(QStringLiteral("<p>"), zoom, 2048);
}

// 1 MB of description without any meeting link: every pattern reads all of it.
QString megabyteWithoutLink()
{
    QString text = padTo(QString(), QString(), 1 << 20);
    // A few ordinary links on the way, none of them a meeting.
    for (qsizetype at = 4096; at + 64 < text.size(); at += 65536)
        text.replace(at, 40, QStringLiteral("https://intranet.example.com/docs/q3.pdf"));
    return text;
}

// 1 MB with the Zoom link as its last line.
QString megabyteWithLinkAtEnd()
{
    return padTo(QString(), QStringLiteral("\nhttps://acme.zoom.us/j/99887766554"), 1 << 20);
}

// 100 KB: one link start followed by a 100 KB run of host characters holding near
// misses of every domain and no slash, so each greedy run is given back character by
// character; a real Teams link only at the very end.
QString adversarialLongRun()
{
    const QString tail = QStringLiteral(" https://teams.microsoft.com/l/meetup-join/x");
    QString text = QStringLiteral("https://");
    const QString nearMiss = QStringLiteral("zoom.u-webex.co_meet.google.co.teams.microsoft.co-");
    while (text.size() + tail.size() < 100 * 1024)
        text += nearMiss;
    text.truncate(100 * 1024 - tail.size());
    return text + tail;
}

// 100 KB of link starts: thousands of places where every pattern has to begin and fail.
QString adversarialManyStarts()
{
    const QString tail = QStringLiteral(" https://zoom.us/j/1");
    QString text;
    const QString start = QStringLiteral("https://a.zoom.u/joi http://x-/meetin/ ");
    while (text.size() + tail.size() < 100 * 1024)
        text += start;
    text.truncate(100 * 1024 - tail.size());
    return text + tail;
}

// 1 MB as dense with failing link starts as text gets: every few bytes a scheme whose
// host or path just misses a service, and no meeting link at all.
QString megabyteDenseStarts()
{
    const QString start = QStringLiteral("https://a.zoom.u/joi http://x-/meetin/ ");
    QString text;
    text.reserve(1 << 20);
    while (text.size() + start.size() <= (1 << 20))
        text += start;
    return padTo(text, QString(), 1 << 20);
}

void run(benchmark::State& state, const QString& notes, const char* expectedPrefix)
{
    const std::optional<QUrl> found = CalendarEvent::extractMeetingURL(notes, std::nullopt);
    const bool ok = expectedPrefix
                        ? found && found->toString().startsWith(QLatin1String(expectedPrefix))
                        : !found;
    if (!ok) {
        state.SkipWithError("unexpected detection result");
        return;
    }
    const std::optional<QString> location = std::nullopt;
    for (auto _ : state) {
        auto url = CalendarEvent::extractMeetingURL(notes, location);
        benchmark::DoNotOptimize(url);
    }
    const qint64 bytes = notes.toUtf8().size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["text_bytes"] = double(bytes);
}

// The same with the user's own meeting hosts set, whose links any host may be.
void BM_OneMegabyteDenseStartsOwnHosts(benchmark::State& state)
{
    const QString text = megabyteDenseStarts();
    const MeetingLinks links(
        {QStringLiteral("meet.example.org"), QStringLiteral("bbb.example.net")});
    if (links.search(text) ||
        !links.search(text + QStringLiteral(" https://meet.example.org/Standup"))) {
        state.SkipWithError("unexpected detection result");
        return;
    }
    for (auto _ : state) {
        auto url = links.search(text);
        benchmark::DoNotOptimize(url);
    }
    const qint64 bytes = text.toUtf8().size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["text_bytes"] = double(bytes);
}

void BM_OutlookTeams2KB(benchmark::State& state)
{
    run(state, outlookTeamsInvitation(), "https://teams.microsoft.com/l/meetup-join/");
}
void BM_GoogleZoom2KB(benchmark::State& state)
{
    run(state, googleZoomInvitation(), "https://us02web.zoom.us/j/85012345678");
}
void BM_OneMegabyteNoLink(benchmark::State& state)
{
    run(state, megabyteWithoutLink(), nullptr);
}
void BM_OneMegabyteLinkAtEnd(benchmark::State& state)
{
    run(state, megabyteWithLinkAtEnd(), "https://acme.zoom.us/j/");
}
void BM_OneMegabyteDenseStarts(benchmark::State& state)
{
    run(state, megabyteDenseStarts(), nullptr);
}
void BM_Adversarial100KBLongRun(benchmark::State& state)
{
    run(state, adversarialLongRun(), "https://teams.microsoft.com/l/meetup-join/x");
}
void BM_Adversarial100KBManyStarts(benchmark::State& state)
{
    run(state, adversarialManyStarts(), "https://zoom.us/j/1");
}

} // namespace

BENCHMARK(BM_OutlookTeams2KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoogleZoom2KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneMegabyteNoLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMegabyteLinkAtEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMegabyteDenseStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMegabyteDenseStartsOwnHosts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adversarial100KBLongRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adversarial100KBManyStarts)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
