#include "dispatch/StatusRegistro.h"

#include "config/IdRegistro.h"
#include "database/FonteConfigurada.h"
#include "database/OperacaoBanco.h"
#include "database/PoolConexoes.h"
#include "database/SqlDialeto.h"
#include "dispatch/ColunaErro.h"
#include "platform/DravolenError.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <initializer_list>

Q_LOGGING_CATEGORY(lcStatus, "dravolen.dispatch.status", QtWarningMsg)

namespace {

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

QString textoErro(const QSqlError &e)
{
    return TextoErroBanco(e);
}

// Firebird 3 runs each statement in a snapshot transaction: an update that meets a row another
// transaction has just changed fails ("update conflicts with concurrent update") instead of judging
// its condition again on the committed row, as the other servers do. Such a statement runs again in
// a fresh transaction, so the database still decides the race and the loser simply changes nothing.
// MySQL's and PostgreSQL's deadlock codes are treated alike.
bool conflitoConcorrente(const QSqlError &e)
{
    static const QStringList codigos { QStringLiteral("-913"), QStringLiteral("1213"), QStringLiteral("40001"),
        QStringLiteral("40P01") };
    return codigos.contains(e.nativeErrorCode());
}

using Parametros = QList<std::pair<QString, QVariant>>;

// Runs one statement with named parameters on the connection's automatic commit; rows affected. Where
// the driver allows, the statement stays prepared on a kept connection for the next row. A connection
// whose statement failed is not kept: the server may have dropped it.
int executar(ConexaoFonte &conexao, const QString &sql, const Parametros &parametros)
{
    constexpr int tentativas = 10;
    qCDebug(lcStatus) << sql << parametros;
    for (int tentativa = 1;; ++tentativa) {
        QSqlError erro;
        TFDConnection::Preparada q = conexao->preparada(sql, erro);
        if (!q) {
            conexao.Descartar();
            throw DravolenError(textoErro(erro));
        }
        for (const auto &[nome, valor] : parametros)
            q->bindValue(QLatin1Char(':') + nome, valor);
        if (Vigiar(*q, [&] { return q->exec(); }))
            return q->numRowsAffected();
        erro = q->lastError();
        // Prepared afresh for the next try, as a failed run may leave the statement unusable.
        conexao->esquecerPreparada(sql);
        if (!conflitoConcorrente(erro) || tentativa == tentativas) {
            conexao.Descartar();
            throw DravolenError(textoErro(erro));
        }
        qCDebug(lcStatus) << "concurrent update, running again:" << erro.text();
    }
}

} // namespace

StatusRegistro::StatusRegistro(LogConsoleFn log)
    : m_log(std::move(log))
{ }

void StatusRegistro::setRelogio(const Relogio &relogio)
{
    m_relogio = relogio;
}

void StatusRegistro::setFonte(std::shared_ptr<const FonteConfigurada> fonte)
{
    m_fonte = std::move(fonte);
}

StatusRegistro StatusRegistro::naFonte(std::shared_ptr<const FonteConfigurada> fonte) const
{
    StatusRegistro copia = *this;
    copia.setFonte(std::move(fonte));
    return copia;
}

std::shared_ptr<const FonteConfigurada> StatusRegistro::fonte() const
{
    return FonteConfigurada::FixadaOuAtual(m_fonte);
}

void StatusRegistro::log(const QString &msg, bool isError) const
{
    if (m_log)
        m_log(msg, isError);
}

QDate StatusRegistro::DataCorte(const QDate &hoje, int Dias)
{
    return hoje.addDays(-qint64(Dias));
}

bool StatusRegistro::AtualizarStatusRegistro(qint64 Id, int NovoStatus, int StatusEsperado) const
{
    return AtualizarStatus(Id, NovoStatus, StatusEsperado) == Resultado::Alterado;
}

StatusRegistro::Resultado StatusRegistro::AtualizarStatus(qint64 Id, int NovoStatus, int StatusEsperado) const
{
    return atualizar(Id, NovoStatus, StatusEsperado, nullptr);
}

StatusRegistro::Resultado StatusRegistro::AtualizarStatusComMotivo(
    qint64 Id, int NovoStatus, int StatusEsperado, const QString &motivo) const
{
    return atualizar(Id, NovoStatus, StatusEsperado, &motivo);
}

