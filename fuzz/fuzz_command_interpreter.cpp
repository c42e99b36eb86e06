// The command port's interpreter: any line, as the main application (or anyone allowed
// on the port) may send it, runs or is answered without a crash; the commands reach a
// target that only says yes.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/win1252.h"
#include "control/command_interpreter.h"
#include "control/command_server.h"
#include "control/command_target.h"

using namespace zelvar;

namespace {

class Target final : public CommandTarget {
  public:
    void IniciaComunicacao() override { comunicando_ = true; }
    void PararPooling(int) override { comunicando_ = false; }
    bool comunicando() const override { return comunicando_; }
    bool LiberaTerminal(int, const QString&, const QString&, int, bool, const QString&) override {
        return true;
    }
    EnvioDeLista EnviarLista(int) override { return {.aceito = true}; }
    QList<int> numerosTerminais() const override { return {1, 2, 3}; }
    void setCadastrandoDigitalSoftware(bool) override {}

  private:
    bool comunicando_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static CommandServer servidor;  // never opened: status texts go to no client
    static Target alvo;
    static CommandInterpreter interprete(servidor, alvo, nullptr, nullptr);
    interprete.setEncerrar([] {});
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    interprete.InterpretaComando(fromWin1252(bytes));
    return 0;
}
