#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/paths.h"

namespace zelvar::test {

// The real server program of this build, started on a home folder, its standard output
// and error kept together. A window, when it has one, is drawn off screen.
class ServerProcess {
  public:
    static constexpr int kBoundMs = 60000;  // "did not hang"

    ServerProcess() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (env.value("ISC_USER").isEmpty()) env.insert("ISC_USER", "SYSDBA");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ServerProcess() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.terminate();
        if (!p_.waitForFinished(10000)) p_.kill();
        p_.waitForFinished();
    }
    bool start(const QString& home, const QStringList& args) {
        p_.start(QDir(kBinDir).filePath("zelvar"), QStringList{"--home", home} + args);
        return p_.waitForStarted(10000);
    }
    // Waits for the end; false when it did not come within the bound.
    bool ended() {
        if (p_.waitForFinished(kBoundMs)) return true;
        p_.kill();
        p_.waitForFinished();
        return false;
    }
    void killHard() {
        p_.kill();  // SIGKILL: no handler, no clean-up
        p_.waitForFinished();
    }
    // The exit code of a normal end; -1 after a crash or a kill.
    int exitCode() const { return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1; }
    QProcess& process() { return p_; }
    QString output() {
        out_ += QString::fromUtf8(p_.readAll());
        return out_;
    }

  private:
    QProcess p_;
    QString out_;
};

}  // namespace zelvar::test