StatusRegistro::Resultado StatusRegistro::atualizar(
    qint64 Id, int NovoStatus, int StatusEsperado, const QString *motivo) const
{
    if (Id <= 0)
        return Resultado::Inalterado;

    const auto fonte = this->fonte();
    const MapeamentoCampos &n = fonte->mapeamento;

    const auto falha = [&](const QString &erro) {
        log(QStringLiteral("Falha ao atualizar status do ID ") + QString::number(Id) + QStringLiteral(": ") + erro,
            true);
    };
    QString erro;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erro);
    if (!conexao) {
        falha(erro);
        return Resultado::SemConexao;
    }
    // A failure on a connection that still answers is the server's refusal: nothing changed.
    const auto rodar = [&](const QString &sql, const Parametros &parametros) {
        try {
            return executar(conexao, sql, parametros) > 0 ? Resultado::Alterado : Resultado::Inalterado;
        } catch (const DravolenError &e) {
            if (conexao->Responde())
                throw;
            falha(e.message());
            return Resultado::Incerto;
        }
    };

    exigirIdentificadores({ n.Tabela, n.CampoID, n.CampoStatus });
    const auto montar = [&](const std::optional<ColunaErro::Uso> &coluna) {
        QString sql = QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoStatus
            + QStringLiteral(" = :NovoStatus");
        Parametros parametros { { QStringLiteral("NovoStatus"), NovoStatus }, { QStringLiteral("ParID"), Id } };
        if (coluna) {
            sql += QStringLiteral(", ") + coluna->nome + QStringLiteral(" = :Motivo");
            parametros.append({ QStringLiteral("Motivo"), coluna->cortar(*motivo) });
        }
        sql += QStringLiteral(" WHERE ") + n.CampoID + QStringLiteral(" = :ParID");
        if (StatusEsperado >= 0) {
            sql += QStringLiteral("\nAND ") + n.CampoStatus + QStringLiteral(" = :StatusEsperado");
            parametros.append({ QStringLiteral("StatusEsperado"), StatusEsperado });
        }
        return std::pair { sql, parametros };
    };

    if (motivo) {
        if (const std::optional<ColunaErro::Uso> coluna = ColunaErro::Consultar(*fonte, *conexao, m_log)) {
            const auto [sql, parametros] = montar(coluna);
            QString erroColuna;
            try {
                return rodar(sql, parametros);
            } catch (const DravolenError &e) {
                erroColuna = e.message();
            }
            // The failed statement's connection is given back to be closed; the change goes on without
            // the column, and the column is blamed only if that succeeds.
            conexao = PoolConexoes::Obter(*fonte, erro);
            if (!conexao) {
                falha(erro);
                return Resultado::SemConexao;
            }
            const auto [sqlSem, parametrosSem] = montar(std::nullopt);
            const Resultado resultado = rodar(sqlSem, parametrosSem);
            if (resultado != Resultado::Incerto)
                ColunaErro::Descartar(*fonte, erroColuna, m_log);
            return resultado;
        }
    }
    const auto [sql, parametros] = montar(std::nullopt);
    return rodar(sql, parametros);
}

namespace {

// The statement that marks a record processed: the moment of processing is the database's own, in
// the form its dialect knows (a keyword that one dialect lacks would fail every marking and have the
// message sent again and again); the error column, when given, is cleared.
QString sqlMarcar(const MapeamentoCampos &n, const QString &driver, const std::optional<ColunaErro::Uso> &coluna)
{
    exigirIdentificadores({ n.Tabela, n.CampoID, n.CampoStatus, n.CampoDataProc, n.CampoHoraProc });
    return QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoDataProc + QStringLiteral(" = ")
        + ExpressaoDataAtual(driver) + QStringLiteral(", ") + n.CampoHoraProc + QStringLiteral(" = ")
        + ExpressaoHoraAtual(driver) + QStringLiteral(", ") + n.CampoStatus + QStringLiteral(" = 1")
        + (coluna ? QStringLiteral(", ") + coluna->nome + QStringLiteral(" = NULL") : QString())
        + QStringLiteral(" WHERE ") + n.CampoID + QStringLiteral(" = :ParID");
}

QString sqlApagar(const MapeamentoCampos &n)
{
    exigirIdentificadores({ n.Tabela, n.CampoID });
    return QStringLiteral("DELETE FROM ") + n.Tabela + QStringLiteral(" WHERE ") + n.CampoID
        + QStringLiteral(" = :ParID");
}

} // namespace

