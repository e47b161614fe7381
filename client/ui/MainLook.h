#pragma once
// The main window's look, made at its first showing: font, icons, status
// bar, the texts fitted, size and place. Measuring text loads the font and
// shaping machinery, which a program staying in the tray never needs.
class QLabel;
class QMainWindow;
namespace Ui {
class FormMain;
}

// Lays window out; panel0 and panel1 (the balance, the Internet connection)
// go into the status bar made here.
void LayOutMainWindow(QMainWindow &window, Ui::FormMain &ui, QLabel *panel0, QLabel *panel1);
