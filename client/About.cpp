/*
 * Defines the global dialog pointer, null until other code assigns it.
 */
#include "client/About.h"

TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {}
