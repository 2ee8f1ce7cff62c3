#include "dispatch/EntregaEmCurso.h"

#include "database/FonteConfigurada.h"
#include "dispatch/EntregasAbertas.h"
#include "whatsapp/WPPEnvio.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcEntrega, "dravolen.dispatch.confirmacao.entregas", QtWarningMsg)

EntregaEmCurso::EntregaEmCurso(std::shared_ptr<EntregasAbertas> entregas, std::shared_ptr<const FonteConfigurada> fonte,
    qint64 RegistroId, const QString &endereco)
    : m_entregas(std::move(entregas))
    , m_registro(RegistroId)
    , m_fonte(std::move(fonte))
    , m_chave(TentativasEnvio::DoRegistro(m_fonte->banco, m_fonte->mapeamento.Tabela, RegistroId))
    , m_endereco(endereco)
    , m_mensagemId(NovoIdMensagem(endereco))
{
    m_gravacao
        = m_entregas->diario().RegistrarAoLado(m_chave, { m_mensagemId, endereco, QString(), 0 }, m_entregas->log());
}

bool EntregaEmCurso::gravada()
{
    m_gravacao.waitForFinished();
    return !m_gravacao.isCanceled() && m_gravacao.resultCount() > 0 && m_gravacao.result();
}

EntregaEmCurso::~EntregaEmCurso()
{
    if (m_registrada)
        return;
    // Also while an error of the claim unwinds the pass: nothing may escape.
    try {
        const bool escrita = gravada();
        const std::optional<EntregasAbertas::Entrega> emCurso = m_entregas->Ler(m_registro);
        // A record listed twice (an ID the table repeats) may have the first one's message in flight:
        // its entry is what a restart must ask WhatsApp about.
        if (emCurso)
            m_entregas->diario().Registrar(
                m_chave, { emCurso->mensagemId, emCurso->destino, QString(), 0 }, m_entregas->log());
        else if (escrita)
            m_entregas->diario().Apagar(m_chave, m_entregas->log());
    } catch (const std::exception &e) {
        qCDebug(lcEntrega) << "journal of" << m_registro << "not put back:" << e.what();
    }
}

QString EntregaEmCurso::Registrar(const AgendaTimeouts::Reserva &reserva)
{
    m_registrada = true;
    if (gravada() && reserva.numero != 0)
        m_entregas->Abrir(reserva.RegistroId, { m_mensagemId, m_endereco, reserva.numero, 0, false, m_fonte });
    else
        m_entregas->Remover(reserva.RegistroId);
    return m_mensagemId;
}
