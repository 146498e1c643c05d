#include "platform/linux/qtbox/qtbox.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>
#include <QThread>
#include <QWindow>
#include <xcb/xcb.h>

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/qtshared/form.h"
#include "platform/linux/qtshared/language.h"

namespace {

namespace qt_form = platform::linux_host::qt_form;
using platform::linux_host::language::Translated;

constexpr int kIdOk = 1;

constexpr std::uint32_t kIconMask = 0xF0;
constexpr std::uint32_t kIconError = 0x10;
constexpr std::uint32_t kIconQuestion = 0x20;
constexpr std::uint32_t kIconWarning = 0x30;
constexpr std::uint32_t kIconInformation = 0x40;

// The boxes that are open, by id. Touched on the application's thread only.
struct OpenBoxes {
    std::map<std::uint64_t, QPointer<QMessageBox>> boxes;
    std::uint64_t next = 1;
};

OpenBoxes& TheOpenBoxes() {
    // Never freed: a box may still go while the process ends.
    static OpenBoxes* const open = new OpenBoxes;
    return *open;
}

// Set while this library's own Qt ends with the process: boxes that go then must not wake
// their callers, who are ending with it.
std::atomic<bool> ending{false};

// The end of one box: wakes the thread that waits for it, once.
struct Ending {
    std::once_flag once;
    std::promise<void> done;
    QPointer<QEventLoop> loop;  // the waiting thread's loop when it runs the application

