/*
 * Decides what a failure does to a record or a drop file, and keeps the failure counts in step
 * with it. Registrar fixes the source, asks maximoEmVigor for the limit, counts the failure and
 * then writes the row's status through m_status; a give-up clears the count only after that write
 * took effect. Concluido and Reenviados clear counts by source, table and identifier, while drop
 * files are counted by folder and name and touch no row here.
 */
#include "dispatch/FalhasEnvio.h"

#include "config/ConfiguracaoIni.h"
#include "config/IdRegistro.h"
#include "database/FonteConfigurada.h"
#include "dispatch/EstadoDespacho.h"

// m_log takes its copy before `log` is moved into m_status, because members are initialised in the
// order the class declares them. `tentativas` is held by reference and must outlive this object.
FalhasEnvio::FalhasEnvio(LogConsoleFn log, TentativasEnvio &tentativas, EstadoDespacho *estado)
    : m_log(log)
    , m_tentativas(tentativas)
    , m_estado(estado)
    , m_status(std::move(log))
{ }

void FalhasEnvio::log(const QString &linha, bool erro) const
{
    if (m_log)
        m_log(linha, erro);
}

bool FalhasEnvio::AbandonoEmVigor(const ConfigGeral &geral)
{
    return geral.MaxTentativas > 0 && ConfigGeral::StatusFalhaValido(geral.StatusFalha);
}

int FalhasEnvio::maximoEmVigor(const ConfigGeral &geral)
{
    if (AbandonoEmVigor(geral))
        return geral.MaxTentativas;
    if (geral.MaxTentativas <= 0)
        return 0;
    // exchange stores the value and returns the previous one in a single step, so threads meeting
    // the same invalid value at once log it once. Invalid values 1, 1, 2 in turn give two lines.
    if (m_statusInvalidoRelatado.exchange(geral.StatusFalha) != geral.StatusFalha) {
        log(QStringLiteral("StatusFalha inválido no Config.ini (") + QString::number(geral.StatusFalha)
                + QStringLiteral("): 0, 1 e 2 são os status do próprio envio. Nenhum registro será abandonado."),
            true);
    }
    return 0;
}

QString FalhasEnvio::ComTentativa(const QString &linha, int tentativa, int maximo)
{
    if (tentativa <= 0 || maximo <= 0)
        return linha;
    const QString sufixo = QStringLiteral(" (falha ") + QString::number(tentativa) + QStringLiteral(" de ")
        + QString::number(maximo) + u')';
    // The count goes inside the final full stop: "fila." with 2 of 3 becomes "fila (falha 2 de
    // 3).".
    if (linha.endsWith(u'.'))
        return linha.chopped(1) + sufixo + u'.';
    return linha + sufixo;
}

QString FalhasEnvio::LinhaAbandono(qint64 id, int falhas, const QString &motivo, int statusFalha)
{
    return QStringLiteral("Envio do ID ") + QString::number(id) + QStringLiteral(" abandonado após ")
        + QString::number(falhas) + QStringLiteral(" falhas: ") + motivo
        + QStringLiteral(". Registro marcado com o status ") + QString::number(statusFalha) + u'.';
}

FalhasEnvio::Desfecho FalhasEnvio::Registrar(const Falha &falha)
{
    Desfecho d;
    if (falha.id <= 0)
        return d;
    const auto fonte = FonteConfigurada::FixadaOuAtual(falha.fonte);
    const ConfigGeral &geral = fonte->geral;
    d.maximo = maximoEmVigor(geral);
    const TentativasEnvio::Chave chave = TentativasEnvio::DoRegistro(fonte->banco, fonte->mapeamento.Tabela, falha.id);
    if (falha.doRegistro && d.maximo > 0)
        d.tentativa = m_tentativas.Registrar(chave, m_log);
    // The test for a counted failure is needed: with no give-up in force both numbers are 0, and 0
    // >= 0 would abandon the record. With a maximum of 3, the third counted failure abandons it.
    const bool abandonar = d.tentativa > 0 && d.tentativa >= d.maximo;
    // The failure is already counted here, and nothing takes that back if this update throws.
    d.resultado = m_status.naFonte(fonte).AtualizarStatusComMotivo(
        falha.id, abandonar ? geral.StatusFalha : 0, falha.statusEsperado, falha.motivo);
    // A record no longer at 2 (confirmed, or already back in the queue) keeps its count: a later
    // failure of its next hand-over gives it up.
    if (abandonar && d.resultado == StatusRegistro::Resultado::Alterado) {
        d.abandonado = true;
        m_tentativas.Limpar(chave, m_log);
        log(LinhaAbandono(falha.id, d.tentativa, falha.motivo, geral.StatusFalha), true);
        if (m_estado)
            m_estado->ContarAbandonado();
    }
    return d;
}

void FalhasEnvio::Concluido(qint64 id, const std::shared_ptr<const FonteConfigurada> &daEntrega)
{
    if (id <= 0)
        return;
    const auto fonte = FonteConfigurada::FixadaOuAtual(daEntrega);
    m_tentativas.Limpar(TentativasEnvio::DoRegistro(fonte->banco, fonte->mapeamento.Tabela, id), m_log);
}

void FalhasEnvio::Reenviados(const ConfigBanco &banco, const QString &tabela, const QVariantList &ids)
{
    QStringList registros;
    registros.reserve(ids.size());
    for (const QVariant &id : ids) {
        // Counted under the decimal form of the identifier, whatever type the listing read it as.
        const std::optional<qint64> numero = IdRegistroDeValor(id);
        // An identifier that does not convert to a number is looked up by its trimmed text.
        registros.append(numero ? QString::number(*numero) : id.toString().trimmed());
    }
    m_tentativas.LimparRegistros(TentativasEnvio::ChaveFonte(banco), tabela, registros, m_log);
}

FalhasEnvio::DesfechoArquivo FalhasEnvio::RegistrarArquivo(const QString &pasta, const QString &nome)
{
    DesfechoArquivo d;
    d.maximo = maximoEmVigor(FonteConfigurada::Atual()->geral);
    if (d.maximo <= 0)
        return d;
    const TentativasEnvio::Chave chave = TentativasEnvio::DoArquivo(pasta, nome);
    d.tentativa = m_tentativas.Registrar(chave, m_log);
    // The maximum is at least 1 here, so no test for zero is needed.
    d.abandonar = d.tentativa >= d.maximo;
    return d;
}

void FalhasEnvio::ArquivoConcluido(const QString &pasta, const QString &nome)
{
    m_tentativas.Limpar(TentativasEnvio::DoArquivo(pasta, nome), m_log);
}
