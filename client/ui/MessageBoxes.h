#pragma once
// Every modal message box of the program goes through here, so that tests can
// answer the boxes without showing anything.
#include <QString>

#include <functional>

#include "client/presentation/Boxes.h"

class QWidget;

struct TMessageBoxRequest {
    TMsgKind Kind = TMsgKind::Information;
    TMsgButtons Buttons = TMsgButtons::Ok;
    QString Caption;
    QString Text;
};

// The title of the application, used as the caption of its message boxes.
void SetApplicationTitle(const QString &title);

// Shows a modal box with the application title as its caption and returns the
// button that closed it. Posted events keep being handled while it is open.
TMsgResult ShowMessageBox(const QString &text, TMsgKind kind, TMsgButtons buttons, QWidget *parent = nullptr);

// Shows the same box without waiting for it; answered (may be empty) gets the
// button that closed it, later, on the UI thread. Nothing runs a nested loop.
void OpenMessageBox(const QString &text, TMsgKind kind, TMsgButtons buttons, QWidget *parent,
                    std::function<void(TMsgResult)> answered);

// An error box with OK that nothing waits for. At most one of each kind is on
// the screen: another error of that kind while it is open puts its text into
// that box and raises it.
void ShowErrorBox(TErrorBoxKind kind, const QString &text, QWidget *parent);

// Answers a message box instead of showing it.
using TMessageBoxHandler = std::function<TMsgResult(const TMessageBoxRequest &)>;
// The one seam of the boxes: while a handler is set (tests), every box goes to
// it instead of the screen. Set and cleared on the UI thread.
void SetMessageBoxHandler(TMessageBoxHandler handler);
