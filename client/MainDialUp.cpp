// The dial-up controller's part of the main window: the connect sequence, its
// reports, the create/repair flow and the link messages.
//
// DIAL-UP WORK: these are the places where the main window calls the
// controller; they do nothing yet. Nothing here may pretend that a connection
// was made or failed.
#include "client/Main.h"

// Runs at start-up (when dialling at start is chosen), from BtnDialUp and from
// the create/repair flow. No caller reads the result yet.
int TFormMain::ConnectInternet() { return 0; }

void TFormMain::ReportDialing() {}

void TFormMain::ReportConnected() {}

void TFormMain::ReportDialError(int) {}

void TFormMain::NCreateEntryClick() {}

void TFormMain::BtnDialUpClick() { ConnectInternet(); }

void TFormMain::WMLinkUp() {}

void TFormMain::WMLinkDown() {}
