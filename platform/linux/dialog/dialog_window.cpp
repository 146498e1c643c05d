// The window of a running dialog, with Qt Widgets, in the device's form: a caption strip
// with the title and "ok", the client area with the controls, and an empty menu bar strip.
#include "platform/linux/dialog/dialog_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/linux/display_named.h"
#include "platform/linux/qtshared/form.h"
#include "platform/linux/qtshared/language.h"

namespace platform {

namespace dialog_qt {

// The size travels with the pointer, so the view needs no terminating zero. The QString holds its
// own copy and may outlive `text`.
QString ToQString(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Rect's right and bottom lie just past its last pixel, as GetClipBox shows by adding the width to
// x, while QRect's two-corner constructor counts the last pixel in. Passing the size avoids being
// one off: {10, 5, 30, 15} becomes a 20 by 10 QRect at (10, 5), whose own right() is 29.
QRect ToQRect(const Rect& rect) { return {rect.left, rect.top, rect.Width(), rect.Height()}; }

QColor ToQColor(Color color) { return {color.red, color.green, color.blue}; }

// Line breaks are changed before the translation, so the text looked up is the one with plain
// "\n": "a\r\nb" is looked up as "a\nb".
QString ShownText(std::u16string_view text) {
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return linux_host::language::Translated(shown);
}

// The handlers of the window's `own` hold this by shared_ptr, so they can still call Post once the
// Window is gone. After Close a post finds no receiver and does nothing.
struct PostGate {
    std::mutex lock;
    QObject* receiver = nullptr;  // nulled before it goes

    // Qt's queue takes ownership of the event, hence the release; with no receiver the unique_ptr
    // deletes it instead. The lock stays held through postEvent, so the receiver cannot be
    // destroyed between the test and the post.
    void Post(std::unique_ptr<QEvent> event) {
        const std::lock_guard guard(lock);
        if (receiver != nullptr) QCoreApplication::postEvent(receiver, event.release());
    }
    // Waits for a Post under way. Once this returns no further event is queued for the receiver,
    // which may then be deleted.
    void Close() {
        const std::lock_guard guard(lock);
        receiver = nullptr;
    }
};

}  // namespace dialog_qt

namespace {

using dialog_qt::Control;
using dialog_qt::ShownText;
using dialog_qt::ToQRect;
using dialog_qt::ToQString;

// The device's screen, and the strips above and below the client area.
using linux_host::qt_form::kFormWidth;
using linux_host::qt_form::kFormHeight;
constexpr int kStripHeight = 26;
constexpr int kOkWidth = 32;

// --- The application ---------------------------------------------------------------------

// The program says nothing but what its windows say: Qt's remarks are dropped, its errors kept.
void KeepOnlyErrors(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The program's own QApplication, or one made into `made` for this dialog; false when
// there is none to be had.
bool HaveApplication(std::unique_ptr<QApplication>& made) {
    // An application that exists is used as it is and `made` stays empty. One without widget
    // support (a plain QCoreApplication or QGuiApplication) gives false, as widgets need a
    // QApplication and a process can hold just one application object.
    if (QCoreApplication* existing = QCoreApplication::instance()) return qobject_cast<QApplication*>(existing) != nullptr;
    if (!linux_host::DisplayNamed()) return false;
    // Installed before the application is constructed, so that what Qt prints while opening its
    // platform is filtered too.
    qInstallMessageHandler(KeepOnlyErrors);
    // Qt keeps argc and argv for the application's life.
    static int argc = 1;
    static char name[] = "vorlane";
    static char* argv[] = {name, nullptr};
    made = std::make_unique<QApplication>(argc, argv);
    // The nested loop in Dialog::Window::Run ends through End. Hiding the dialog's window must not
    // make Qt quit the application as well.
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

// --- Posted messages -----------------------------------------------------------------------

QEvent::Type MessageEventType() {
    // The number is registered once, at the first call, and kept for the process. A static local
    // is initialized safely even when that first call comes from another thread.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Has a registered number of its own, so Mailbox::event can tell a request to destroy the window
// from a message.
QEvent::Type DestroyEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Carries one message across threads by value. Its type number is what lets Mailbox::event cast a
// plain QEvent back to this struct, so no other event may use MessageEventType.
struct MessageEvent final : QEvent {
    MessageEvent(std::uint32_t m, std::uintptr_t w, std::intptr_t l)
        : QEvent(MessageEventType()), message(m), wParam(w), lParam(l) {}
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// Receives on the window's thread what other threads post to the window.
class Mailbox final : public QObject {
public:
    explicit Mailbox(Dialog& dialog) : dialog_(dialog) {}

    // Qt calls this from the event loop of the thread the mailbox was made on, so the dialog's
    // handlers run there whatever thread posted. Events of other types go on to QObject, which
    // needs them for its own work.
    bool event(QEvent* event) override {
        if (event->type() == MessageEventType()) {
            const auto& posted = static_cast<const MessageEvent&>(*event);
            MessagesOf(dialog_).Message(posted.message, posted.wParam, posted.lParam);
            return true;
        }
        if (event->type() == DestroyEventType()) {
            // Ends the dialog directly with IDCANCEL, unlike Escape and the window's close, which
            // go through CancelDialog.
            dialog_.EndDialog(IDCANCEL);
            return true;
        }
        return QObject::event(event);
    }

private:
    Dialog& dialog_;
};

// Both handlers copy the shared_ptr and hold no reference to the Window, so a call that comes
// during or after its destruction still finds a valid gate.
linux_host::OwnWindowHandlers HandlersOf(const std::shared_ptr<dialog_qt::PostGate>& gate) {
    return {[gate](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
                gate->Post(std::make_unique<MessageEvent>(message, wParam, lParam));
            },
            [gate] { gate->Post(std::make_unique<QEvent>(DestroyEventType())); }};
}

// --- The form ------------------------------------------------------------------------------

// The strips and the client area of the form, which span whatever size it is given.
struct FormParts {
    QWidget* caption = nullptr;
    QWidget* title = nullptr;
    QWidget* ok = nullptr;
    QWidget* client = nullptr;
    QWidget* menu = nullptr;
};

// The caption strip along the top with "ok" at its right end, the menu bar strip along the
// bottom, and the client area between them, for a form of `size`.
void LayOutForm(const FormParts& parts, QSize size) {
    // For a form of 240 by 320 the client area is 320 - 2 * 26 = 268 high and starts at y 26, and
    // the menu strip starts at 294. The title gets 240 - 32 - 8 = 200 pixels from x 4, and "ok" is
    // 32 by 22 at (206, 2). A form lower than 52 gives a client area of height 0, not a negative
    // one.
    const int width = size.width();
    const int clientHeight = std::max(0, size.height() - 2 * kStripHeight);
    parts.caption->setGeometry(0, 0, width, kStripHeight);
    parts.title->setGeometry(4, 0, std::max(0, width - kOkWidth - 8), kStripHeight);
    parts.ok->setGeometry(width - kOkWidth - 2, 2, kOkWidth, kStripHeight - 4);
    parts.client->setGeometry(0, kStripHeight, width, clientHeight);
    parts.menu->setGeometry(0, kStripHeight + clientHeight, width, kStripHeight);
}

// Escape and the window's close ask the dialog to cancel; the dialog itself ends the window.
// The form keeps the size it is given (a rotated screen's, say), its strips and client area
// spanning it.
class TopLevel final : public QWidget {
public:
    explicit TopLevel(Dialog& dialog) : dialog_(dialog) {}
    // Lays the parts out at once, since the form already has its size when they are handed over
    // and no further resize need follow.
    void SetParts(const FormParts& parts) {
        parts_ = parts;
        LayOutForm(parts_, size());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The parts are null until SetParts, and a resize before then has nothing to lay out.
        if (parts_.client != nullptr) LayOutForm(parts_, event->size());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Escape with a modifier such as Shift goes to QWidget like other keys. The strict test
        // keeps it from cancelling the dialog.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            CancelDialog(dialog_);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps Qt from closing the window itself. It stays up until the
        // dialog's cancel leads to End, which hides it and stops the loop.
        event->ignore();
        CancelDialog(dialog_);
    }

private:
    Dialog& dialog_;
    FormParts parts_;
};

// The client area is the dialog's to paint: Qt paints nothing of its own there.
class ClientArea final : public QWidget {
public:
    ClientArea(Dialog& dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {
        // Tells Qt that paintEvent covers all of its rectangle, so Qt does not clear it first.
        // That is why paintEvent must fill the background whenever the dialog does not.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // The surface refers to the local painter, so the Canvas is good only during this call.
        Canvas::Painter surface{painter, event->rect()};
        Canvas canvas(surface);
        // A false return means that the dialog left the background alone, and the palette's window
        // colour fills the rectangle instead.
        if (!MessagesOf(dialog_).EraseBackground(canvas)) painter.fillRect(event->rect(), palette().window());
    }
    void resizeEvent(QResizeEvent*) override { MessagesOf(dialog_).Size(); }

private:
    Dialog& dialog_;
};

std::unique_ptr<TopLevel> MakeTopLevel(Dialog& dialog) {
    auto top = std::make_unique<TopLevel>(dialog);
    top->setWindowTitle(ToQString(dialog.Template().caption));
    top->setFont(linux_host::qt_form::DialogFont());
    top->resize(kFormWidth, kFormHeight);
    return top;
}

void MakeCaptionStrip(QWidget& top, Dialog& dialog, FormParts& parts) {
    auto* strip = new QWidget(&top);
    strip->setObjectName(QStringLiteral("caption"));
    strip->setBackgroundRole(QPalette::Highlight);
    strip->setAutoFillBackground(true);
    auto* title = new QLabel(top.windowTitle(), strip);
    title->setForegroundRole(QPalette::HighlightedText);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* ok = new QPushButton(QStringLiteral("ok"), strip);
    ok->setObjectName(QStringLiteral("ok"));
    // A click on "ok" leaves the keyboard focus on the control that had it.
    ok->setFocusPolicy(Qt::NoFocus);
    // The button is also the connection's context object, so the connection goes with it. The
    // children made here belong to their parent widgets, and FormParts merely points at them.
    QObject::connect(ok, &QPushButton::clicked, ok, [&dialog] { OkDialog(dialog); });
    parts.caption = strip;
    parts.title = title;
    parts.ok = ok;
}

QWidget* MakeMenuStrip(QWidget& top) {
    auto* strip = new QWidget(&top);
    strip->setObjectName(QStringLiteral("menubar"));
    strip->setBackgroundRole(QPalette::Button);
    strip->setAutoFillBackground(true);
    return strip;
}

// --- The controls ----------------------------------------------------------------------------

// A static whose colour handler gave its text a background of its own.
class StaticLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void SetTextBackground(const QColor& color) {
        textBackground_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Fills only the box the text takes up, with the same alignment and wrapping as the label,
        // not the whole control. The painter is scoped to this block because it must end before
        // QLabel opens its own on the same widget.
        if (textBackground_) {
            QPainter painter(this);
            const int flags = alignment().toInt() | Qt::TextWordWrap;
            painter.fillRect(painter.boundingRect(contentsRect(), flags, text()), *textBackground_);
        }
        QLabel::paintEvent(event);
    }

private:
    std::optional<QColor> textBackground_;
};

QWidget* MakeTabBar(const ControlTemplate& source, QWidget& client, Dialog& dialog) {
    auto* bar = new QTabBar(&client);
    bar->setShape(source.style & TCS_BOTTOM ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
    bar->setDrawBase(false);
    bar->setAccessibleName(QStringLiteral("tabs"));
    // Inserting tabs blocks this, so only the user's choice of a tab reaches the dialog.
    QObject::connect(bar, &QTabBar::currentChanged, bar, [&dialog, id = source.id](int) {
        MessagesOf(dialog).Notified({id, Notify::TCN_SELCHANGE, 0});
    });
    return bar;
}

// The text goes in untranslated, since an edit holds data that Text hands back to the program.
// With ES_NUMBER the validator refuses typed characters other than 0 to 9 but accepts an empty
// field. It checks what the user enters, not what setText puts in.
QWidget* MakeEdit(const ControlTemplate& source, QWidget& client) {
    auto* edit = new QLineEdit(&client);
    edit->setFrame((source.style & WS_BORDER) != 0);
    if (source.style & ES_NUMBER) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    edit->setText(ToQString(source.text));
    if (!source.text.empty()) edit->setAccessibleName(ToQString(source.text));
    return edit;
}

QWidget* MakeButton(const ControlTemplate& source, QWidget& client, Dialog& dialog) {
    auto* button = new QPushButton(&client);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [&dialog, id = source.id] { MessagesOf(dialog).Clicked(id); });
    return button;
}

Qt::Alignment HorizontalAlignment(std::uint32_t style) {
    // The type is a number within the masked bits, not a set of flags, so it is compared whole
    // after the other style bits are removed.
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: return Qt::AlignHCenter;
        case SS_RIGHT: return Qt::AlignRight;
        default: return Qt::AlignLeft;
    }
}

QWidget* MakeStatic(const ControlTemplate& source, QWidget& client) {
    auto* label = new StaticLabel(&client);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(HorizontalAlignment(source.style) | Qt::AlignTop);
    return label;
}

QAbstractItemView* MakeReportView(const ControlTemplate& source, QWidget& client, Dialog& dialog) {
    auto* tree = new QTreeWidget(&client);
    tree->setHeaderLabels({QString()});
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setSortingEnabled(false);
    // Must follow setSortingEnabled(false), which makes the sections unclickable as well. Without
    // clickable sections the header sends no sectionClicked, and the dialog would not get
    // LVN_COLUMNCLICK. The view itself does not sort; the rows' order is left to the dialog.
    tree->header()->setSectionsClickable(true);
    tree->header()->setSectionsMovable(false);
    tree->header()->setStretchLastSection(false);
    QObject::connect(tree->header(), &QHeaderView::sectionClicked, tree, [&dialog, id = source.id](int section) {
        MessagesOf(dialog).Notified({id, Notify::LVN_COLUMNCLICK, section});
    });
    return tree;
}

// Items run from left to right and wrap into rows, which Adjust lays out again when the view's
// width changes. Static movement keeps the user from dragging them.
QAbstractItemView* MakeIconList(QWidget& client) {
    auto* list = new QListWidget(&client);
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    return list;
}

QWidget* MakeListView(const ControlTemplate& source, QWidget& client, Dialog& dialog) {
    constexpr std::uint32_t kViewType = LVS_REPORT | LVS_SMALLICON;
    // The two view bits are read together: a style with both set is no report view, although its
    // LVS_REPORT bit is on, and gets the icon list.
    QAbstractItemView* view = (source.style & kViewType) == LVS_REPORT ? MakeReportView(source, client, dialog) : MakeIconList(client);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(source.style & LVS_SINGLESEL ? QAbstractItemView::SingleSelection
                                                        : QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(source.style & WS_BORDER ? QFrame::StyledPanel : QFrame::NoFrame);
    return view;
}

QWidget* MakeWidget(const ControlTemplate& source, QWidget& client, Dialog& dialog) {
    switch (source.kind) {
        case ControlKind::TabControl: return MakeTabBar(source, client, dialog);
        case ControlKind::Edit: return MakeEdit(source, client);
        case ControlKind::Button: return MakeButton(source, client, dialog);
        case ControlKind::Static: return MakeStatic(source, client);
        case ControlKind::ListView: return MakeListView(source, client, dialog);
    }
    return nullptr;
}

// Statics and buttons show their text, and name themselves by it.
void ShowText(const Control& control) {
    const QString shown = ShownText(control.text);
    if (auto* label = qobject_cast<QLabel*>(control.widget)) {
        label->setText(shown);
    } else if (auto* button = qobject_cast<QPushButton*>(control.widget)) {
        button->setText(shown);
    } else {
        return;
    }
    control.widget->setAccessibleName(shown);
}

Control MakeControl(const ControlTemplate& source, QWidget& client, Dialog& dialog) {
    Control control{&source, MakeWidget(source, client, dialog), std::u16string(source.text), {}, {}, nullptr, nullptr, nullptr};
    // Each cast gives null when the widget is of another class, so a report view has `view` and
    // `tree`, an icon list `view` and `icons`, and other controls none of the three.
    control.view = qobject_cast<QAbstractItemView*>(control.widget);
    control.tree = qobject_cast<QTreeWidget*>(control.widget);
    control.icons = qobject_cast<QListWidget*>(control.widget);
    control.widget->setObjectName(QString::number(source.id));
    control.widget->setGeometry(ToQRect(MapDialogRect(source.units)));
    // A control hidden here stays hidden when the form is shown, because Qt's show passes over
    // children that were hidden explicitly.
    control.widget->setVisible(source.visible);
    ShowText(control);
    return control;
}

// --- Colours -------------------------------------------------------------------------------

std::optional<CtlColor> ColorKindOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Static: return CtlColor::Static;
        case ControlKind::Button: return CtlColor::Button;
        case ControlKind::Edit: return CtlColor::Edit;
        case ControlKind::TabControl: return CtlColor::Other;
        case ControlKind::ListView: return std::nullopt;
    }
    return std::nullopt;
}

void SetColor(QWidget& widget, QPalette::ColorRole role, const QColor& color) {
    // widget.palette() gives a constant reference, so the role is changed in a copy and set back.
    // The palette's other colours stay as they were.
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

// A null brush leaves the control's own background. The brush colours the role each kind draws
// with; statics and tab controls also need autoFillBackground, as they do not fill their area by
// themselves.
void ApplyColors(const Control& control, const Brush* brush, const ControlColors& colors) {
    QWidget& widget = *control.widget;
    if (brush != nullptr) {
        const QColor color = dialog_qt::ToQColor(brush->GetColor());
        switch (control.source->kind) {
            case ControlKind::Button: SetColor(widget, QPalette::Button, color); break;
            case ControlKind::Edit: SetColor(widget, QPalette::Base, color); break;
            case ControlKind::Static:
            case ControlKind::TabControl:
                SetColor(widget, QPalette::Window, color);
                widget.setAutoFillBackground(true);
                break;
            case ControlKind::ListView: break;
        }
    }
    // An unset mode counts as opaque. With a transparent mode the text background is ignored and
    // the brush's colour shows behind the text.
    const bool opaque = colors.backgroundMode.value_or(BackgroundMode::Opaque) == BackgroundMode::Opaque;
    if (auto* label = dynamic_cast<StaticLabel*>(&widget); label && colors.textBackground && opaque) {
        label->SetTextBackground(dialog_qt::ToQColor(*colors.textBackground));
    }
}

}  // namespace

// --- The window ----------------------------------------------------------------------------

Dialog::Window::Window(Dialog& owner) : dialog(owner), gate(std::make_shared<dialog_qt::PostGate>()) {
    // Kept as a TopLevel until SetParts has been called, because `top` holds it as a plain
    // QWidget.
    auto form = MakeTopLevel(dialog);
    FormParts parts;
    MakeCaptionStrip(*form, dialog, parts);
    client = new ClientArea(dialog, form.get());
    client->setObjectName(QStringLiteral("client"));
    parts.client = client;
    parts.menu = MakeMenuStrip(*form);
    form->SetParts(parts);
    top = std::move(form);
    for (const ControlTemplate& source : dialog.Template().controls) controls.push_back(MakeControl(source, *client, dialog));
    // As in the device's dialogs, a control earlier in the template lies above the later ones
    // where they overlap (the tab row above the About text, say).
    for (auto control = controls.rbegin(); control != controls.rend(); ++control) control->widget->raise();
    mailbox = std::make_unique<Mailbox>(dialog);
    // Set without the lock, which holds only because the handlers that share the gate are made in
    // the next statement. The mailbox must exist before them.
    gate->receiver = mailbox.get();
    own.emplace(dialog.Template().caption, HandlersOf(gate));
    own->SetToolkitWindow(top.get());
}

Dialog::Window::~Window() {
    // The order matters. First `own` goes, the source of the posts; then the gate closes, so a
    // late post is dropped; then the mailbox can go, and Qt removes events still queued for it.
    // The widgets, children of `top`, go last.
    own.reset();
    gate->Close();
    mailbox.reset();
    top.reset();
}

dialog_qt::Control* Dialog::Window::Find(int id) {
    for (Control& control : controls) {
        if (control.source->id == id) return &control;
    }
    return nullptr;
}

// An edit is read from its widget, so what the user typed counts. Other controls give the
// program's own string, not the translation on show, and an unknown id gives an empty text.
std::u16string Dialog::Window::Text(int id) const {
    for (const Control& control : controls) {
        if (control.source->id != id) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(control.widget)) return edit->text().toStdU16String();
        return control.text;
    }
    return {};
}

void Dialog::Window::SetText(int id, std::u16string_view text) {
    Control* control = Find(id);
    if (control == nullptr) return;
    control->text = text;
    // An edit gets the text as given, and ShowText below then leaves it alone; a static or button
    // gets its translated text there.
    if (auto* edit = qobject_cast<QLineEdit*>(control->widget)) edit->setText(ToQString(text));
    ShowText(*control);
}

void Dialog::Window::SetIcon(const Icon& icon, bool big) {
    if (!icon.Picture()) return;
    icons[big ? 1 : 0] = icon.Picture()->ToQIcon();
    // Built anew from both slots, so setting the big icon keeps the small one. With a 16 pixel
    // picture in one slot and a 32 pixel one in the other, the window's icon offers both sizes.
    QIcon both;
    for (const QIcon& one : icons) {
        for (const QSize& size : one.availableSizes()) both.addPixmap(one.pixmap(size));
    }
    top->setWindowIcon(both);
}

// Looks the picture up by identity, not by its pixels. The list shares ownership of each picture,
// so an address in it cannot be taken over by a later one. An icon without a picture gives an
// empty QIcon and is not stored.
QIcon Dialog::Window::Shown(const Icon& icon) {
    if (!icon.Picture()) return {};
    for (const auto& [picture, shown] : shownIcons) {
        if (picture == icon.Picture()) return shown;
    }
    return shownIcons.emplace_back(icon.Picture(), icon.Picture()->ToQIcon()).second;
}

void Dialog::Window::FocusFirstTabStop() {
    for (const Control& control : controls) {
        // isHidden tells whether the control itself was hidden. isVisible would be false for all
        // of them here, because DoModal calls this before the form is shown.
        if ((control.source->style & WS_TABSTOP) && !control.widget->isHidden() && control.widget->isEnabled()) {
            control.widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// DoModal calls this after InitializeDialog, so the colour handlers can rely on what that set up,
// and before Show, so the window first appears in its colours.
void Dialog::Window::AskColors() {
    for (const Control& control : controls) {
        const auto kind = ColorKindOf(control.source->kind);
        if (!kind) continue;
        ControlColors colors;
        const Brush* brush = MessagesOf(dialog).Colors(colors, control.source->id, *kind);
        ApplyColors(control, brush, colors);
    }
}

void Dialog::Window::Show() {
    // The dialog may have ended itself during InitializeDialog; its window then does not appear at
    // all.
    if (result) return;
    top->show();
    top->raise();
    // Only on the xcb platform is winId an X11 window id, which fits 32 bits. Elsewhere the number
    // would mean nothing to the display's other programs.
    top->activateWindow();
    // Other programs find the window by its title and post to it through the display.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) own->SetX11Window(static_cast<std::uint32_t>(top->winId()));
}

int Dialog::Window::Run() {
    // A result set before the loop started means that End has already run, and a quit before exec
    // would be lost, so no loop is started. After End(5) during InitializeDialog this returns 5 at
    // once.
    if (!result) {
        QEventLoop running;
        loop = &running;
        running.exec();
        loop = nullptr;
    }
    return *result;
}

void Dialog::Window::End(int ending) {
    // The result is stored before the loop is told to quit, since Run reads it as soon as exec
    // returns. Before Run there is no loop, and the stored result alone keeps Show and Run from
    // starting.
    result = ending;
    top->hide();
    if (loop != nullptr) loop->quit();
}

// --- The dialog's back-end members ---------------------------------------------------------

int Dialog::DoModal() {
    // Declared before the window so that it is destroyed after it: widgets must be gone before
    // their QApplication.
    std::unique_ptr<QApplication> made;
    if (!HaveApplication(made)) return -1;
    Window window(*this);
    AttachWindow(*this, &window);
    // Declared after the window, so it runs first on the way out, also on an exception. The
    // dialog's members then find window_ null and do nothing while the Window is being destroyed.
    struct Detach {
        Dialog& dialog;
        ~Detach() { AttachWindow(dialog, nullptr); }
    } detach{*this};
    // When InitializeDialog returns false the focus stays where it left it.
    if (InitializeDialog(*this)) window.FocusFirstTabStop();
    window.AskColors();
    window.Show();
    return window.Run();
}

void Dialog::EndDialog(int result) {
    if (window_ != nullptr) window_->End(result);
}

std::optional<WindowId> Dialog::Handle() const {
    if (window_ == nullptr) return std::nullopt;
    return window_->own->Id();
}

void Dialog::SetIcon(const Icon& icon, bool big) {
    if (window_ != nullptr) window_->SetIcon(icon, big);
}

// The client area's paint always erases first.
void Dialog::InvalidateRect(const Rect& pixels, bool) {
    if (window_ != nullptr) window_->client->update(ToQRect(pixels));
}

std::u16string Dialog::ControlText(int id) const { return window_ != nullptr ? window_->Text(id) : std::u16string(); }

void Dialog::SetControlText(int id, std::u16string_view text) {
    if (window_ != nullptr) window_->SetText(id, text);
}

void Dialog::FocusRejected(int id) {
    const Control* control = window_ != nullptr ? window_->Find(id) : nullptr;
    if (control == nullptr) return;
    control->widget->setFocus(Qt::OtherFocusReason);
    // Selects what was entered, so that typing replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(control->widget)) edit->selectAll();
}

}  // namespace platform
