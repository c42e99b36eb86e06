#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace zelvar {

// The exit codes every program shares; a program may add its own above these
// (docs/operations.md lists the server's).
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitWrongUse = 2;

// The product's version, as the build stamped it (the project's version in CMake, or
// ZELVAR_VERSION given at configure time).
QString productVersion();

// Adds --help and --version to `parser` and parses `arguments` (the program name first).
// --help prints the help and ends with kExitDone, --version prints "NAME VERSION" and
// ends with kExitDone; an unknown option or a missing value prints one line, "NAME: " and
// what is wrong, on the standard error and ends with kExitWrongUse. Returns when the
// command line is usable.
void parseCommandLine(QCommandLineParser& parser, const QStringList& arguments);

// Writes "NAME: text" on the standard error and returns kExitWrongUse, for a command line
// the parser accepted and the program cannot use.
int wrongUse(const QString& text);

}  // namespace zelvar
