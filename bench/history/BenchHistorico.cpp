// Figures of the history tab on SQLite, PostgreSQL, MariaDB and Firebird: the time from "Filtrar" to
// the first page of a 100,000-row listing (and to the end of its idle reading) over 5 clicks, the
// connections opened by those clicks, and the time of a resend of 10,000 listed IDs. Prints figures
// only; nothing here passes or fails on a time.

#include "common/ScriptedMessageBoxes.h"
#include "database/FonteConfigurada.h"
#include "database/PoolConexoes.h"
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

#include <algorithm>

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
        // Five clicks in a row, each waiting for the listing to be read to its end, as a user would.
        constexpr int Cliques = 5;
        Tela tela;
        tela.datas(dia);
        const quint64 aberturas = PoolConexoes::aberturas();
        QList<double> primeiras;
        double total = 0;
        int linhas = 0;
        for (int clique = 0; clique < Cliques; ++clique) {
            tela.concluida = false;
            QElapsedTimer t;
            t.start();
            tela.tab.btnFiltrarClick();
            primeiras.append(Ms(t));
            linhas = tela.modelo().rowCount();
            Esperar(tela.concluida);
            total = Ms(t);
        }
        QList<double> seguintes = primeiras.mid(1);
        std::sort(seguintes.begin(), seguintes.end());
        saida << QStringLiteral("%1: Filtrar to first page of 100,000 rows: %2 ms on the first click (%3 rows shown), "
                                "median %4 ms on the next %5; whole listing read while idle after %6 ms (%7 rows); "
                                "%8 connection(s) opened over %9 clicks\n")
                     .arg(driver)
                     .arg(primeiras.first(), 0, 'f', 1)
                     .arg(linhas)
                     .arg(seguintes.at(seguintes.size() / 2), 0, 'f', 1)
                     .arg(seguintes.size())
                     .arg(total, 0, 'f', 1)
                     .arg(tela.modelo().rowCount())
                     .arg(PoolConexoes::aberturas() - aberturas)
                     .arg(Cliques);

        // The same with an index on the processing date, as an ERP may choose to add; Firebird walks
        // only a descending index newest first.
        base.executar(
            QStringLiteral("CREATE %1INDEX %2_DP ON %2 (DATA_PROCESSADO)")
                .arg(driver == QLatin1String("FB") ? QStringLiteral("DESCENDING ") : QString(), base.tabela()));
        // The planners' statistics, as a table in use has them (Firebird's come with the index).
        if (driver == QLatin1String("PG") || driver == QLatin1String("SQLITE"))
            base.executar(QStringLiteral("ANALYZE ") + base.tabela());
        else if (driver == QLatin1String("MYSQL"))
            base.executar(QStringLiteral("ANALYZE TABLE ") + base.tabela());
        tela.concluida = false;
        QElapsedTimer t;
        t.start();
        tela.tab.btnFiltrarClick();
        const double comIndice = Ms(t);
        Esperar(tela.concluida);
        saida << QStringLiteral("%1: the same with an index on DATA_PROCESSADO: %2 ms to the first page, %3 ms to the "
                                "whole listing\n")
                     .arg(driver)
                     .arg(comIndice, 0, 'f', 1)
                     .arg(Ms(t), 0, 'f', 1);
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

        // The update alone, on the connection the tab keeps, with the IDs of the listing.
        base.executar(QStringLiteral("UPDATE ") + base.tabela() + QStringLiteral(" SET STATUS = 1"));
        QVariantList ids;
        for (int i = 1; i <= 10000; ++i)
            ids.append(i);
        QString erroConexao;
        ConexaoFonte conexao = PoolConexoes::Obter(*FonteConfigurada::Atual(), erroConexao);
        if (!conexao) {
            saida << driver << ": no connection (" << erroConexao << ")\n";
            return;
        }
        t.restart();
        RecolocarNaFila(
            conexao->database(), driver, base.tabela(), QStringLiteral("STATUS"), QStringLiteral("ID"), ids);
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
    // As the program does: the tab's connections are kept on the main thread between clicks.
    const PoolConexoes::Manter conexoesMantidas;
    saida << "bench_history" << Qt::endl;
    for (const QString &driver : BaseHistorico::drivers())
        Medir(driver);
    return 0;
}
