#pragma once
// Finds the browser module on the first use and makes browsers from it.
#include <QString>

#include "client/newsview/NewsBrowser.h"

class QWidget;

// The module file beside the running client: ExeDir + "libbalvix-newsview.so".
QString DefaultNewsBrowserModuleFile();

class TNewsBrowserModule {
public:
    explicit TNewsBrowserModule(QString file = DefaultNewsBrowserModuleFile());

    // A new browser inside parent, or nullptr with the reason in *error. The
    // module is loaded by the first call that succeeds and then stays loaded
    // for the life of the process; a failed load is tried again next time.
    INewsBrowser *Create(QWidget *parent, QString *error);

    const QString &File() const { return file_; }

private:
    QString file_;
    NewsBrowserFactory factory_ = nullptr;
};
