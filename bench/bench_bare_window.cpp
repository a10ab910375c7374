// The least a Qt Widgets program does to show a window: what the program's own
// start-up is compared with (bench_startup).
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Pozdravljeni"), &window);
    label->move(20, 20);
    window.resize(612, 368);
    window.show();
    return application.exec();
}
