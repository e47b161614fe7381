#pragma once
// Window messages as Qt events: a message is delivered to a window as an event
// whose type is the message's own number.
#include <QEvent>

#include <cstdint>

#include "client/core/UiQueue.h"
#include "client/ui/WindowMessages.h"

class QObject;

class TWindowMessageEvent : public QEvent {
public:
    TWindowMessageEvent(unsigned message, intptr_t wParam, intptr_t lParam)
        : QEvent(QEvent::Type(message)), WParam(wParam), LParam(lParam)
    {
    }
    const intptr_t WParam;
    const intptr_t LParam;
};

// Queues the message for window's thread. Thread-safe.
void PostWindowMessage(QObject *window, unsigned message, intptr_t wParam, intptr_t lParam);

// A queue of window that lives as long as the process: a worker that may
// outlive the window (a dial under way when the program ends) hands its
// result to it, and once the window is gone what it posts is dropped. Made on
// first use, on the UI thread.
TUiQueue *LastingQueue(QObject *window);
