#pragma once

#include <QList>
#include <QString>

namespace zelvar {

// One thing `zelvar --check` found about a site, as the operator reads it.
struct SiteFinding {
    enum class Level { Ok, Warning, Error };
    Level level = Level::Ok;
    QString text;
};

// "OK: ...", "AVISO: ..." or "ERRO: ...".
QString findingLine(const SiteFinding& finding);

// What a start of the server on `home` would meet, found without starting it: the
// settings files, the home's lock (probed, never kept), the database (attached within the
// connect time-out, only read), the kind of database its file name makes it and the rules
// that switches off, the schema, the general settings, the three ports the server opens
// (bound for a moment and let go) and the site key. Nothing is written and no terminal is
// talked to.
QList<SiteFinding> checkSite(const QString& home, const QString& ownSettingsFile);

// Whether a site with these findings can start: no error among them.
bool siteCanStart(const QList<SiteFinding>& findings);

// `zelvar --check`: the findings on the standard output, one a line, and a last line with
// the verdict. 0 when the site can start, 1 otherwise.
int runSiteCheck(const QString& home, const QString& ownSettingsFile);

}  // namespace zelvar
