// The other program of the desktop tests: the window the user works in as the alert
// opens. It prints every key it receives ("key <text> <window title>") and obeys lines
// on standard input: "raise" raises and activates its window, "open <title>" opens a
// second window.
//   desktop-peer <title> [--fullscreen]
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

class PeerWindow : public QRasterWindow {
public:
    explicit PeerWindow(const QString& title)
    {
        setTitle(title);
        resize(600, 400);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
        if (!m_painted) {
            m_painted = true;
            std::printf("shown %s\n", qPrintable(title()));
            std::fflush(stdout);
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        std::printf("key %s %s\n", qPrintable(event->text()), qPrintable(title()));
        std::fflush(stdout);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    PeerWindow window(args.value(1, QStringLiteral("peer")));
    if (args.contains(QStringLiteral("--fullscreen")))
        window.showFullScreen();
    else
        window.show();
    window.requestActivate();
    PeerWindow* second = nullptr;

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        const QString command = QString::fromStdString(line);
        if (command == QStringLiteral("raise")) {
            window.raise();
            window.requestActivate();
        } else if (command.startsWith(QStringLiteral("open ")) && !second) {
            second = new PeerWindow(command.mid(5));
            second->show();
            second->requestActivate();
            // Qt sends the activation request once the window is mapped.
            while (!second->isExposed())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // The compositor has the requests before the test looks at what it made of them.
        QGuiApplication::sync();
        QCoreApplication::processEvents();
        QGuiApplication::sync();
        std::printf("done %s\n", qPrintable(command));
        std::fflush(stdout);
    });
    return app.exec();
}