bool StatusRegistro::MarcarProcessado(qint64 Id) const
{
    if (Id <= 0)
        return false;

    const auto fonte = this->fonte();
    const MapeamentoCampos &n = fonte->mapeamento;

    QString erro;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erro);
    if (!conexao) {
        log(QStringLiteral("Falha ao conectar para marcar processado: ") + erro, true);
        return false;
    }

    try {
        const QString driver = conexao->identificador();
        // Built first: it checks the mapping's names before anything reaches the database.
        const QString semColuna = sqlMarcar(n, driver, std::nullopt);
        const Parametros parametros { { QStringLiteral("ParID"), Id } };
        bool marcado = false;
        if (const std::optional<ColunaErro::Uso> coluna = ColunaErro::Consultar(*fonte, *conexao, m_log)) {
            QString erroColuna;
            try {
                executar(conexao, sqlMarcar(n, driver, coluna), parametros);
                marcado = true;
            } catch (const DravolenError &e) {
                erroColuna = e.message();
            }
            if (!marcado) {
                conexao = PoolConexoes::Obter(*fonte, erro);
                if (!conexao) {
                    log(QStringLiteral("Falha ao conectar para marcar processado: ") + erro, true);
                    return false;
                }
                executar(conexao, semColuna, parametros);
                marcado = true;
                ColunaErro::Descartar(*fonte, erroColuna, m_log);
            }
        }
        if (!marcado)
            executar(conexao, semColuna, parametros);
    } catch (const DravolenError &e) {
        log(QStringLiteral("Erro ao marcar registro ID ") + QString::number(Id) + QStringLiteral(": ") + e.message(),
            true);
        return false;
    }
    RelatarConcluido(Id, false);
    return true;
}

bool StatusRegistro::ApagarRegistro(qint64 Id) const
{
    if (Id <= 0)
        return false;

    const auto fonte = this->fonte();
    const MapeamentoCampos &n = fonte->mapeamento;

    QString erro;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erro);
    if (!conexao)
        return false;

    try {
        executar(conexao, sqlApagar(n), { { QStringLiteral("ParID"), Id } });
    } catch (const DravolenError &e) {
        log(QStringLiteral("Erro ao apagar registro ID ") + QString::number(Id) + QStringLiteral(": ") + e.message(),
            true);
        return false;
    }
    RelatarConcluido(Id, true);
    return true;
}

bool StatusRegistro::ConcluirVarios(const QList<Conclusao> &registros) const
{
    if (registros.isEmpty())
        return true;
    const auto fonte = this->fonte();
    const MapeamentoCampos &n = fonte->mapeamento;
    QString erro;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erro);
    if (!conexao)
        return false;
    QSqlDatabase db = conexao->database();
    if (!db.driver()->hasFeature(QSqlDriver::Transactions))
        return false;

    bool aberta = false;
    try {
        const QString apagar = sqlApagar(n);
        const bool marca
            = std::any_of(registros.cbegin(), registros.cend(), [](const Conclusao &c) { return !c.apagar; });
        QString marcar;
        if (marca) {
            const QString driver = conexao->identificador();
            sqlMarcar(n, driver, std::nullopt); // checks the mapping's names first
            marcar = sqlMarcar(n, driver, ColunaErro::Consultar(*fonte, *conexao, m_log));
        }
        if (!Vigiar(db, [&] { return db.transaction(); }))
            throw DravolenError(textoErro(db.lastError()));
        aberta = true;
        // Not through executar(): a failed statement ends the batch at once (in a transaction a retry
        // or a dropped statement only meets the aborted transaction), and the rollback comes first.
        for (const Conclusao &c : registros) {
            QSqlError erroPreparo;
            TFDConnection::Preparada q = conexao->preparada(c.apagar ? apagar : marcar, erroPreparo);
            if (!q)
                throw DravolenError(textoErro(erroPreparo));
            q->bindValue(QStringLiteral(":ParID"), c.id);
            if (!Vigiar(*q, [&] { return q->exec(); }))
                throw DravolenError(textoErro(q->lastError()));
        }
        if (!Vigiar(db, [&] { return db.commit(); }))
            throw DravolenError(textoErro(db.lastError()));
    } catch (const DravolenError &e) {
        // Each record is then settled on its own, which reports its own failure.
        qCDebug(lcStatus) << "settling" << registros.size() << "records together failed:" << e.message();
        if (aberta)
            Vigiar(db, [&] { return db.rollback(); });
        conexao.Descartar();
        return false;
    }
    return true;
}

