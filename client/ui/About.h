#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

// The About box: the program icon, the product line and the version, centred
// on the screen; OK (the default button) or the close button closes it.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
};
