// The real Balvix as a screen reader and a keyboard user meet it: on an X
// server and a session bus of the test's own, with the desktop's
// accessibility bus, openbox as the window manager and xfce4-panel as the
// tray. The tree is read over the accessibility bus (tests/e2e/atspi-read.py,
// pyatspi) and every key goes through xdotool; the mouse is never used.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

#include "Desktop.h"
#include "DesktopUser.h"
#include "FakeProviderProgram.h"
#include "RealDesktop.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "XServer.h"
#include "client/core/SettingsProc.h"

namespace fs = std::filesystem;

namespace {

// One object of the tree as a screen reader sees it.
struct Node {
    std::string Role;
    std::string Name;
    std::string Description;
    std::vector<std::string> LabelledBy;
    std::string States; // "focused", "default", "focused,default" or empty
};

std::vector<std::string> Split(const std::string &text, const std::string &separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t at; (at = text.find(separator, begin)) != std::string::npos; begin = at + separator.size())
        parts.push_back(text.substr(begin, at - begin));
    parts.push_back(text.substr(begin));
    return parts;
}

std::vector<Node> Nodes(const std::string &lines)
{
    std::vector<Node> nodes;
    for (const std::string &line : testsupport::SplitLines(lines)) {
        std::vector<std::string> field = Split(line, "\t");
        field.resize(5);
        nodes.push_back({field[0], field[1], field[2],
                         field[3].empty() ? std::vector<std::string>{} : Split(field[3], " | "), field[4]});
    }
    return nodes;
}

std::string Show(const std::vector<Node> &nodes)
{
    std::ostringstream text;
    for (const Node &node : nodes) {
        text << node.Role << " '" << node.Name << "' desc='" << node.Description << "' by=[";
        for (const std::string &label : node.LabelledBy)
            text << label << ";";
        text << "] " << node.States << "\n";
    }
    return text.str();
}

// A row of what a screen reader must find: an object of this role whose name
// matches name, with this description, labelled by (at least) these objects
// and with these states.
struct Expected {
    std::string Role;
    std::string Name; // a regular expression
    std::string Description;
    std::vector<std::string> LabelledBy;
    std::string States;
};

// The rows no object of the tree fits, each with why.
std::vector<std::string> Misfits(const std::vector<Node> &tree, const std::vector<Expected> &table)
{
    std::vector<std::string> misfits;
    for (const Expected &row : table) {
        const std::regex name(row.Name);
        bool found = false;
        for (const Node &node : tree) {
            if (node.Role != row.Role || !std::regex_match(node.Name, name) || node.Description != row.Description ||
                node.States != row.States)
                continue;
            bool labelled = true;
            for (const std::string &label : row.LabelledBy)
                labelled = labelled &&
                           std::find(node.LabelledBy.begin(), node.LabelledBy.end(), label) != node.LabelledBy.end();
            found = found || labelled;
        }
        if (!found)
            misfits.push_back(row.Role + " '" + row.Name + "' desc='" + row.Description + "' " + row.States);
    }
    return misfits;
}

// The subscriber of the demo card, the client installed beside the fake
// provider, and the desktop it runs on, with the accessibility bus.
class ReaderDesktop {
public:
    ReaderDesktop()
        : logs_(MadeDir(user_.root() / "logs")), provider_(user_.root()), x_(logs_ / "xvfb.log"),
          bus_(user_.root() / "bus"), accessibility_(logs_, x_.Display(), bus_), openbox_(logs_, x_.Display(), bus_),
          panel_(logs_, x_.Display(), bus_)
    {
        balvix_ = e2e::InstallClientFor(user_.root() / "install", [this](int n) { return provider_.Server(n); });
        e2e::StoreDesktopUser();
        client_.emplace(
            std::vector<std::string>{balvix_.string()},
            e2e::LoggedTo(logs_ / "balvix.log", {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb", bus_.Env(),
                                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                                 "PONDIAL_SIM_DIR=" + (user_.root() / "pondial").string()}));
    }

    std::string Logs() const { return e2e::Logs(logs_); }

    // The tree of the program's windows on the screen.
    std::vector<Node> Tree() const { return Nodes(Read("tree")); }
    // The object that takes the keys; empty when none.
    Node Focused() const
    {
        const std::vector<Node> focused = Nodes(Read("focused"));
        return focused.empty() ? Node{} : focused.front();
    }
    bool WaitForFocus(const std::string &role, const std::string &name) const
    {
        return testsupport::WaitUntil([&] {
            const Node node = Focused();
            return node.Role == role && node.Name == name;
        });
    }
    // Waits until a menu of the menu bar is open.
    bool WaitForMenu(std::chrono::milliseconds timeout = testsupport::kPatience) const
    {
        return WaitForShown("popup menu", "", timeout);
    }
    // Waits until the tree holds an object of this role and name.
    bool WaitForShown(const std::string &role, const std::string &name,
                      std::chrono::milliseconds timeout = testsupport::kPatience) const
    {
        return testsupport::WaitUntil(
            [&] {
                for (const Node &node : Tree())
                    if (node.Role == role && node.Name == name)
                        return true;
                return false;
            },
            timeout);
    }
    bool WaitForGone(const std::string &role, const std::string &name) const
    {
        return testsupport::WaitUntil([&] {
            for (const Node &node : Tree())
                if (node.Role == role && node.Name == name)
                    return false;
            return true;
        });
    }

