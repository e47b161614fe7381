/*
 * Declares a plain QDialog subclass and the global pointer that reaches it.
 */
#pragma once
#include <QDialog>

// The About box.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
};

extern TAboutBox *AboutBox;
