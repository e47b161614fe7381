#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class QPropertyAnimation;
class QWebEngineView;
namespace Ui {
class TFormShowNews;
}

// How long the news window takes to open out from its centre.
constexpr int kNewsAppearanceMs = 500;

// The provider's news window of the balvix-news program: a borderless sheet in
// the bottom-right corner of the screen, above the panel, with the news page
// in an embedded browser (Qt WebEngine).
class TFormShowNews : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal revealed READ Revealed WRITE SetRevealed)
public:
    explicit TFormShowNews(QWidget *parent = nullptr);
    ~TFormShowNews() override;

    // NewsAddress := address; when the window is hidden it is shown: placed,
    // opened out and, unless the browser is still busy, sent to the address.
    // When it is already shown, only the address changes. The caller passes
    // only http and https addresses (see NewsUrl).
    void ShowNewsWindow(const QUrl &address);

    const QUrl &NewsAddress() const { return newsAddress_; }
    QWebEngineView *Browser() const { return browser_; }
    // True from the start of a page load until it finishes (or fails).
    bool Busy() const { return busy_; }

    void SetAppearanceDuration(int milliseconds) { appearanceMs_ = milliseconds; }

signals:
    // The window was closed (X, OK or the window manager).
    void Closed();

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // The "x" label in the title strip: closes the window.
    void LabelCloseClick();
    // The close button: closes the window.
    void ButtonCloseClick();

private:
    // The X pressed by keys, Esc closing the window.
    void MakeKeyboardReachable();
    // X, page, OK: the tab order.
    void OrderTabs();
    // Every showing: placed above the panel, opened out, the page loaded.
    void FormShow();
    void PlaceOnScreen();
    void StartAppearance();
    qreal Revealed() const { return revealed_; }
    void SetRevealed(qreal fraction);

    std::unique_ptr<Ui::TFormShowNews> ui_;
    QWebEngineView *browser_ = nullptr;
    QPropertyAnimation *appearance_ = nullptr;
    QUrl newsAddress_;
    bool busy_ = false;
    qreal revealed_ = 1.0;
    int appearanceMs_ = kNewsAppearanceMs;
};
