// The settings readers: "Portix.ini", Zelvar's own settings file with its "[Connection]"
// and "[Link]" sections, the site key file, the database path, the general-settings row
// and the simulator's fleet file, from whatever text an installer (or an intruder) left.

#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QSqlField>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "data/database_settings.h"
#include "data/general_settings.h"
#include "data/link_settings.h"
#include "sim/fleet_file.h"

using namespace zelvar;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

const QStringList kColumns = {
    "ORBITA_PORTA",     "PORTACONTROLADOR",         "VERIFICA_COLETA_MEGA",
    "CAPTURA_CONTINUA", "EXIBE_MONITOR_ANTES_GIRO", "MENSAGEM_BLOQ_NAO_GRATA",
    "MSGINADIMPLENCIA"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir home;
    if (!home.isValid()) return 0;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    // Three parts separated by NUL: Portix.ini, zelvar.ini, site.key.
    const QList<QByteArray> parts = all.split('\0');
    const QString portix = home.filePath(QStringLiteral("Portix.ini"));
    const QString own = home.filePath(QStringLiteral("zelvar.ini"));
    writeFile(portix, parts.value(0));
    writeFile(own, parts.value(1));
    writeFile(home.filePath(QStringLiteral("site.key")), parts.value(2));

    (void)readDatabaseSettings(home.path(), own);
    (void)readLinkSettings(home.path(), own);

    const QString text = QString::fromUtf8(parts.value(0));
    (void)parseDatabaseLocation(text);
    (void)databaseFlagsFor(text);
    (void)sim::parseFleet(text);

    QSqlRecord record;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < kColumns.size(); ++i) {
        QSqlField field(kColumns[i], QMetaType(QMetaType::QString));
        if (i < lines.size()) field.setValue(lines[i]);
        record.append(field);
    }
    QStringList problems;
    (void)GeneralSettings::fromRecord(record, &problems);
    return 0;
}
