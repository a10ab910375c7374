/*
 * Turns the running program's path into a title: a file named KONTOS.v2.exe gives Kontos.
 */
#include "AppTitle.h"

#include <QCoreApplication>
#include <QFileInfo>

QString TitleFromProgramFile(const QString& path) {
    QString name = QFileInfo(path).fileName();
    int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // The first character keeps its case.
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ApplicationTitle() {
    return TitleFromProgramFile(QCoreApplication::applicationFilePath());
}
