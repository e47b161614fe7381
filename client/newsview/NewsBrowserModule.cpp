// libbalvix-newsview.so: the news window's browser over Qt WebEngine.
#include <QUrl>
#include <QWebEngineView>

#include "client/newsview/NewsBrowser.h"

// Qt WebEngine's set-up of the OpenGL context that all its views share.
// Applications normally ask for it before their application object exists
// (Qt::AA_ShareOpenGLContexts), but then every start of the client would load
// the OpenGL driver (some 60 MB under Mesa) for news it may never show; the
// engine crashes on its first page without it. Called here, it costs only a
// client that shows news. libQt6WebEngineCore exports it, but declares it in
// a private header only; the client loads this module with all symbols
// resolved at once, so a Qt without it makes the load fail cleanly.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
}

namespace {

class TNewsBrowser final : public QWebEngineView, public INewsBrowser {
public:
    explicit TNewsBrowser(QWidget *parent) : QWebEngineView(parent)
    {
        connect(this, &QWebEngineView::loadStarted, this, [this] { busy_ = true; });
        connect(this, &QWebEngineView::loadFinished, this, [this](bool) { busy_ = false; });
    }

    QWidget *Widget() override { return this; }

    void Navigate(const QUrl &address) override
    {
        // loadStarted comes only once the engine has taken the request up;
        // until then the browser is already busy with this page.
        busy_ = true;
        load(address);
    }

    bool Busy() const override { return busy_; }

private:
    bool busy_ = false;
};

} // namespace

extern "C" Q_DECL_EXPORT INewsBrowser *BvxCreateNewsBrowser(QWidget *parent, int interfaceVersion)
{
    if (interfaceVersion != kNewsBrowserInterfaceVersion)
        return nullptr;
    static const bool initialized = (QtWebEngineCore::initialize(), true);
    (void)initialized;
    return new TNewsBrowser(parent);
}
