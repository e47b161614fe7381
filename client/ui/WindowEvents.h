#pragma once
// Window messages as Qt events: a message is delivered to a window as an event
// whose type is the message's own number. Tasks queued for a window.
#include <QEvent>

#include <cstdint>

#include "client/core/UiQueue.h"
#include "client/core/WindowMessages.h"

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

// A handle of window that lives as long as the process: a thread that may
// outlive the window (a link monitor) posts to it, and once the window is
// gone what it posts is dropped. Made on first use, on the UI thread.
HWND LastingHandle(QObject *window);

// The queue of window's thread, lasting like LastingHandle: a worker that may
// outlive the window (an account query) posts its result to it, and once the
// window is gone what it posts is dropped. Made on first use, on the UI thread.
TUiQueue *LastingQueue(QObject *window);
