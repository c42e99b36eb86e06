/*
 * Loads Qt's Brazilian Portuguese texts and installs them in the application on the first call;
 * later calls return the stored result. The application object must exist by then, because a false
 * result is kept for the rest of the process as well.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zelvar {

bool installQtTranslations() {
    static const bool installed = [] {
        auto* app = QCoreApplication::instance();
        if (!app) return false;
        auto* translator = new QTranslator(app);
        const QLocale portugues(QLocale::Portuguese, QLocale::Brazil);
        const bool found =
            translator->load(portugues, QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        // Installing does not hand over ownership: the application owns the translator as its
        // parent, and one that failed is deleted at once.
        if (!found || !QCoreApplication::installTranslator(translator)) {
            delete translator;
            return false;
        }
        return true;
    }();
    return installed;
}

}  // namespace zelvar
