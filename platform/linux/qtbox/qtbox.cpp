#include "platform/linux/qtbox/qtbox.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWindow>

#include <atomic>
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

namespace {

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

// Set while this library's own Qt thread ends with the process: boxes that go then must not
// wake their callers, who are ending with it.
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

// --- This library's own Qt, for a program that has none ---------------------------------

QApplication* ownApplication = nullptr;
std::promise<void> ownApplicationGone;

void CloseOpenBoxes() {
    auto open = std::exchange(TheOpenBoxes().boxes, {});
    for (auto& [id, box] : open) delete box.data();
}

// The programs say nothing but what their boxes say: Qt's own remarks (a missing runtime
// folder, say) are dropped, its errors kept.
void KeepOnlyErrors(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

void RunOwnApplication(std::promise<QApplication*> started) {
    qInstallMessageHandler(KeepOnlyErrors);
    // Qt keeps argc and argv for the application's life.
    static int argc = 3;
    static char name[] = "vorlane";
    static char option[] = "-platform";
    static char platform[] = "xcb";
    static char* argv[] = {name, option, platform, nullptr};
    {
        QApplication application(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        started.set_value(&application);
        QApplication::exec();
        CloseOpenBoxes();
    }
    ownApplicationGone.set_value();
    // Qt counts the first thread that used it as its main thread and frees that thread's
    // data with its own globals at exit; the thread must not end before them.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void StopOwnApplication() {
    if (ending.exchange(true)) return;
    QMetaObject::invokeMethod(ownApplication, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    ownApplicationGone.get_future().wait();
}

// At exit the application must end on its own thread before Qt's globals go. Those are made
// as Qt first needs them, and each registers its clean-up then; so the stop is registered
// again after every box has opened and closed, to run ahead of all of them.
void StopBeforeQtAtExit() {
    if (ownApplication != nullptr) std::atexit(StopOwnApplication);
}

QApplication* StartOwnApplication() {
    std::promise<QApplication*> started;
    auto application = started.get_future();
    try {
        std::thread(RunOwnApplication, std::move(started)).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    ownApplication = application.get();
    StopBeforeQtAtExit();
    return ownApplication;
}

// The program's own Qt application when it has one, else this library's. Decided once, at
// the first box: a process has one Qt application at most.
QApplication* TheApplication() {
    static QApplication* const own = QCoreApplication::instance() != nullptr ? nullptr : StartOwnApplication();
    if (own != nullptr) return own;
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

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

QString TextOf(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::uint32_t X11WindowOf(QWidget* box) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return 0;
    return static_cast<std::uint32_t>(box->winId());
}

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
    auto* box = new QMessageBox(IconOf(request.type), TextOf(request.caption), TextOf(request.text),
                                QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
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
        StopBeforeQtAtExit();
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
    StopBeforeQtAtExit();
    if (request.opened != nullptr) request.opened(request.context, id, X11WindowOf(box));
}

}  // namespace

extern "C" {

int vorlane_qtbox_show(const VorlaneBoxRequest* request) {
    QApplication* application = TheApplication();
    if (application == nullptr) return 0;
    auto end = std::make_shared<Ending>();
    auto done = end->done.get_future();
    if (QThread::currentThread() == application->thread()) {
        // The application's own thread waits in a loop of its own, which keeps its other
        // windows working meanwhile.
        QEventLoop loop;
        end->loop = &loop;
        Open(*request, end);
        if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) loop.exec();
        return kIdOk;
    }
    QMetaObject::invokeMethod(application, [request, end] { Open(*request, end); }, Qt::QueuedConnection);
    done.wait();
    return kIdOk;
}

void vorlane_qtbox_close(std::uint64_t box) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QMetaObject::invokeMethod(
        application,
        [box] {
            const auto it = TheOpenBoxes().boxes.find(box);
            if (it != TheOpenBoxes().boxes.end() && it->second) it->second->done(QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

}  // extern "C"
