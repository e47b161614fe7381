#include "client/ui/MessageBoxes.h"

#include <QMessageBox>

namespace {

QString &Title()
{
    static QString title;
    return title;
}

TMessageBoxHandler &Handler()
{
    static TMessageBoxHandler handler;
    return handler;
}

QMessageBox::Icon IconOf(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Information:
        return QMessageBox::Information;
    case TMsgKind::Warning:
        return QMessageBox::Warning;
    case TMsgKind::Error:
        return QMessageBox::Critical;
    case TMsgKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

TMsgResult RunBox(const TMessageBoxRequest &request, QWidget *parent)
{
    QMessageBox box(IconOf(request.Kind), request.Caption, request.Text, QMessageBox::NoButton, parent);
    // Texts carry names from the configuration file: show them as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    switch (request.Buttons) {
    case TMsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case TMsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case TMsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TMsgResult::Ok;
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    case QMessageBox::Cancel:
        return TMsgResult::Cancel;
    default:
        // Closed some other way: as Esc would.
        return request.Buttons == TMsgButtons::YesNo      ? TMsgResult::No
               : request.Buttons == TMsgButtons::OkCancel ? TMsgResult::Cancel
                                                          : TMsgResult::Ok;
    }
}

} // namespace

void SetApplicationTitle(const QString &title)
{
    Title() = title;
}

void SetMessageBoxHandler(TMessageBoxHandler handler)
{
    Handler() = std::move(handler);
}

TMsgResult ShowMessageBox(const QString &text, TMsgKind kind, TMsgButtons buttons, QWidget *parent)
{
    const TMessageBoxRequest request{kind, buttons, Title(), text};
    // A copy: the handler may change the seam while it answers.
    if (const TMessageBoxHandler handler = Handler())
        return handler(request);
    return RunBox(request, parent);
}
