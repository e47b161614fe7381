// balvix-news: the news window of the Balvix client, in a program of its own
// so that the browser engine's memory returns when the window closes. The
// client starts it for a news page and hands it addresses on its standard
// input (see NewsProtocol.h).
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>

#include "bvx/Version.h"
#include "client/news/NewsProtocol.h"
#include "client/news/NewsRules.h"
#include "client/news/ShowNews.h"
#include "platform/InfoOptions.h"

namespace {

constexpr const char *kUsage = "Usage: balvix-news [--help | --version]\n"
                               "\n"
                               "The news window of Balvix. Balvix starts it and writes the addresses of\n"
                               "the provider's news pages to its standard input, one a line; it ends when\n"
                               "its window is closed or its input ends.\n";

void Report(const QString &text)
{
    std::fprintf(stderr, "balvix-news: %s\n", qUtf8Printable(text));
}

// The lines of standard input, as they arrive, without blocking the window.
class TInputLines : public QObject {
    Q_OBJECT
public:
    TInputLines()
    {
        // Unbuffered: each read takes what one notification promises, and
        // never waits for more.
        if (!input_.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            QMetaObject::invokeMethod(this, &TInputLines::Ended, Qt::QueuedConnection);
            return;
        }
        connect(&notifier_, &QSocketNotifier::activated, this, &TInputLines::ReadByte);
        notifier_.setEnabled(true);
    }

signals:
    void Line(const QByteArray &line);
    void Ended();

private:
    // One byte per notification: the notifier fires again while more wait.
    void ReadByte()
    {
        char byte = 0;
        if (input_.read(&byte, 1) != 1) {
            notifier_.setEnabled(false);
            emit Ended();
            return;
        }
        if (byte != '\n') {
            if (line_.size() < kNewsLineLimit)
                line_ += byte;
            else
                tooLong_ = true;
            return;
        }
        const QByteArray line = line_;
        const bool dropped = tooLong_;
        line_.clear();
        tooLong_ = false;
        if (dropped)
            Report(QStringLiteral("an address longer than %1 bytes was ignored").arg(kNewsLineLimit));
        else
            emit Line(line);
    }

    QFile input_;
    QSocketNotifier notifier_{0, QSocketNotifier::Read};
    QByteArray line_;
    bool tooLong_ = false;
};

void Answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (platform::AnswerInfoOptions(argc, argv, "balvix-news", kUsage))
        return 0;

    // Qt WebEngine shares one OpenGL context among its views.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The news window is the client's own window to the subscriber: it
    // belongs to the client's menu entry, grouped with it in the dock and
    // Alt+Tab under the product's icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(bvx::kAppId.data(), qsizetype(bvx::kAppId.size())));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("balvix-news"));
    QApplication::setQuitOnLastWindowClosed(false);

    TFormShowNews form;
    TInputLines input;
    bool shown = false;
    QObject::connect(&input, &TInputLines::Line, &form, [&](const QByteArray &line) {
        QString reason;
        const QUrl address = NewsUrl(QString::fromUtf8(line), &reason);
        if (address.isEmpty()) {
            Report(QStringLiteral("the address was ignored: %1").arg(reason));
            return;
        }
        form.ShowNewsWindow(address);
        Answer(shown ? NewsAddressTakenLine(address) : NewsShownLine(address));
        shown = true;
    });
    QObject::connect(&input, &TInputLines::Ended, &app, &QCoreApplication::quit);
    QObject::connect(&form, &TFormShowNews::Closed, &app, &QCoreApplication::quit);
    return app.exec();
}

#include "NewsProgram.moc"
