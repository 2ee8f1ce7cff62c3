#include "StatusRegistro.h"

#include "Conexao.h"
#include "DataFolder.h"
#include "DravolenError.h"
#include "IniFile.h"
#include "SqlDialeto.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <initializer_list>

Q_LOGGING_CATEGORY(lcStatus, "dravolen.dispatch.status", QtWarningMsg)

namespace {

struct Nomes
{
    QString tabela;
    QString id;
    QString status;
    QString dataProc;
    QString horaProc;
};

Nomes lerNomes(const IniFile &ini)
{
    const QString s = QStringLiteral("Mapeamento");
    return {
        ini.ReadString(s, QStringLiteral("Tabela"), QStringLiteral("INTEGRACAO")),
        ini.ReadString(s, QStringLiteral("CampoID"), QStringLiteral("ID")),
        ini.ReadString(s, QStringLiteral("CampoStatus"), QStringLiteral("STATUS")),
        ini.ReadString(s, QStringLiteral("CampoDataProc"), QStringLiteral("DATA_PROCESSADO")),
        ini.ReadString(s, QStringLiteral("CampoHoraProc"), QStringLiteral("HORA_PROCESSADO")),
    };
}

// Mapping names are pasted into the statement, so each one must be a plain or quoted identifier
// before anything runs.
void exigirIdentificadores(std::initializer_list<QString> nomes)
{
    for (const QString &nome : nomes) {
        QString erro;
        if (!IdentificadorSqlValido(nome, &erro))
            throw DravolenError(erro);
    }
}

QString textoErro(const QSqlQuery &q)
{
    const QSqlError e = q.lastError();
    const QString t = e.text().trimmed();
    return t.isEmpty() ? e.nativeErrorCode() : t;
}

void preparar(QSqlQuery &q, const QString &sql)
{
    qCDebug(lcStatus) << sql;
    if (!q.prepare(sql))
        throw DravolenError(textoErro(q));
}

void executar(QSqlQuery &q)
{
    if (!q.exec())
        throw DravolenError(textoErro(q));
}

} // namespace

StatusRegistro::StatusRegistro(LogConsoleFn log, Relogio relogio)
    : m_log(std::move(log))
    , m_relogio(relogio ? std::move(relogio) : Relogio([] { return QDateTime::currentDateTime(); }))
{ }

void StatusRegistro::log(const QString &msg, bool isError) const
{
    if (m_log)
        m_log(msg, isError);
}

QDate StatusRegistro::DataCorte(const QDate &hoje, int Dias)
{
    return hoje.addDays(-qint64(Dias));
}

bool StatusRegistro::AtualizarStatusRegistro(int Id, int NovoStatus, int StatusEsperado) const
{
    if (Id <= 0)
        return false;

    const Nomes n = lerNomes(IniFile(ObterCaminhoConfig()));

    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro)) {
        log(QStringLiteral("Falha ao atualizar status do ID ") + QString::number(Id) + QStringLiteral(": ") + erro,
            true);
        return false;
    }

    exigirIdentificadores({ n.tabela, n.id, n.status });
    QString sql = QStringLiteral("UPDATE ") + n.tabela + QStringLiteral(" SET ") + n.status
        + QStringLiteral(" = :NovoStatus WHERE ") + n.id + QStringLiteral(" = :ParID");
    if (StatusEsperado >= 0)
        sql += QStringLiteral("\nAND ") + n.status + QStringLiteral(" = :StatusEsperado");

    QSqlQuery q(conexao.database());
    preparar(q, sql);
    q.bindValue(QStringLiteral(":NovoStatus"), NovoStatus);
    q.bindValue(QStringLiteral(":ParID"), Id);
    if (StatusEsperado >= 0)
        q.bindValue(QStringLiteral(":StatusEsperado"), StatusEsperado);
    executar(q);
    return q.numRowsAffected() > 0;
}