void StatusRegistro::RelatarConcluido(qint64 Id, bool apagado) const
{
    log(QStringLiteral("Registro ID ") + QString::number(Id)
            + (apagado ? QStringLiteral(" apagado.") : QStringLiteral(" marcado como processado.")),
        false);
}

void StatusRegistro::LimparProcessadosAntigos(int Dias) const
{
    if (Dias <= 0)
        return;

    const auto fonte = this->fonte();
    const MapeamentoCampos &n = fonte->mapeamento;

    QString erro;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erro);
    if (!conexao)
        return;

    try {
        exigirIdentificadores({ n.Tabela, n.CampoStatus, n.CampoDataProc });
        executar(conexao,
            QStringLiteral("DELETE FROM ") + n.Tabela + QStringLiteral(" WHERE ") + n.CampoStatus
                + QStringLiteral(" = 1 AND ") + n.CampoDataProc + QStringLiteral(" < :DataCorte"),
            { { QStringLiteral("DataCorte"), DataCorte(m_relogio.agora().date(), Dias) } });
    } catch (const DravolenError &e) {
        // The next pass tries again; a failed cleanup harms nothing.
        qCDebug(lcStatus) << "cleanup failed:" << e.message();
    }
}

QList<qint64> StatusRegistro::RecuperarEnviosSemConfirmacao(const Reter &reter) const
{
    const auto fonte = this->fonte();
    if (fonte->modoPastaINI())
        return {};
    const MapeamentoCampos &n = fonte->mapeamento;

    QString erro;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erro);
    if (!conexao)
        return {};

    exigirIdentificadores({ n.Tabela, n.CampoStatus });
    QList<qint64> retidos;
    QList<qint64> devolver;
    if (reter) {
        exigirIdentificadores({ n.CampoID, n.CampoDestino });
        const QString sql = QStringLiteral("SELECT ") + n.CampoID + QStringLiteral(", ") + n.CampoDestino
            + QStringLiteral(" FROM ") + n.Tabela + QStringLiteral(" WHERE ") + n.CampoStatus + QStringLiteral(" = 2");
        QSqlError falha;
        TFDConnection::Preparada q = conexao->preparada(sql, falha);
        if (!q || !Vigiar(*q, [&] { return q->exec(); })) {
            if (q)
                falha = q->lastError();
            conexao.Descartar();
            throw DravolenError(textoErro(falha));
        }
        while (Vigiar(*q, [&] { return q->next(); })) {
            const std::optional<qint64> id = IdRegistroDeValor(q->value(0));
            if (!id || *id <= 0)
                continue; // not one of ours: a record is claimed only under a whole-number ID
            (reter(*id, q->value(1)) ? retidos : devolver).append(*id);
        }
        q->finish();
    }
    int recuperados = 0;
    if (retidos.isEmpty()) {
        recuperados = executar(conexao,
            QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoStatus
                + QStringLiteral(" = 0 WHERE ") + n.CampoStatus + QStringLiteral(" = 2"),
            {});
    } else {
        exigirIdentificadores({ n.CampoID });
        const QString sql = QStringLiteral("UPDATE ") + n.Tabela + QStringLiteral(" SET ") + n.CampoStatus
            + QStringLiteral(" = 0 WHERE ") + n.CampoID + QStringLiteral(" = :ParID AND ") + n.CampoStatus
            + QStringLiteral(" = 2");
        for (const qint64 id : std::as_const(devolver))
            recuperados += executar(conexao, sql, { { QStringLiteral("ParID"), id } });
    }
    if (recuperados > 0)
        log(QString::number(recuperados) + QStringLiteral(" envio(s) sem confirmação recuperado(s) para a fila."),
            false);
    return retidos;
}
