#pragma once
// Qt's own texts (the file dialogs, their buttons, the edit fields' context menus) in
// Slovenian, as the program's own are.

class QCoreApplication;

// Installs Qt's Slovenian translation from the translations folder beside the program
// (the Windows zip and installer) or Qt's own (Debian's qt6-translations-l10n). False
// when neither holds it: Qt's texts then stay English.
bool LoadQtTranslation(QCoreApplication& application);
