/*
 * Sets the character set before Qt starts, shows one window until the event loop ends, and calls
 * THenv::Free with the window destroyed but the application still alive.
 */
#include <QApplication>
#include <QIcon>

#include "CharacterSet.h"
#include "Henv.h"
#include "Osnovni.h"

int main(int argc, char* argv[]) {
    UseUtf8CharacterSet();
    int status;
    {
        QApplication application(argc, argv);
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/popravikljuce.png")));
        {
            TOsnovniF window;
            window.show();
            status = application.exec();
        } // the window goes first, closing an open connection
        THenv::Free();
    }
    (void)status;
    return 0;
}
