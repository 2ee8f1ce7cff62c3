// Figures of the history tab on SQLite and PostgreSQL: the time from "Filtrar" to the first page of
// a 100,000-row listing (and to the end of its idle reading), and the time of a resend of 10,000
// listed IDs. Prints figures only; nothing here passes or fails on a time.

#include "common/ScriptedMessageBoxes.h"
#include "history/BaseHistorico.h"
#include "history/ModeloHistorico.h"
#include "history/ReenvioHistorico.h"
#include "history_ui/TabHistorico.h"

#include <QApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextStream>

namespace {

QTextStream saida(stdout);

double Ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct Tela
{
    ScriptedMessageBoxes caixas;
    bool concluida = false;
    TabHistorico tab { [this](const QString &msg, bool) {
                          if (msg.startsWith(QStringLiteral("Busca de histórico concluída")))
                              concluida = true;
                      },
        caixas };

    void datas(const QDate &dia) { tab.DefinirDatas(dia); }
    ModeloHistorico &modelo() { return tab.historico().listagem(); }
};

bool Esperar(const bool &condicao)
{
    const QDeadlineTimer prazo(600000);
    while (!condicao && !prazo.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condicao;
}

void Medir(const QString &driver)
{
    BaseHistorico base;
    QString erro;
    if (!base.usar(driver, erro)) {
        saida << driver << ": not available (" << erro << ")\n";
        return;
    }
    const QDate dia = QDate::currentDate();
    try {
        base.gerar(1, 100000, 1, dia);
    } catch (const std::exception &e) {
        saida << driver << ": " << e.what() << "\n";
        return;
    }

    {
        Tela tela;
        tela.datas(dia);
        QElapsedTimer t;
        t.start();
        tela.tab.btnFiltrarClick();
        const double primeira = Ms(t);
        const int linhas = tela.modelo().rowCount();
        Esperar(tela.concluida);
        const double total = Ms(t);
        saida << QStringLiteral("%1: Filtrar to first page of 100,000 rows: %2 ms (%3 rows shown); "
                                "whole listing read while idle after %4 ms (%5 rows)\n")
                     .arg(driver)
                     .arg(primeira, 0, 'f', 1)
                     .arg(linhas)
                     .arg(total, 0, 'f', 1)
                     .arg(tela.modelo().rowCount());
    }

    base.executar(QStringLiteral("DELETE FROM ") + base.tabela());
    base.gerar(1, 10000, 1, dia);
    {
        Tela tela;
        tela.datas(dia);
        tela.tab.btnFiltrarClick();
        Esperar(tela.concluida);
        tela.caixas.setNextAnswer(true);
        tela.concluida = false;
        QElapsedTimer t;
        t.start();
        tela.tab.btnReenviarClick();
        const double reenvio = Ms(t);
        // The refreshed listing is read to its end before another connection writes (SQLite).
        Esperar(tela.concluida);
        const int pendentes = base.contar(QStringLiteral("STATUS = 0"));

        // The update alone, on the tab's own connection, with the IDs of the listing.
        base.executar(QStringLiteral("UPDATE ") + base.tabela() + QStringLiteral(" SET STATUS = 1"));
        QVariantList ids;
        for (int i = 1; i <= 10000; ++i)
            ids.append(i);
        t.restart();
        RecolocarNaFila(tela.tab.historico().conexao().database(), driver, base.tabela(), QStringLiteral("STATUS"),
            QStringLiteral("ID"), ids);
        const double atualizacao = Ms(t);
        saida << QStringLiteral("%1: resend of 10,000 listed IDs: %2 ms for the whole click (question answered, "
                                "update, refreshed listing; %3 rows at 0), %4 ms for the update alone "
                                "(%5 statements of up to %6 IDs)\n")
                     .arg(driver)
                     .arg(reenvio, 0, 'f', 1)
                     .arg(pendentes)
                     .arg(atualizacao, 0, 'f', 1)
                     .arg((10000 + TamanhoLoteReenvio(driver) - 1) / TamanhoLoteReenvio(driver))
                     .arg(TamanhoLoteReenvio(driver));
    }
    saida.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    saida << "bench_history" << Qt::endl;
    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") })
        Medir(driver);
    return 0;
}
