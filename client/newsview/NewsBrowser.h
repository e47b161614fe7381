#pragma once
// The embedded browser as the news window sees it. It lives in the module
// libbalvix-newsview.so, built over Qt WebEngine, so that a client which never
// shows news never loads the engine (about 85 MB and a quarter second at start).
// Only this header is shared between the module and the client.
class QUrl;
class QWidget;

class INewsBrowser {
public:
    // The browser's widget, a child of the parent given to the factory; the
    // parent owns and deletes it, and the browser with it.
    virtual QWidget *Widget() = 0;
    // Starts loading address.
    virtual void Navigate(const QUrl &address) = 0;
    // True from the start of a page load until it finishes (or fails).
    virtual bool Busy() const = 0;

protected:
    ~INewsBrowser() = default;
};

// Bumped whenever INewsBrowser changes, so that a client and a module from
// different releases refuse each other instead of calling into a wrong layout.
constexpr int kNewsBrowserInterfaceVersion = 1;

// The one symbol the module exports, with C linkage:
//   INewsBrowser *BvxCreateNewsBrowser(QWidget *parent, int interfaceVersion);
// It returns nullptr when interfaceVersion is not the module's own.
#define BVX_NEWS_BROWSER_FACTORY "BvxCreateNewsBrowser"
using NewsBrowserFactory = INewsBrowser *(*)(QWidget *parent, int interfaceVersion);