    // Keys as xdotool names them, to whatever window has the focus.
    void Keys(const std::vector<std::string> &keys) const
    {
        std::vector<std::string> command{"xdotool", "key", "--delay", "30"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_TRUE(bus_.Run(command, x_.Display()));
    }
    void Type(const std::string &text) const
    {
        ASSERT_TRUE(bus_.Run({"xdotool", "type", "--delay", "30", text}, x_.Display()));
    }
    // Presses key until the object of this role and name has the focus, at
    // most times times; false when it never did.
    bool KeyUntilFocused(const std::string &key, const std::string &role, const std::string &name, int times = 8) const
    {
        for (int i = 0; i < times; ++i) {
            const Node before = Focused();
            if (before.Role == role && before.Name == name)
                return true;
            Keys({key});
            testsupport::WaitUntil([&] {
                const Node now = Focused();
                return now.Role != before.Role || now.Name != before.Name;
            });
        }
        const Node last = Focused();
        return last.Role == role && last.Name == name;
    }

    // The client's tray item, once registered with the panel.
    e2e::SniItem Item() const
    {
        std::optional<e2e::SniItem> item;
        testsupport::WaitUntil([&] { return (item = e2e::ItemOf(bus_, client_->Pid())).has_value(); });
        if (!item)
            throw std::runtime_error("no tray item of the client\n" + Logs());
        return *item;
    }
    const e2e::SessionBus &Bus() const { return bus_; }

    // Shows the main window through the tray menu; its first button takes the focus.
    void ShowWindow() const
    {
        ASSERT_TRUE(e2e::ClickMenuItem(bus_, Item(), "Показать окно Balvix")) << Logs();
        ASSERT_TRUE(WaitForFocus("push button", "Обновить данные")) << Show(Tree()) << Logs();
    }
    // Opens the menu bar with F10, then the settings dialog from it.
    void OpenSettings() const
    {
        Keys({"F10"});
        ASSERT_TRUE(WaitForMenu()) << Show(Tree());
        ASSERT_TRUE(KeyUntilFocused("Down", "menu item", "Настройки Balvix")) << Show(Tree());
        Keys({"Return"});
        ASSERT_TRUE(WaitForFocus("text", "Имя пользователя:")) << Show(Tree());
    }

    fs::path InstallDir() const { return balvix_.parent_path(); }
    // Requests the account servers received so far.
    size_t Requests() const { return provider_.Requests(); }
    // The settings as the client stored them.
    TSettings Stored() const
    {
        TSettings S;
        LoadSettings(S, InstallDir().string() + "/", platform::FileProtection());
        return S;
    }
    // Waits until the card of a refresh is shown.
    bool WaitForCard() const
    {
        return testsupport::WaitUntil([&] {
            for (const Node &node : Tree())
                if (node.Name.rfind("Сведения о балансе: обновлено в ", 0) == 0)
                    return true;
            return false;
        });
    }

private:
    static fs::path MadeDir(const fs::path &dir)
    {
        fs::create_directories(dir);
        return dir;
    }
    std::string Read(const std::string &what) const
    {
        const fs::path script = testsupport::SourceDir() / "tests" / "e2e" / "atspi-read.py";
        return bus_.Run({"/usr/bin/python3", script.string(), what, "Balvix"}, x_.Display()).value_or("");
    }

    testsupport::TestUser user_;
    fs::path logs_;
    testsupport::FakeProvider provider_;
    testsupport::XServer x_;
    e2e::SessionBus bus_;
    e2e::AccessibilityBus accessibility_;
    e2e::Openbox openbox_;
    e2e::XfcePanel panel_;
    fs::path balvix_;
    std::optional<testsupport::Subprocess> client_;
};

const std::string kGroup = "Сведения о балансе";

// Every row of the table fits an object of the tree on the screen now.
void ExpectTree(const ReaderDesktop &desktop, const std::vector<Expected> &table)
{
    const std::vector<Node> tree = desktop.Tree();
    EXPECT_EQ(Misfits(tree, table), std::vector<std::string>{}) << Show(tree);
}

// A box of this role and title has opened with its OK focused.
void WaitForBox(const ReaderDesktop &desktop, const std::string &role, const std::string &title)
{
    ASSERT_TRUE(desktop.WaitForShown(role, title)) << Show(desktop.Tree());
    ASSERT_TRUE(desktop.WaitForFocus("push button", "OK")) << Show(desktop.Tree());
}

} // namespace