void StatusRegistro::MarcarProcessado(int Id) const
{
    if (Id <= 0)
        return;

    const Nomes n = lerNomes(IniFile(ObterCaminhoConfig()));

    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro)) {
        log(QStringLiteral("Falha ao conectar para marcar processado: ") + erro, true);
        return;
    }

    try {
        exigirIdentificadores({ n.tabela, n.id, n.status, n.dataProc, n.horaProc });
        // The moment of processing is the database's own, in the form its dialect knows: a keyword
        // that one dialect lacks would fail every marking and have the message sent again and again.
        const QString driver = conexao.identificador();
        const QString sql = QStringLiteral("UPDATE ") + n.tabela + QStringLiteral(" SET ") + n.dataProc
            + QStringLiteral(" = ") + ExpressaoDataAtual(driver) + QStringLiteral(", ") + n.horaProc
            + QStringLiteral(" = ") + ExpressaoHoraAtual(driver) + QStringLiteral(", ") + n.status
            + QStringLiteral(" = 1 WHERE ") + n.id + QStringLiteral(" = :ParID");
        QSqlQuery q(conexao.database());
        preparar(q, sql);
        q.bindValue(QStringLiteral(":ParID"), Id);
        executar(q);
    } catch (const DravolenError &e) {
        log(QStringLiteral("Erro ao marcar registro ID ") + QString::number(Id) + QStringLiteral(": ") + e.message(),
            true);
        return;
    }
    log(QStringLiteral("Registro ID ") + QString::number(Id) + QStringLiteral(" marcado como processado."), false);
}

void StatusRegistro::ApagarRegistro(int Id) const
{
    if (Id <= 0)
        return;

    const Nomes n = lerNomes(IniFile(ObterCaminhoConfig()));

    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        return;

    try {
        exigirIdentificadores({ n.tabela, n.id });
        QSqlQuery q(conexao.database());
        preparar(q,
            QStringLiteral("DELETE FROM ") + n.tabela + QStringLiteral(" WHERE ") + n.id + QStringLiteral(" = :ParID"));
        q.bindValue(QStringLiteral(":ParID"), Id);
        executar(q);
    } catch (const DravolenError &e) {
        log(QStringLiteral("Erro ao apagar registro ID ") + QString::number(Id) + QStringLiteral(": ") + e.message(),
            true);
        return;
    }
    log(QStringLiteral("Registro ID ") + QString::number(Id) + QStringLiteral(" apagado."), false);
}

void StatusRegistro::LimparProcessadosAntigos(int Dias) const
{
    if (Dias <= 0)
        return;

    const Nomes n = lerNomes(IniFile(ObterCaminhoConfig()));

    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        return;

    try {
        exigirIdentificadores({ n.tabela, n.status, n.dataProc });
        QSqlQuery q(conexao.database());
        preparar(q,
            QStringLiteral("DELETE FROM ") + n.tabela + QStringLiteral(" WHERE ") + n.status
                + QStringLiteral(" = 1 AND ") + n.dataProc + QStringLiteral(" < :DataCorte"));
        q.bindValue(QStringLiteral(":DataCorte"), DataCorte(m_relogio().date(), Dias));
        executar(q);
    } catch (const DravolenError &e) {
        // The next pass tries again; a failed cleanup harms nothing.
        qCDebug(lcStatus) << "cleanup failed:" << e.message();
    }
}

void StatusRegistro::RecuperarEnviosSemConfirmacao() const
{
    Nomes n;
    {
        const IniFile ini(ObterCaminhoConfig());
        if (ini.ReadString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("FB"))
                .compare(QLatin1String("INI"), Qt::CaseInsensitive)
            == 0)
            return;
        n = lerNomes(ini);
    }

    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        return;

    exigirIdentificadores({ n.tabela, n.status });
    QSqlQuery q(conexao.database());
    preparar(q,
        QStringLiteral("UPDATE ") + n.tabela + QStringLiteral(" SET ") + n.status + QStringLiteral(" = 0 WHERE ")
            + n.status + QStringLiteral(" = 2"));
    executar(q);
    const int recuperados = q.numRowsAffected();
    if (recuperados > 0)
        log(QString::number(recuperados) + QStringLiteral(" envio(s) sem confirmação recuperado(s) para a fila."),
            false);
}
