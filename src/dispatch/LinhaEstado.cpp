#include "dispatch/LinhaEstado.h"

#include "config/ConfiguracaoIni.h"
#include "database/DriverBanco.h"
#include "database/FonteConfigurada.h"
#include "database/OperacaoBanco.h"
#include "database/PoolConexoes.h"
#include "database/SqlDialeto.h"
#include "dispatch/CicloEnvio.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#include <exception>
#include <utility>

namespace {

// To the second: enough for a state read by people, and what every column type keeps.
QDateTime momento(qint64 ms)
{
    return ms > 0 ? QDateTime::fromSecsSinceEpoch(ms / 1000) : QDateTime();
}

// A time as the driver stores it, in the machine's local time: the business system compares it with
// its own clock. SQLite and the folder drivers keep it as text, in the form SQLite's date functions
// read; the PostgreSQL client would send a QDateTime as a UTC instant, which a column without zone
// turns into the server session's time, while a text without zone takes the column's own type.
QVariant valorMomento(const QString &identificador, const QDateTime &valor)
{
    const DriverBanco *driver = DriverPorIdentificador(identificador);
    const DriverBanco padrao;
    const bool texto = (driver ? driver->periodoHistorico : padrao.periodoHistorico) != PeriodoHistorico::DataHora
        || (driver && driver->dePasta());
    if (!texto)
        return valor.isValid() ? QVariant(valor) : QVariant(QMetaType::fromType<QDateTime>());
    if (!valor.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return valor.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant texto(const QString &valor)
{
    // An empty number stays empty text (not null): the column says "not linked".
    return valor.isNull() ? QString(QLatin1String("")) : valor;
}

QVariant textoOuNulo(const QString &valor)
{
    return valor.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(valor);
}

using Parametros = QList<std::pair<QString, QVariant>>;

// What tells one failure from another: the server's code and the first line of its text, which hold
// still from pass to pass where the whole text does not (PostgreSQL's names the prepared statement, a
// counter). The time-out and the failures without a server's word by their text.
QString chaveFalha(const QSqlError &erro, const QString &texto)
{
    const QString primeira = erro.databaseText().section(u'\n', 0, 0).trimmed();
    if (texto != erro.text().trimmed() || (primeira.isEmpty() && erro.nativeErrorCode().isEmpty()))
        return texto;
    return erro.nativeErrorCode() + u'\n' + primeira;
}

// One statement on the lent connection; rows affected, or nothing with the failure in `falha`. A
// connection whose statement failed is not kept: the server may have dropped it.
std::optional<int> executar(ConexaoFonte &conexao, const QString &sql, const Parametros &parametros,
    LinhaEstado::Falha &falha, bool *temLinha = nullptr)
{
    QSqlError erro;
    TFDConnection::Preparada q = conexao->preparada(sql, erro);
    if (q) {
        for (const auto &[nome, valor] : parametros)
            q->bindValue(QLatin1Char(':') + nome, valor);
        if (Vigiar(*q, [&] { return q->exec(); })) {
            if (temLinha) {
                *temLinha = Vigiar(*q, [&] { return q->next(); });
                q->finish();
            }
            return q->numRowsAffected();
        }
        erro = q->lastError();
        conexao->esquecerPreparada(sql);
    }
    conexao.Descartar();
    falha.texto = TextoErroBanco(erro);
    falha.chave = chaveFalha(erro, falha.texto);
    return std::nullopt;
}

} // namespace

LinhaEstado::LinhaEstado(LogConsoleFn log, QString versao)
    : m_log(std::move(log))
    , m_versao(std::move(versao))
{ }

QString LinhaEstado::NomeInstancia(const ConfigMonitor &monitor)
{
    return monitor.Instancia.isEmpty() ? QSysInfo::machineHostName() : monitor.Instancia;
}

LinhaEstado::Valores LinhaEstado::Compor(
    const EstadoDespacho::Retrato &retrato, qint64 agoraMs, const QString &instancia, const QString &versao)
{
    Valores v;
    v.instancia = instancia;
    v.estado = EstadoDespacho::Palavra(EstadoDespacho::Avaliar(retrato, agoraMs, CicloEnvio::IntervaloPassoMs));
    v.whatsapp = retrato.whatsappConectado ? retrato.numero : QString();
    v.ultimoPasso = momento(retrato.ultimoPassoMs);
    v.ultimoEnvio = momento(retrato.ultimoEnvioMs);
    if (retrato.pendentes >= 0)
        v.pendentes = retrato.pendentes;
    if (retrato.pausadoAteMs > agoraMs)
        v.pausaAte = momento(retrato.pausadoAteMs);
    v.versao = versao;
    v.atualizado = momento(agoraMs);
    return v;
}

void LinhaEstado::Atualizar(const FonteConfigurada &fonte, const EstadoDespacho::Retrato &retrato, qint64 agoraMs)
{
    const QString &tabela = fonte.monitor.TabelaEstado;
    if (tabela.isEmpty())
        return;
    if (!IdentificadorSqlValido(tabela)) {
        if (m_nomeRecusado != tabela) {
            m_nomeRecusado = tabela;
            log(QStringLiteral("Nome inválido para a tabela de estado no Config.ini (Monitor, TabelaEstado): \"%1\". "
                               "A linha de estado não será gravada.")
                    .arg(tabela),
                true);
        }
        return;
    }
    m_nomeRecusado.clear();
    if (fonte.modoPastaINI()) {
        if (!m_pastaRelatada) {
            m_pastaRelatada = true;
            log(QStringLiteral("A tabela de estado %1 não é gravada no modo pasta INI, que não tem banco de dados.")
                    .arg(tabela),
                true);
        }
        return;
    }
    m_pastaRelatada = false;

    Falha falha;
    try {
        falha = gravar(fonte, Compor(retrato, agoraMs, NomeInstancia(fonte.monitor), m_versao));
    } catch (const std::exception &e) {
        falha.texto = falha.chave = QString::fromLocal8Bit(e.what());
    }
    if (falha.texto.isEmpty()) {
        if (!m_falhaRelatada.isEmpty())
            log(QStringLiteral("Tabela de estado %1 atualizada novamente.").arg(tabela), false);
        m_falhaRelatada.clear();
        return;
    }
    // One line for a lasting failure, not one a pass.
    if (falha.chave != m_falhaRelatada)
        log(QStringLiteral("Não foi possível atualizar a tabela de estado %1: %2").arg(tabela, falha.texto), true);
    m_falhaRelatada = falha.chave;
}

void LinhaEstado::Atualizar(const EstadoDespacho::Retrato &retrato, qint64 agoraMs)
{
    std::shared_ptr<const FonteConfigurada> fonte;
    try {
        fonte = FonteConfigurada::Atual();
    } catch (const std::exception &) {
        return; // no data folder: no data source to write to
    }
    Atualizar(*fonte, retrato, agoraMs);
}

LinhaEstado::Falha LinhaEstado::gravar(const FonteConfigurada &fonte, const Valores &v)
{
    Falha falha;
    ConexaoFonte conexao = PoolConexoes::Obter(fonte, falha.texto);
    if (!conexao) {
        if (falha.texto.isEmpty())
            falha.texto = QStringLiteral("sem conexão com o banco de dados");
        falha.chave = falha.texto;
        return falha;
    }

    const QString driver = conexao->identificador();
    const QString &tabela = fonte.monitor.TabelaEstado;
    const QVariant instancia = v.instancia;
    const Parametros valores {
        { QStringLiteral("Estado"), v.estado },
        { QStringLiteral("WhatsApp"), texto(v.whatsapp) },
        { QStringLiteral("UltPasso"), valorMomento(driver, v.ultimoPasso) },
        { QStringLiteral("UltEnvio"), valorMomento(driver, v.ultimoEnvio) },
        { QStringLiteral("Pendentes"), v.pendentes ? QVariant(*v.pendentes) : QVariant(QMetaType::fromType<qint64>()) },
        { QStringLiteral("PausaAte"), valorMomento(driver, v.pausaAte) },
        { QStringLiteral("Versao"), textoOuNulo(v.versao) },
        { QStringLiteral("Atualizado"), valorMomento(driver, v.atualizado) },
    };
    Parametros comChave = valores;
    comChave.append({ QStringLiteral("Instancia"), instancia });

    const std::optional<int> alteradas = executar(conexao,
        QStringLiteral("UPDATE ") + tabela
            + QStringLiteral(" SET ESTADO = :Estado, WHATSAPP = :WhatsApp, ULT_PASSO = :UltPasso, "
                             "ULT_ENVIO = :UltEnvio, PENDENTES = :Pendentes, PAUSA_ATE = :PausaAte, "
                             "VERSAO = :Versao, ATUALIZADO = :Atualizado WHERE INSTANCIA = :Instancia"),
        comChave, falha);
    if (!alteradas)
        return falha;
    if (*alteradas > 0)
        return {};
    // None changed: the row is missing, or (MySQL counts changed rows, not matched ones) it already
    // held these values within the column's second.
    bool existe = false;
    if (!executar(conexao,
            QStringLiteral("SELECT INSTANCIA FROM ") + tabela + QStringLiteral(" WHERE INSTANCIA = :Instancia"),
            { { QStringLiteral("Instancia"), instancia } }, falha, &existe))
        return falha;
    if (existe)
        return {};
    if (!executar(conexao,
            QStringLiteral("INSERT INTO ") + tabela
                + QStringLiteral(" (INSTANCIA, ESTADO, WHATSAPP, ULT_PASSO, ULT_ENVIO, PENDENTES, PAUSA_ATE, VERSAO, "
                                 "ATUALIZADO) VALUES (:Instancia, :Estado, :WhatsApp, :UltPasso, :UltEnvio, "
                                 ":Pendentes, :PausaAte, :Versao, :Atualizado)"),
            comChave, falha))
        return falha;
    return {};
}

void LinhaEstado::log(const QString &linha, bool erro) const
{
    if (m_log)
        m_log(linha, erro);
}
