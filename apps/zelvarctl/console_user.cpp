/*
 * Changes one entry of the web console's user file, as a cycle of load, change in memory and save.
 * The name is checked before anything is read, and the password is asked for only after the
 * existing file has loaded. Each failure returns before the save, so the file is rewritten only
 * when the whole change has succeeded.
 */
#include "console_user.h"

#include <termios.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <string>

#include "common/command_line.h"
#include "common/console_streams.h"
#include "service/console_users.h"

namespace {

using zelvar::consoleErr;
using zelvar::consoleOut;

// One line of the standard input, without its end; on a terminal, typed without echo
// after `prompt`.
QByteArray readSecret(const char* prompt) {
    // Decides once whether there is a terminal to prompt and silence; from a pipe the line is just
    // read.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios before{};
    if (terminal) {
        // The prompt goes to the standard error, so it does not mix with output that is redirected
        // from the standard output.
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &before);
        // Works on a copy, since the untouched settings in before are what is put back after the
        // line is read.
        termios quiet = before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        // The Enter key was not echoed either, so the cursor is moved to a new line by hand.
        std::fputs("\n", stderr);
    }
    // getline() removes only the line feed; input with CR LF line ends would otherwise leave a
    // carriage return in the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QByteArray::fromStdString(line);
}

}  // namespace

int consoleUser(const QString& home, const QString& name, bool mayControl, bool remove) {
    if (!zelvar::ConsoleUsers::validName(name)) {
        consoleErr() << "zelvarctl: nome inválido: use de 1 a 32 letras, dígitos, '.', '_' ou '-'."
                     << Qt::endl;
        return zelvar::kExitWrongUse;
    }
    const QString path = zelvar::ConsoleUsers::pathIn(home);
    zelvar::ConsoleUsers users;
    QString erro;
    // A missing file is a normal first use. One that exists but does not load stops the command,
    // because saving over it would lose the users it holds.
    if (QFileInfo::exists(path) && !users.load(path, &erro)) {
        consoleErr() << "zelvarctl: " << erro << Qt::endl;
        return zelvar::kExitFailed;
    }
    if (remove) {
        if (!users.remove(name)) {
            consoleErr() << "zelvarctl: " << name << " não é usuário do console." << Qt::endl;
            return zelvar::kExitFailed;
        }
    } else {
        const QByteArray senha = readSecret("Senha: ");
        if (senha.isEmpty()) {
            consoleErr() << "zelvarctl: senha vazia; nada mudou." << Qt::endl;
            return zelvar::kExitWrongUse;
        }
        if (::isatty(STDIN_FILENO) == 1 && readSecret("Repita a senha: ") != senha) {
            consoleErr() << "zelvarctl: as senhas não conferem; nada mudou." << Qt::endl;
            return zelvar::kExitWrongUse;
        }
        users.set(name, senha, mayControl);
        // set() is called for its effect alone, so success is judged by whether the user now
        // exists with a hash. Without one, nothing is saved.
        if (!users.find(name) || users.find(name)->hash.isEmpty()) {
            consoleErr() << "zelvarctl: não foi possível calcular o hash da senha." << Qt::endl;
            return zelvar::kExitFailed;
        }
    }
    if (!users.save(path, &erro)) {
        consoleErr() << "zelvarctl: " << erro << Qt::endl;
        return zelvar::kExitFailed;
    }
    if (remove)
        consoleOut() << QStringLiteral("%1 removido de %2.").arg(name, path) << Qt::endl;
    else
        consoleOut() << QStringLiteral("%1 (%2) gravado em %3.")
                            .arg(name,
                                 mayControl ? QStringLiteral("control") : QStringLiteral("view"),
                                 path)
                     << Qt::endl;
    return zelvar::kExitDone;
}
