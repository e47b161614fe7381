// libbalvix-newsview.so: the news window's browser over Qt WebEngine.
#include <QUrl>
#include <QWebEngineView>

#include "client/newsview/NewsBrowser.h"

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
    return new TNewsBrowser(parent);
}
