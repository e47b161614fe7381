/*
 * Shows message boxes in three ways: one waits for the answer, one hands it to a callback, and an
 * error box is reused while one of its kind is still on the screen. Each of these calls builds a
 * request with the current title and offers it first to the installed handler, whose answer
 * replaces a real box. Without a handler, MakeBox builds the box and ResultOf turns its result
 * code into an answer. The title, the handler and the open error boxes are shared by all callers
 * without locking, so calls belong on the GUI thread.
 */
#include "client/ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPointer>

#include <map>
#include <memory>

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
    // Reached only by a value outside the enumerators; the box then has no icon.
    return QMessageBox::NoIcon;
}

// A box of request, not yet shown.
QMessageBox *MakeBox(const TMessageBoxRequest &request, QWidget *parent)
{
    auto *box = new QMessageBox(IconOf(request.Kind), request.Caption, request.Text, QMessageBox::NoButton, parent);
    // Texts carry names from the configuration file: show them as written, never as markup.
    box->setTextFormat(Qt::PlainText);
    switch (request.Buttons) {
    case TMsgButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    case TMsgButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    case TMsgButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    }
    return box;
}

// The button a box's result code stands for.
TMsgResult ResultOf(int code, TMsgButtons buttons)
{
    switch (code) {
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
        return buttons == TMsgButtons::YesNo      ? TMsgResult::No
               : buttons == TMsgButtons::OkCancel ? TMsgResult::Cancel
                                                  : TMsgResult::Ok;
    }
}

// exec() runs a nested event loop, so timers and queued calls may change the caller's state before
// this returns.
TMsgResult RunBox(const TMessageBoxRequest &request, QWidget *parent)
{
    std::unique_ptr<QMessageBox> box(MakeBox(request, parent));
    return ResultOf(box->exec(), request.Buttons);
}

// A box on the screen that nothing waits for; answered when it closes.
QMessageBox *OpenBox(const TMessageBoxRequest &request, QWidget *parent, std::function<void(TMsgResult)> answered)
{
    QMessageBox *box = MakeBox(request, parent);
    // The box deletes itself after closing, so a pointer kept to it must be a QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box,
                     [answered = std::move(answered), buttons = request.Buttons](int code) {
                         // ShowErrorBox passes no callback, and calling an empty std::function
                         // would throw.
                         if (answered)
                             answered(ResultOf(code, buttons));
                     });
    box->show();
    return box;
}

// The error boxes on the screen, one of each kind at most.
std::map<TErrorBoxKind, QPointer<QMessageBox>> &OpenErrorBoxes()
{
    static std::map<TErrorBoxKind, QPointer<QMessageBox>> boxes;
    return boxes;
}

} // namespace

void SetApplicationTitle(const QString &title)
{
    Title() = title;
}

void SetMessageBoxHandler(TMessageBoxHandler handler)
{
    // An empty handler brings the real boxes back.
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

void OpenMessageBox(const QString &text, TMsgKind kind, TMsgButtons buttons, QWidget *parent,
                    std::function<void(TMsgResult)> answered)
{
    const TMessageBoxRequest request{kind, buttons, Title(), text};
    // With a handler, answered runs before this call returns; with a real box it runs later, when
    // the box closes. Callers must cope with both orders.
    if (const TMessageBoxHandler handler = Handler()) {
        const TMsgResult result = handler(request);
        if (answered)
            answered(result);
        return;
    }
    OpenBox(request, parent, std::move(answered));
}

void ShowErrorBox(TErrorBoxKind kind, const QString &text, QWidget *parent)
{
    const TMessageBoxRequest request{TMsgKind::Error, TMsgButtons::Ok, Title(), text};
    if (const TMessageBoxHandler handler = Handler()) {
        handler(request);
        return;
    }
    // The first use of a kind adds a null pointer here, and a deleted box turns its pointer null
    // again.
    QPointer<QMessageBox> &open = OpenErrorBoxes()[kind];
    // A closed box may still await its deletion: the pointer is set but the box is hidden, so a
    // new one is made.
    if (open && open->isVisible()) {
        open->setText(text);
        open->raise();
        open->activateWindow();
        return;
    }
    open = OpenBox(request, parent, {});
}
