#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class INewsBrowser;
class QEventLoop;
class QPropertyAnimation;
class TNewsBrowserModule;
namespace Ui {
class TFormShowNews;
}

// How long the news window takes to open out from its centre.
constexpr int kNewsAppearanceMs = 500;

// The provider's news window: a borderless sheet in the bottom-right corner of
// the screen, above the panel, with the news page in an embedded browser. The
// browser comes from a module loaded on the first showing.
class TFormShowNews : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal revealed READ Revealed WRITE SetRevealed)
public:
    explicit TFormShowNews(QWidget *parent = nullptr);
    ~TFormShowNews() override;

    // Shows address in the window, modally; when the window is already shown,
    // only the address changes. Addresses other than http and https are not
    // shown at all. When the browser module cannot be loaded, the address goes
    // to the desktop's web browser instead and the reason to standard error.
    void ShowNewsWindow(const QString &address);

    // The address given to the last ShowNewsWindow.
    const QString &NewsAddress() const { return newsAddress_; }
    // The embedded browser; nullptr until the window was first shown.
    INewsBrowser *Browser() const { return browser_; }

    // The module the browser comes from (by default the one beside the client).
    void SetBrowserModuleFile(const QString &file);
    void SetAppearanceDuration(int milliseconds) { appearanceMs_ = milliseconds; }

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // The "x" label in the title strip: closes the window.
    void LabelCloseClick();
    // The close button: closes the window.
    void ButtonCloseClick();

private:
    // Every showing: placed above the panel, opened out, the page loaded.
    void FormShow();
    void PlaceOnScreen();
    void StartAppearance();
    bool CreateBrowser(QString *error);
    void ReleaseBrowser();
    qreal Revealed() const { return revealed_; }
    void SetRevealed(qreal fraction);

    std::unique_ptr<Ui::TFormShowNews> ui;
    std::unique_ptr<TNewsBrowserModule> module_;
    INewsBrowser *browser_ = nullptr;
    QPropertyAnimation *appearance_ = nullptr;
    QEventLoop *modalLoop_ = nullptr;
    QString newsAddress_;
    QUrl newsUrl_;
    qreal revealed_ = 1.0;
    int appearanceMs_ = kNewsAppearanceMs;
};

extern TFormShowNews *FormShowNews;
