#include "dispatch/StatusRegistro.h"

#include "config/IdRegistro.h"
#include "database/FonteConfigurada.h"
#include "database/OperacaoBanco.h"
#include "database/PoolConexoes.h"
#include "dispatch/ColunaErro.h"
#include "dispatch/SqlStatus.h"
#include "platform/DravolenError.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStatus, "dravolen.dispatch.status", QtWarningMsg)

namespace {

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

// Runs one statement with named parameters on the connection's automatic commit; rows affected. Where
// the driver allows, the statement stays prepared on a kept connection for the next row. A connection
// whose statement failed is not kept: the server may have dropped it.
int executar(ConexaoFonte &conexao, const QString &sql, const ParametrosSql &parametros = {})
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
    const auto rodar = [&](const ComandoSql &comando) {
        try {
            return executar(conexao, comando.sql, comando.parametros) > 0 ? Resultado::Alterado : Resultado::Inalterado;
        } catch (const DravolenError &e) {
            if (conexao->Responde())
                throw;
            falha(e.message());
            return Resultado::Incerto;
        }
    };

    // The names checked first; then the error column, resolved once for the source; then the statement.
    const ComandoSql semColuna = SqlAtualizarStatus(n, Id, NovoStatus, StatusEsperado);
    const std::optional<ColunaErro::Uso> coluna
        = motivo ? ColunaErro::Consultar(*fonte, *conexao, m_log) : std::nullopt;
    if (!coluna)
        return rodar(semColuna);
    QString erroColuna;
    try {
        return rodar(SqlAtualizarStatus(n, Id, NovoStatus, StatusEsperado, coluna->nome, coluna->cortar(*motivo)));
    } catch (const DravolenError &e) {
        erroColuna = e.message();
    }
    // The failed statement's connection is given back to be closed; the change goes on without the
    // column, and the column is blamed only if that succeeds.
    conexao = PoolConexoes::Obter(*fonte, erro);
    if (!conexao) {
        falha(erro);
        return Resultado::SemConexao;
    }
    const Resultado resultado = rodar(semColuna);
    if (resultado != Resultado::Incerto)
        ColunaErro::Descartar(*fonte, erroColuna, m_log);
    return resultado;
}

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
        // The names checked first; then the error column, resolved once for the source; then the statement.
        const QString semColuna = SqlMarcarProcessado(n, driver);
        const std::optional<ColunaErro::Uso> coluna = ColunaErro::Consultar(*fonte, *conexao, m_log);
        const ParametrosSql parametros { { QStringLiteral("ParID"), Id } };
        if (!coluna) {
            executar(conexao, semColuna, parametros);
        } else {
            QString erroColuna;
            bool marcado = false;
            try {
                executar(conexao, SqlMarcarProcessado(n, driver, coluna->nome), parametros);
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
                ColunaErro::Descartar(*fonte, erroColuna, m_log);
            }
        }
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
        executar(conexao, SqlApagarRegistro(n), { { QStringLiteral("ParID"), Id } });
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
        const QString apagar = SqlApagarRegistro(n);
        const bool marca
            = std::any_of(registros.cbegin(), registros.cend(), [](const Conclusao &c) { return !c.apagar; });
        QString marcar;
        if (marca) {
            const QString driver = conexao->identificador();
            SqlMarcarProcessado(n, driver); // checks the mapping's names first
            const std::optional<ColunaErro::Uso> coluna = ColunaErro::Consultar(*fonte, *conexao, m_log);
            marcar = SqlMarcarProcessado(n, driver, coluna ? coluna->nome : QString());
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
        const ComandoSql limpar = SqlLimparProcessados(n, DataCorte(m_relogio.agora().date(), Dias));
        executar(conexao, limpar.sql, limpar.parametros);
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

    const QString devolverTodos = SqlDevolverAguardando(n);
    QList<qint64> retidos;
    QList<qint64> devolver;
    if (reter) {
        const QString sql = SqlListarAguardando(n);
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
        recuperados = executar(conexao, devolverTodos);
    } else {
        const QString sql = SqlDevolverUmAguardando(n);
        for (const qint64 id : std::as_const(devolver))
            recuperados += executar(conexao, sql, { { QStringLiteral("ParID"), id } });
    }
    if (recuperados > 0)
        log(QString::number(recuperados) + QStringLiteral(" envio(s) sem confirmação recuperado(s) para a fila."),
            false);
    return retidos;
}
