#pragma once

#include <atomic>

// Template jobs on the demo site's biometric terminal 9 over the real link, the real
// database and the simulated terminal with its fingerprint module.

#include <QSqlQuery>
#include <memory>

#include "../machine_config/config_stack.h"
#include "protocol/constantes.h"
#include "sim/bio_module.h"
#include "sim/terminal_model.h"

namespace zelvar::test {

class TemplateStack : public ConfigStack {
  protected:
    static constexpr int kBio = 9;

    // Terminal 9 as the demo site has it (firmware 6: the 6xx requests; LC module).
    void iniciar() {
        start({kBio});
        ASSERT_TRUE(runUntil([&] { return emOperacao(); }, 0.25))
            << log.linhas().join('\n').toStdString();
    }

    // Terminal 9 with another firmware family, connected in place of the demo one.
    void iniciarComFamilia(sim::FirmwareFamily familia) {
        start({-1});
        sim::TerminalSpec terminal;
        terminal.numero = kBio;
        terminal.model = QStringLiteral("Orbita Bio");
        terminal.line = sim::ProductLine::VexaBio;
        terminal.family = familia;
        auto t = std::make_unique<sim::SimTerminal>(terminal);
        sim::BioModuleSetup setup = t->model().bioSetup();
        setup.cardsPerPacket = 2;  // a few cards make several packets
        t->model().setBioModule(std::make_unique<sim::SimBioModule>(setup));
        t->setSiteKey(kSiteKey);
        t->connectTo(QHostAddress::LocalHost, link.serverPort());
        sims.push_back(std::move(t));
        ASSERT_TRUE(runUntil([&] { return emOperacao(); }, 0.25))
            << log.linhas().join('\n').toStdString();
    }

    // Polling, online: ready for an order.
    bool emOperacao() { return emEstado(kBio, ESTADO_POLLING) && vexa(kBio).VexaConectado; }

    sim::SimBioModule& modulo() {
        return *dynamic_cast<sim::SimBioModule*>(sim(kBio).model().bioModule());
    }
    QStringList cartoesNoTerminal() { return modulo().stored().keys(); }

    // The job is over (its list was read, off the loop, and the job ran) and the terminal
    // polls again.
    bool jobConcluido() {
        return runUntil(
            [&] {
                return !driver->listaDeTemplatesPendente(kBio) &&
                       !vexa(kBio).emManutencaoDeTemplates() && emEstado(kBio, ESTADO_POLLING);
            },
            0.25);
    }

    // ALTERADO of the person's fingerprint row, once the data module's look-ups and writes
    // queued so far (the marks of templates sent) have run.
    QString alterado(int pessoa) {
        std::atomic<bool> feitas = false;
        if (dm->lookups().post([&feitas](const QSqlDatabase&) {
                feitas = true;
                return true;
            })) {
            EXPECT_TRUE(waitFor([&] { return feitas.load(); }));
        }
        QSqlQuery q(bancoDoTeste());
        q.exec(QStringLiteral("SELECT ALTERADO FROM DIGITAIS WHERE CODPEDESTRE = %1").arg(pessoa));
        return q.next() ? q.value(0).toString().trimmed() : QStringLiteral("(nenhuma)");
    }

    int statusCom(const QString& trecho) const {
        int n = 0;
        for (const QString& s : status) n += s.contains(trecho);
        return n;
    }
};

}  // namespace zelvar::test
