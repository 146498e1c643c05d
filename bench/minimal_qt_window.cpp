// The yardstick of config_start: a Qt Widgets program that shows one empty top-level window
// of the device's form as soon as Qt is up, which is what any Qt program pays before its
// first window is on the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.setFixedSize(240, 320);
    window.show();
    return QApplication::exec();
}
