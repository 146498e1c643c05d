// The Qt back end's own types, shared by its sources: the window of a running dialog, its
// controls, icons and the painter behind a Canvas.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/linux/window_own.h"

class QAbstractItemView;
class QEventLoop;
class QListWidget;
class QTreeWidget;

namespace platform {

struct Icon::Image {
    std::vector<QImage> images;  // the first is the size the icon is drawn at

    // Needs the application: pixmaps live on the display.
    QIcon ToQIcon() const;
};

struct Canvas::Painter {
    QPainter& painter;
    QRect clip;  // the paint event's rectangle
};

namespace dialog_qt {

QString ToQString(std::u16string_view text);
// What a control shows of a text of the program (a caption, a tab, a heading): its line
// breaks as Qt's, in the user's language.
QString ShownText(std::u16string_view text);
QRect ToQRect(const Rect& rect);
QColor ToQColor(Color color);

// One control of the template and the widget that shows it.
struct Control {
    const ControlTemplate* source = nullptr;
    QWidget* widget = nullptr;  // a child of the client area
    // The text as the program set it; edits keep theirs in the widget.
    std::u16string text;
    // List views: the column headings, and the image lists by LVSIL_ kind.
    std::vector<QString> headings;
    std::array<const ImageList*, 2> images{};
    // List views: the widget as a view and, for report views, as a tree, found once.
    QAbstractItemView* view = nullptr;
    QTreeWidget* tree = nullptr;
    QListWidget* icons = nullptr;
};

// Messages posted from any thread reach the window's thread through it, while it is open.
struct PostGate;

}  // namespace dialog_qt

struct Dialog::Window {
    explicit Window(Dialog& owner);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    dialog_qt::Control* Find(int id);
    std::u16string Text(int id) const;
    void SetText(int id, std::u16string_view text);
    void SetIcon(const Icon& icon, bool big);
    // The icon's one QIcon for this window, made at its first use: the rows that show it
    // share its pixmap instead of holding a copy each.
    QIcon Shown(const Icon& icon);
    void FocusFirstTabStop();
    void AskColors();
    void Show();
    // Runs until End; the result.
    int Run();
    void End(int result);

    Dialog& dialog;
    std::unique_ptr<QWidget> top;
    QWidget* client = nullptr;
    std::vector<dialog_qt::Control> controls;  // in template order
    std::array<QIcon, 2> icons;                // small, big
    std::vector<std::pair<std::shared_ptr<const Icon::Image>, QIcon>> shownIcons;
    std::optional<int> result;
    QEventLoop* loop = nullptr;  // while Run runs
    std::shared_ptr<dialog_qt::PostGate> gate;
    std::unique_ptr<QObject> mailbox;
    std::optional<linux_host::OwnWindow> own;
};

}  // namespace platform
