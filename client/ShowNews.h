#pragma once
#include <QWidget>

// The provider's news window.
class TFormShowNews : public QWidget {
    Q_OBJECT
public:
    explicit TFormShowNews(QWidget *parent = nullptr);
    ~TFormShowNews() override;

    // Shows address in the window, modally; when the window is already shown,
    // only the address changes.
    void ShowNewsWindow(const QString &address);
};

extern TFormShowNews *FormShowNews;
