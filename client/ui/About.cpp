#include "client/ui/About.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "bvx/Version.h"
#include "client/ui/FormStyle.h"
#include "ui_About.h"

// The icons sit in this static library, whose resources a program must
// register before use.
static void RegisterAboutIcons()
{
    Q_INIT_RESOURCE(about);
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>())
{
    RegisterAboutIcons();
    ui_->setupUi(this);
    setFixedSize(size());
    // Laid out for the forms' font, whatever the desktop's; the product line
    // stays one line above the version.
    setFont(FormFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QIcon icon;
    for (int side : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/about/balvix-%1.png").arg(side), QSize(side, side));
    setWindowIcon(icon);
    ui_->Version->setText(QStringLiteral("Версия: ") +
                          QString::fromUtf8(bvx::kVersion.data(), qsizetype(bvx::kVersion.size())));
    FitTexts(this);
    connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent *event)
{
    // Centred on the screen whatever window it was opened from.
    if (!event->spontaneous()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect placed(QPoint(), frameGeometry().size());
            placed.moveCenter(screen->geometry().center());
            move(placed.topLeft());
        }
    }
    QDialog::showEvent(event);
}