TEST(AccessibilityEndToEnd, ScreenReaderReadsNamesRolesAndRelations)
{
    ReaderDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(desktop.ShowWindow());

    // The main window with the demo card: each value read with its caption.
    ASSERT_TRUE(desktop.WaitForCard()) << Show(desktop.Tree());
    ExpectTree(desktop, {
                            {"frame", "Balvix - информация о балансе", "", {}, ""},
                            {"panel", kGroup, "Данные учетной карточки абонента", {}, ""},
                            {"label", "Абонент: Иванов Пётр Сергеевич", "", {"Абонент:", kGroup}, ""},
                            {"label", "Тариф: Домашний 100 Мбит/с", "", {"Тариф:", kGroup}, ""},
                            {"label", "Остаток на счету: 437\\.50", "", {"Остаток на счету:", kGroup}, ""},
                            {"label", "Осталось дней: 25", "", {"Осталось дней:", kGroup}, ""},
                            {"label",
                             "Лицевой счет для оплаты через терминалы: 1004527",
                             "",
                             {"Лицевой счет для оплаты через терминалы:", kGroup},
                             ""},
                            {"push button", "Обновить данные", "", {}, "focused,default"},
                            {"push button", "Подключить Интернет", "", {}, ""},
                            {"label", "Сведения о балансе: обновлено в .+", "Состояние данных о балансе", {}, ""},
                            {"label", "Интернет:.*", "Состояние подключения к Интернету", {}, ""},
                        });

    // The settings dialog, first page: every field named by its caption.
    ASSERT_NO_FATAL_FAILURE(desktop.OpenSettings());
    const std::string loginHint = "Имя пользователя - выдается провайдером (обычно есть в договоре)";
    const std::string passwordHint = "Пароль - выдается провайдером (обычно есть в договоре)";
    const std::string routerWarning = "Внимание: не используйте эту опцию, если вы работаете через роутер!";
    ExpectTree(
        desktop,
        {
            {"dialog", "Настройки Balvix", "", {}, ""},
            {"page tab", "Основные настройки", "", {}, ""},
            {"text", "Имя пользователя:", loginHint, {"Имя пользователя:"}, "focused"},
            {"password text", "Пароль:", passwordHint, {"Пароль:"}, ""},
            {"check box", "Скрывать символы", "", {}, ""},
            {"check box", "Добавить программу в автозапуск", "Программа будет загружаться вместе с системой.", {}, ""},
            {"check box", "Подключаться к Интернету при загрузке", routerWarning, {}, ""},
            {"push button", "Применить", "", {}, ""},
            {"push button", "Отмена", "", {}, ""},
        });

    // The second page: the focus goes along to its field.
    desktop.Keys({"ctrl+Tab"});
    ASSERT_TRUE(desktop.WaitForFocus("text", "Обновлять данные об учетной карточке через")) << Show(desktop.Tree());
    ExpectTree(desktop, {
                            {"page tab", "Дополнительно", "", {}, ""},
                            {"text",
                             "Обновлять данные об учетной карточке через",
                             "Введите 0 для обновления данных только при загрузке",
                             {"Обновлять данные об учетной карточке через", "ч."},
                             "focused"},
                            {"check box", "Хэшировать пароль", "", {}, ""},
                            {"check box", "Разрешить автообновление", "", {}, ""},
                        });

    // An empty period refused: the error box is an alert, its OK focused.
    desktop.Keys({"ctrl+a", "BackSpace"});
    ASSERT_TRUE(desktop.KeyUntilFocused("Tab", "push button", "Применить")) << Show(desktop.Tree());
    desktop.Keys({"space"});
    ASSERT_NO_FATAL_FAILURE(WaitForBox(desktop, "alert", "Balvix - просмотр баланса"));
    ExpectTree(desktop, {
                            {"alert", "Balvix - просмотр баланса", "", {}, ""},
                            {"label", "Вы ввели неверные настройки\\.", "", {}, ""},
                            {"push button", "OK", "", {}, "focused,default"},
                        });
    // Enter closes the box, Esc the dialog, nothing stored.
    desktop.Keys({"Return"});
    ASSERT_TRUE(desktop.WaitForGone("alert", "Balvix - просмотр баланса")) << Show(desktop.Tree());
    desktop.Keys({"Escape"});
    ASSERT_TRUE(desktop.WaitForGone("dialog", "Настройки Balvix")) << Show(desktop.Tree());
    EXPECT_EQ(desktop.Stored().AccountPeriodUpdate, 2);

    // Focus is back on the window's first button.
    EXPECT_TRUE(desktop.WaitForFocus("push button", "Обновить данные")) << Show(desktop.Tree());

    // The About box from the second menu, reached with Alt: Alt alone moves
    // into the menu bar without opening a menu. Its OK is the default and
    // has the focus.
    desktop.Keys({"alt"});
    ASSERT_TRUE(desktop.WaitForFocus("menu item", "Настройки")) << Show(desktop.Tree());
    EXPECT_FALSE(desktop.WaitForMenu(std::chrono::milliseconds(0))) << Show(desktop.Tree());
    desktop.Keys({"Right"});
    ASSERT_TRUE(desktop.WaitForFocus("menu item", "Помощь")) << Show(desktop.Tree());
    desktop.Keys({"Down"});
    ASSERT_TRUE(desktop.WaitForShown("menu item", "О программе")) << Show(desktop.Tree());
    ASSERT_TRUE(desktop.KeyUntilFocused("Down", "menu item", "О программе")) << Show(desktop.Tree());
    desktop.Keys({"Return"});
    ASSERT_NO_FATAL_FAILURE(WaitForBox(desktop, "dialog", "О программе"));
    ExpectTree(desktop, {
                            {"dialog", "О программе", "", {}, ""},
                            {"label", "Balvix - клиент для сетей Ostrel ", "", {}, ""},
                            {"label", "Версия: .+", "", {}, ""},
                            {"push button", "OK", "", {}, "focused,default"},
                        });
    desktop.Keys({"Escape"});
    EXPECT_TRUE(desktop.WaitForGone("dialog", "О программе")) << Show(desktop.Tree());
}