    void Finish() {
        if (ending) return;
        std::call_once(once, [this] {
            done.set_value();
            if (loop) loop->quit();
        });
    }
};

void CloseOpenBoxes() {
    auto open = std::exchange(TheOpenBoxes().boxes, {});
    for (auto& [id, box] : open) delete box.data();
}

// --- This library's own Qt, for a program that has none -----------------------------------
//
// One thread runs a Qt application while boxes are open and ends it when the last box has
// returned, so that the program holds no display connection of Qt's between boxes (and
// does not go down with the display's server when that ends). The thread itself lives on:
// Qt counts the first thread that used it as its main thread and frees that thread's data
// with its own globals at exit.

struct OwnQt {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;  // for the application's thread
    int callers = 0;                         // threads waiting for a box
    QApplication* application = nullptr;     // while it runs
    bool running = false;                    // from the start of an application to its end
};

OwnQt& TheOwnQt() {
    // Never freed: the thread uses it until the process ends.
    static OwnQt* const qt = new OwnQt;
    return *qt;
}

// The programs say nothing but what their boxes say: Qt's own remarks (a missing runtime
// folder, say) are dropped, its errors kept.
void KeepOnlyErrors(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

// On the application's thread: runs what has been handed over, and ends the application
// when no box is wanted any more.
void DoOwnWork() {
    OwnQt& qt = TheOwnQt();
    std::deque<std::function<void()>> work;
    {
        const std::lock_guard guard(qt.lock);
        work.swap(qt.work);
    }
    for (auto& step : work) step();
    const std::lock_guard guard(qt.lock);
    if (qt.callers == 0 && qt.work.empty()) QCoreApplication::quit();
}

void RunOwnApplications() {
    qInstallMessageHandler(KeepOnlyErrors);
    // Qt keeps argc and argv for the application's life.
    static int argc = 3;
    static char name[] = "vorlane";
    static char option[] = "-platform";
    static char platform[] = "xcb";
    static char* argv[] = {name, option, platform, nullptr};
    OwnQt& qt = TheOwnQt();
    for (;;) {
        {
            std::unique_lock guard(qt.lock);
            qt.wake.wait(guard, [&qt] { return !qt.work.empty() && !ending; });
            qt.running = true;
        }
        {
            QApplication application(argc, argv);
            QApplication::setQuitOnLastWindowClosed(false);
            bool stopped;
            {
                const std::lock_guard guard(qt.lock);
                qt.application = &application;
                stopped = ending;
            }
            if (!stopped) {
                QMetaObject::invokeMethod(&application, DoOwnWork, Qt::QueuedConnection);
                QApplication::exec();
            }
            {
                // From here on work wakes this thread for a new application.
                const std::lock_guard guard(qt.lock);
                qt.application = nullptr;
            }
            CloseOpenBoxes();
        }
        // What the application took from the heap goes back to the system; Qt's libraries
        // stay loaded, as they cannot be unloaded.
        ::malloc_trim(0);
        const std::lock_guard guard(qt.lock);
        qt.running = false;
        qt.wake.notify_all();
    }
}

bool StartOwnThread() {
    try {
        std::thread(RunOwnApplications).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Hands `step` to the application's thread; when no application runs, starts one for it, or
// drops it when it has nothing to do without one.
void HandOver(std::function<void()> step, bool start) {
    OwnQt& qt = TheOwnQt();
    const std::lock_guard guard(qt.lock);
    if (qt.application == nullptr && !start) return;
    qt.work.push_back(std::move(step));
    if (qt.application != nullptr) {
        QMetaObject::invokeMethod(qt.application, DoOwnWork, Qt::QueuedConnection);
    } else {
        qt.wake.notify_all();
    }
}

// A box open at exit: its application ends on its own thread before Qt's globals go.
void StopOwnApplication() {
    OwnQt& qt = TheOwnQt();
    std::unique_lock guard(qt.lock);
    ending = true;
    if (qt.application != nullptr) {
        QMetaObject::invokeMethod(qt.application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
    qt.wake.wait(guard, [&qt] { return !qt.running; });
}

// Qt's globals are made as Qt first needs them, and each registers its clean-up at exit then;
// so the stop is registered again whenever a box has opened or closed, to run ahead of them.
void StopBeforeQtAtExit(bool own) {
    if (own) std::atexit(StopOwnApplication);
}

// --- Where the boxes run -------------------------------------------------------------------

// The program's own Qt application when it has one at the first box, else this library's.
// A process has one Qt application at most.
enum class Host { kProgram, kOwn, kNone };

Host TheHost() {
    static const Host host = QCoreApplication::instance() != nullptr ? Host::kProgram
                             : StartOwnThread()                      ? Host::kOwn
                                                                     : Host::kNone;
    return host;
}

QApplication* ProgramApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// --- The box ------------------------------------------------------------------------------

QMessageBox::Icon IconOf(std::uint32_t type) {
    switch (type & kIconMask) {
        case kIconError: return QMessageBox::Critical;
        case kIconQuestion: return QMessageBox::Question;
        case kIconWarning: return QMessageBox::Warning;
        case kIconInformation: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

// A text of the program as the user reads it: its line breaks as Qt's, in the user's language.
QString TextOf(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return Translated(text);
}

std::uint32_t X11WindowOf(QWidget* box) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return 0;
    return static_cast<std::uint32_t>(box->winId());
}

// Where another program's window lies on the screen; empty when it has gone or there is no
// X display.
QRect X11Rect(std::uint32_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return {};
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry) return {};
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
                                        nullptr),
        &std::free);
    if (!place) return {};
    return {place->dst_x, place->dst_y, geometry->width, geometry->height};
}

// `text` broken into lines of at most `width` pixels in `font`, at blanks where it can.
QString Wrapped(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            lines.push_back(QString());
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.push_back(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return lines.join(QLatin1Char('\n'));
}

// A box in the device's form: in the dialog's font, no wider than the device's screen, its
// text wrapped to that width, centred on its owner (or on the screen when it has none) and
// wholly on the screen.
class FormBox final : public QMessageBox {
public:
    FormBox(const VorlaneBoxRequest& request, QWidget* parent)
        : QMessageBox(IconOf(request.type), TextOf(request.caption), TextOf(request.text), QMessageBox::Ok, parent),
          foreignOwner_(parent == nullptr ? request.ownerX11Window : 0) {
        setTextFormat(Qt::PlainText);
        setFont(qt_form::DialogFont());
        Fit();
    }

protected:
    // Qt gives the box its size as it shows it.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        Place();
    }

private:
    // Qt lets a box grow to half of a larger screen and sizes it afresh whenever its layout
    // asks, so the text itself is broken into lines that fit the device's screen beside the
    // icon and the margins: every size Qt then gives the box lies within that screen.
    void Fit() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label == nullptr) return;
        const int beside = layout()->totalSizeHint().width() - label->sizeHint().width();
        const int room = qt_form::kFormWidth - beside;
        if (room > 0 && label->sizeHint().width() > room) setText(Wrapped(text(), label->font(), room));
    }

    QRect OwnerRect() const {
        if (parentWidget() != nullptr) return parentWidget()->window()->frameGeometry();
        if (foreignOwner_ != 0) return X11Rect(foreignOwner_);
        return {};
    }

    void Place() {
        const QRect owner = OwnerRect();
        QScreen* screen = owner.isEmpty() ? nullptr : QGuiApplication::screenAt(owner.center());
        if (screen == nullptr) screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        const QRect room = screen->availableGeometry();
        QRect box(QPoint(), frameGeometry().size());
        box.moveCenter(owner.isEmpty() ? room.center() : owner.center());
        const int x = std::max(room.left(), std::min(box.left(), room.left() + room.width() - box.width()));
        const int y = std::max(room.top(), std::min(box.top(), room.top() + room.height() - box.height()));
        move(x, y);
    }

    std::uint32_t foreignOwner_;
};

// A box owned by a window that is not a widget of this Qt (another program's, say) is
// transient for it, so that the window manager keeps it above its owner.
void SetForeignOwner(QMessageBox* box, std::uint32_t owner) {
    box->winId();
    QWindow* handle = box->windowHandle();
    QWindow* foreign = QWindow::fromWinId(owner);
    if (handle == nullptr || foreign == nullptr) return;
    handle->setTransientParent(foreign);
    QObject::connect(box, &QObject::destroyed, foreign, &QObject::deleteLater);
}

// On the application's thread.
void Open(const VorlaneBoxRequest& request, const std::shared_ptr<Ending>& end) {
    auto* parent = static_cast<QWidget*>(request.ownerWidget);
    auto* box = new FormBox(request, parent);
    // Without an owner nothing is blocked, so boxes of several threads can be answered in any
    // order, as on the device.
    const bool owned = parent != nullptr || request.ownerX11Window != 0;
    box->setWindowModality(owned ? Qt::WindowModal : Qt::NonModal);
    if (parent == nullptr && request.ownerX11Window != 0) SetForeignOwner(box, request.ownerX11Window);

    OpenBoxes& open = TheOpenBoxes();
    const std::uint64_t id = open.next++;
    open.boxes[id] = box;
    QObject::connect(box, &QDialog::finished, box, [box, id, end] {
        TheOpenBoxes().boxes.erase(id);
        box->deleteLater();
        StopBeforeQtAtExit(TheHost() == Host::kOwn);
        end->Finish();
    });
    // Its owner may take it down with itself.
    QObject::connect(box, &QObject::destroyed, [id, end] {
        TheOpenBoxes().boxes.erase(id);
        end->Finish();
    });
    box->show();
    box->raise();
    box->activateWindow();
    StopBeforeQtAtExit(TheHost() == Host::kOwn);
    if (request.opened != nullptr) request.opened(request.context, id, X11WindowOf(box));
}

void CloseBox(std::uint64_t id) {
    const auto it = TheOpenBoxes().boxes.find(id);
    if (it != TheOpenBoxes().boxes.end() && it->second) it->second->done(QMessageBox::Ok);
}

int ShowWithProgramQt(const VorlaneBoxRequest& request) {
    QApplication* application = ProgramApplication();
    if (application == nullptr) return 0;
    auto end = std::make_shared<Ending>();
    auto done = end->done.get_future();
    if (QThread::currentThread() == application->thread()) {
        // The application's own thread waits in a loop of its own, which keeps its other
        // windows working meanwhile.
        QEventLoop loop;
        end->loop = &loop;
        Open(request, end);
        if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) loop.exec();
        return kIdOk;
    }
    QMetaObject::invokeMethod(application, [&request, end] { Open(request, end); }, Qt::QueuedConnection);
    done.wait();
    return kIdOk;
}

int ShowWithOwnQt(const VorlaneBoxRequest& request) {
    OwnQt& qt = TheOwnQt();
    {
        const std::lock_guard guard(qt.lock);
        if (ending) return 0;
        ++qt.callers;
    }
    auto end = std::make_shared<Ending>();
    auto done = end->done.get_future();
    HandOver([&request, end] { Open(request, end); }, true);
    done.wait();
    std::unique_lock guard(qt.lock);
    if (--qt.callers == 0 && qt.application != nullptr) {
        QMetaObject::invokeMethod(qt.application, DoOwnWork, Qt::QueuedConnection);
    }
    // The last box returns once its application has ended, so that no work of Qt's goes on
    // beside the program, which may end the process at once.
    qt.wake.wait(guard, [&qt] { return qt.callers > 0 || !qt.running || ending; });
    return kIdOk;
}

}  // namespace

extern "C" {

int vorlane_qtbox_show(const VorlaneBoxRequest* request) {
    switch (TheHost()) {
        case Host::kProgram: return ShowWithProgramQt(*request);
        case Host::kOwn: return ShowWithOwnQt(*request);
        case Host::kNone: return 0;
    }
    return 0;
}

void vorlane_qtbox_close(std::uint64_t box) {
    switch (TheHost()) {
        case Host::kProgram:
            if (QApplication* application = ProgramApplication()) {
                QMetaObject::invokeMethod(application, [box] { CloseBox(box); }, Qt::QueuedConnection);
            }
            return;
        case Host::kOwn: HandOver([box] { CloseBox(box); }, false); return;
        case Host::kNone: return;
    }
}

}  // extern "C"
