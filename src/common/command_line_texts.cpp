/*
 * Translates the texts of Qt's command-line parser into Portuguese from a table in memory. Once
 * installed, the translator is consulted by Qt whenever the parser looks up a text, so
 * installation must come before the parser produces help or errors.
 */
#include "common/command_line_texts.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QTranslator>

namespace zelvar {

namespace {

// A translator of the parser's own texts alone; any other text stays as it is.
class CommandLineTexts final : public QTranslator {
  public:
    using QTranslator::QTranslator;

    // No translation file is loaded, so the base class would report this translator as empty.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        if (QLatin1String(context) != QLatin1String("QCommandLineParser")) return {};
        // Keys must equal Qt's source text to the letter, and %1 must survive in the translation
        // because the parser fills it in afterwards. A text without an entry yields a null string.
        return texts().value(QLatin1String(sourceText));
    }

  private:
    static const QHash<QString, QString>& texts() {
        static const QHash<QString, QString> t = {
            {"Usage: %1", "Uso: %1"},
            {"[options]", "[opções]"},
            {"Options:", "Opções:"},
            {"Arguments:", "Argumentos:"},
            {"Displays help on commandline options.", "Mostra esta ajuda."},
            {"Displays help including Qt specific options.",
             "Mostra esta ajuda com as opções próprias do Qt."},
            {"Displays version information.", "Mostra a versão."},
            {"Unknown option '%1'.", "opção desconhecida: '%1'"},
            {"Unknown options: %1.", "opções desconhecidas: %1"},
            {"Missing value after '%1'.", "falta o valor depois de '%1'"},
            {"Unexpected value after '%1'.", "'%1' não leva valor"},
        };
        return t;
    }
};

}  // namespace

void installPortugueseCommandLineTexts() {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // Owned by the application; an empty answer lets Qt keep its own text.
    QCoreApplication::installTranslator(new CommandLineTexts(app));
}

}  // namespace zelvar
