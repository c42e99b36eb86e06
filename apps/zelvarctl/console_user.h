#pragma once

#include <QString>

// zelvarctl console-user: adds a user of the web console, gives one a new password or
// rights, or removes one, in HOME/console-users (0600). The password comes from the
// standard input: asked twice without echo on a terminal, one line from a pipe. Returns
// the exit code.
int consoleUser(const QString& home, const QString& name, bool mayControl, bool remove);
