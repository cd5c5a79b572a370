// FullscreenAlertView::plainTextNotes over the notes an alert meets: a plain invitation,
// an Outlook HTML body, and bodies that grow to megabytes (pasted mail threads, inline
// images as data URLs). It runs on the main thread when the alert's view is built.
#include "alert/FullscreenAlertView.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using tellwick::FullscreenAlertView;

namespace {

QString plainInvitation()
{
    return QStringLiteral(
        "Hi all,\n\nJoin Zoom Meeting\nhttps://acme.zoom.us/j/123456789?pwd=abc\n\n"
        "Meeting ID: 123 456 789\nPasscode: 123456\n\nAgenda:\n"
        "1. Budget\n2. Hiring\n3. <https://example.com/doc>\n");
}

// An Outlook-style body: head with styles, then `paragraphs` paragraphs of text.
QString outlookBody(int paragraphs)
{
    QString html = QStringLiteral(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<style type=\"text/css\">p.MsoNormal { margin: 0; font-family: Calibri; }</style>"
        "</head><body><div class=\"WordSection1\">");
    for (int i = 0; i < paragraphs; ++i)
        html += QStringLiteral("<p class=\"MsoNormal\">Point %1 of the agenda with <b>bold</b>, "
                               "<a href=\"https://example.com/%1\">a link</a> and &amp; an "
                               "entity.</p>")
                    .arg(i);
    html += QStringLiteral("</div></body></html>");
    return html;
}

// A short body with an inline image of `bytes` base64 characters.
QString inlineImageBody(int bytes)
{
    return QStringLiteral("<html><body><p>See the chart:</p><img src=\"data:image/png;base64,") +
           QString(bytes, u'A') + QStringLiteral("\"><p>Thanks</p></body></html>");
}

void BM_plainInvitation(benchmark::State& state)
{
    const QString notes = plainInvitation();
    for (auto _ : state)
        benchmark::DoNotOptimize(FullscreenAlertView::plainTextNotes(notes));
}
BENCHMARK(BM_plainInvitation);

void BM_outlookBody(benchmark::State& state)
{
    const QString notes = outlookBody(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FullscreenAlertView::plainTextNotes(notes));
    state.SetBytesProcessed(state.iterations() * notes.size() * 2);
    state.counters["chars"] = double(notes.size());
}
BENCHMARK(BM_outlookBody)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_inlineImageBody(benchmark::State& state)
{
    const QString notes = inlineImageBody(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FullscreenAlertView::plainTextNotes(notes));
    state.counters["chars"] = double(notes.size());
}
BENCHMARK(BM_inlineImageBody)->Arg(100 * 1024)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the HTML reader needs fonts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
