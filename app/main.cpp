#include <QApplication>
#include <QIcon>

#include "CharacterSet.h"
#include "ConsoleRun.h"
#include "FocusStyle.h"
#include "Henv.h"
#include "Osnovni.h"
#include "QtTranslation.h"

int main(int argc, char* argv[]) {
    UseUtf8CharacterSet();
    // With arguments the program is a command-line tool and opens no window.
    if (argc > 1)
        return RunCommandLine(argc, argv);
    int status;
    {
        QApplication application(argc, argv);
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/popravikljuce.png")));
        LoadQtTranslation(application);
        UseFocusStyle();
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