TEST(AccessibilityEndToEnd, KeyboardAloneSetsTheSettingsAndTheTrayMenuShowsTheWindow)
{
    ReaderDesktop desktop;
    ASSERT_NO_FATAL_FAILURE(desktop.ShowWindow());

    // Enter presses the focused button: a refresh once the first has ended.
    ASSERT_TRUE(desktop.WaitForCard()) << Show(desktop.Tree());
    const size_t requests = desktop.Requests();
    ASSERT_TRUE(desktop.WaitForFocus("push button", "Обновить данные")) << Show(desktop.Tree());
    desktop.Keys({"Return"});
    EXPECT_TRUE(testsupport::WaitUntil([&] { return desktop.Requests() > requests; })) << desktop.Logs();

    ASSERT_NO_FATAL_FAILURE(desktop.OpenSettings());

    // The first page's tab order is its reading order, round to the page tab.
    const std::vector<std::pair<std::string, std::string>> order{
        {"password text", "Пароль:"},
        {"check box", "Скрывать символы"},
        {"check box", "Добавить программу в автозапуск"},
        {"check box", "Подключаться к Интернету при загрузке"},
        {"push button", "Применить"},
        {"push button", "Отмена"},
        {"page tab list", "Основные настройки"},
        {"text", "Имя пользователя:"},
    };
    for (const auto &[role, name] : order) {
        desktop.Keys({"Tab"});
        ASSERT_TRUE(desktop.WaitForFocus(role, name)) << name << "\n" << Show(desktop.Tree());
    }

    // Login and password typed, the period on the second page, Apply.
    desktop.Keys({"ctrl+a"});
    desktop.Type("abonent7");
    desktop.Keys({"Tab", "ctrl+a"});
    desktop.Type("secret9");
    desktop.Keys({"ctrl+Tab"});
    ASSERT_TRUE(desktop.WaitForFocus("text", "Обновлять данные об учетной карточке через")) << Show(desktop.Tree());
    desktop.Keys({"ctrl+a"});
    desktop.Type("5");
    ASSERT_TRUE(desktop.KeyUntilFocused("Tab", "push button", "Применить")) << Show(desktop.Tree());
    desktop.Keys({"space"});
    ASSERT_TRUE(desktop.WaitForGone("dialog", "Настройки Balvix")) << Show(desktop.Tree()) << desktop.Logs();
    const TSettings S = desktop.Stored();
    EXPECT_EQ(S.Login, "abonent7");
    EXPECT_EQ(S.Password, "secret9");
    EXPECT_EQ(S.AccountPeriodUpdate, 5);

    // The tray: its host's activation hides the shown window, the menu's item
    // brings it back.
    const e2e::SniItem item = desktop.Item();
    ASSERT_TRUE(desktop.Bus().Call(item.service, item.object, "org.kde.StatusNotifierItem.Activate", {"0", "0"}));
    ASSERT_TRUE(desktop.WaitForGone("frame", "Balvix - информация о балансе")) << Show(desktop.Tree());
    ASSERT_TRUE(e2e::ClickMenuItem(desktop.Bus(), item, "Показать окно Balvix"));
    EXPECT_TRUE(desktop.WaitForShown("frame", "Balvix - информация о балансе")) << Show(desktop.Tree());
}
