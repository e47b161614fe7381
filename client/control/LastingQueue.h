#pragma once
// Where a worker's result comes back to the UI thread: the one way back.
#include "client/core/UiQueue.h"

class QObject;

// A queue of window that lives as long as the process: a worker that may
// outlive the window (a dial under way when the program ends) hands its
// result to it, and once the window is gone what it posts is dropped. Made on
// first use, on the UI thread.
TUiQueue *LastingQueue(QObject *window);
