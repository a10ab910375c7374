#pragma once
#include <QString>

// The application title, made from the program file's name: without its folder,
// cut before the first full stop, every character after the first in lower case.
QString TitleFromProgramFile(const QString& path);
QString ApplicationTitle();
