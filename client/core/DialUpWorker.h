#pragma once
// The one thread on which the dial-up library is called. A dial on a dead
// line may take a minute and a half: no call of the library runs on the UI
// thread. Calls run one after another in the order they were asked for, and
// each result comes back to the UI thread through the window's queue.
#include "client/core/SerialWorker.h"

using TDialUpWorker = TSerialWorker;
