#include "QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>

namespace {
// The standard buttons' texts, which Qt 6 asks for under QPlatformTheme and which
// Qt's Slovenian translation of 6.4 does not hold yet ("Cancel" stayed English in
// the file dialog). Asked only after Qt's translation, so that one wins where it has
// a text.
class TStandardButtonTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        if (!context || std::strcmp(context, "QPlatformTheme") != 0 || !sourceText)
            return QString();
        static const struct {
            const char* English;
            const char* Slovenian;
        } kTexts[] = {
            {"OK", "V redu"},
            {"Save", "Shrani"},
            {"Save All", "Shrani vse"},
            {"Open", "Odpri"},
            {"&Yes", "&Da"},
            {"Yes to &All", "Da za &vse"},
            {"&No", "&Ne"},
            {"N&o to All", "N&e za vse"},
            {"Abort", "Prekini"},
            {"Retry", "Poskusi znova"},
            {"Ignore", "Prezri"},
            {"Close", "Zapri"},
            {"Cancel", "Prekliči"},
            {"Discard", "Zavrzi"},
            {"Help", "Pomoč"},
            {"Apply", "Uporabi"},
            {"Reset", "Ponastavi"},
            {"Restore Defaults", "Obnovi privzete"},
        };
        for (const auto& t : kTexts)
            if (std::strcmp(sourceText, t.English) == 0)
                return QString::fromUtf8(t.Slovenian);
        return QString();
    }
};
} // namespace

bool LoadQtTranslation(QCoreApplication& application) {
    // Installed first, asked last.
    QCoreApplication::installTranslator(new TStandardButtonTexts(&application));
    const QStringList folders{
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // qt_sl holds Qt Base's texts itself in Qt 6.4; later kits split them into qtbase_sl.
    for (const QString& folder : folders)
        for (const char* name : {"qtbase_sl", "qt_sl"}) {
            auto* translator = new QTranslator(&application);
            if (translator->load(QString::fromLatin1(name), folder) &&
                QCoreApplication::installTranslator(translator))
                return true;
            delete translator;
        }
    return false;
}
