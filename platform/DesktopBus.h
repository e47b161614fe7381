#pragma once
// The desktop's services on the session bus that the program's tray icon
// leans on: the StatusNotifierItem watcher, and the notification server
// (org.freedesktop.Notifications) that shows its balloon messages.
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QDBusConnection;
class QDBusPendingCallWatcher;

namespace platform {

// Whether name answers a ping on bus within wait: it is owned, or the bus
// starts its program on demand and it comes up. Blocks; safe on any thread.
bool ServiceAnswers(const QDBusConnection &bus, const QString &name, const QString &path,
                    std::chrono::milliseconds wait);

// True when the session bus's StatusNotifierWatcher reports a registered
// host, so that an icon shown now goes to it over StatusNotifierItem.
bool StatusNotifierHostRegistered();

// One notification as the server is to show it.
struct DesktopNotification {
    QString AppName;
    QString AppIcon; // an icon name of the desktop's theme
    QString Summary;
    QString Body;         // plain text; escaped here for servers that read markup
    QString DesktopEntry; // the menu entry's name without ".desktop"
    unsigned char Urgency = 1;
    int TimeoutMs = -1; // -1: as the server likes
};

// The program's notifications: one at a time, each new one taking the place
// of the one shown (replaces_id), taken down on request.
class NotificationClient : public QObject {
    Q_OBJECT
public:
    explicit NotificationClient(QObject *parent = nullptr);
    ~NotificationClient() override;

    // A notification server owns its name on the session bus, or the bus
    // can start one.
    bool ServerAvailable() const;
    // Shows the notification in place of the one shown now. A request made
    // while the server has not yet answered the last one waits for that
    // answer, so that it replaces the right notification. One the server
    // refuses leaves the shown one as it was.
    void Show(const DesktopNotification &notification);
    // Takes the notification shown now down.
    void Close();
    // The server's number of the notification shown now; 0 when none.
    unsigned ShownId() const { return id_; }
    // Whether bodies go escaped: true until the server has said that it does
    // not read markup, since escaped text is never taken for markup.
    bool ServerReadsMarkup() const { return capabilities_ != TCapabilities::PlainText; }
    // The server has been asked what it can show and has not answered yet.
    bool CapabilitiesAsked() const { return capabilities_ == TCapabilities::Asked; }

signals:
    // The server has shown a notification under this number.
    void Shown(unsigned id);
    // The server has taken the shown notification down by itself (expired,
    // dismissed by the user).
    void ClosedByServer(unsigned id, unsigned reason);

private slots:
    void OnNotificationClosed(unsigned id, unsigned reason);

private:
    void Send(const DesktopNotification &notification);
    void WatchClosures(QDBusConnection &bus);
    void OnNotifyAnswer(QDBusPendingCallWatcher *call);
    // Asks the server what it can show, without waiting for the answer.
    void AskCapabilities(QDBusConnection &bus, bool startServer);
    void OnCapabilitiesAnswer(QDBusPendingCallWatcher *call);

    unsigned id_ = 0;
    bool watching_ = false;
    bool answerPending_ = false;
    std::optional<DesktopNotification> waiting_;
    bool closeWaiting_ = false;
    enum class TCapabilities { Unknown, Asked, Markup, PlainText };
    TCapabilities capabilities_ = TCapabilities::Unknown;
};

} // namespace platform
