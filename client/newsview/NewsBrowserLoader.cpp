/*
 * Resolves the browser factory from a shared library on demand and keeps the function pointer, so
 * later browsers skip the loading. A failure of any step gives nullptr and a message in *error; on
 * success *error is left untouched.
 */
#include "client/newsview/NewsBrowserLoader.h"

#include <QLibrary>

#include <utility>

#include "client/Auxiliary.h"

QString DefaultNewsBrowserModuleFile()
{
    return QString::fromStdString(ExeDir()) + QStringLiteral("libbalvix-newsview.so");
}

TNewsBrowserModule::TNewsBrowserModule(QString file) : file_(std::move(file)) {}

INewsBrowser *TNewsBrowserModule::Create(QWidget *parent, QString *error)
{
    if (!factory_) {
        // The library is never unloaded: Qt WebEngine cannot be torn down
        // and brought up again inside one process.
        QLibrary library(file_);
        // With every symbol bound at load, a missing one is an error reported here and not a crash
        // at its first call.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            *error = library.errorString();
            return nullptr;
        }
        auto factory = reinterpret_cast<NewsBrowserFactory>(library.resolve(BVX_NEWS_BROWSER_FACTORY));
        if (!factory) {
            *error = QStringLiteral("%1 does not export %2").arg(file_, QLatin1String(BVX_NEWS_BROWSER_FACTORY));
            return nullptr;
        }
        // Set only after both load and resolve have succeeded, so factory_ is never half ready.
        factory_ = factory;
    }
    // A version refusal leaves factory_ set: later calls ask again without loading again.
    INewsBrowser *browser = factory_(parent, kNewsBrowserInterfaceVersion);
    if (!browser)
        *error = QStringLiteral("%1 was built for another version of Balvix").arg(file_);
    return browser;
}
