// The yardstick of config_start: a Qt Widgets program that shows one top-level window of the
// device's form, with one label and one line edit, as soon as Qt is up: what any Qt program
// with a field to fill pays before its first window is on the screen.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.setFixedSize(240, 320);
    QLabel label(QStringLiteral("Период"), &window);
    label.setGeometry(10, 10, 100, 20);
    QLineEdit edit(&window);
    edit.setGeometry(10, 40, 100, 24);
    window.show();
    return QApplication::exec();
}
