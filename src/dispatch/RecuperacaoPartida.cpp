#include "dispatch/RecuperacaoPartida.h"

#include "database/FonteConfigurada.h"
#include "dispatch/EntregasAbertas.h"
#include "dispatch/RegrasEnvio.h"
#include "dispatch/StatusRegistro.h"
#include "dispatch/TimeoutsConfirmacao.h"

RecuperacaoPartida::RecuperacaoPartida(LogConsoleFn log, EntregasAbertas &entregas, TimeoutsConfirmacao &timeouts)
    : m_log(std::move(log))
    , m_entregas(entregas)
    , m_timeouts(timeouts)
{ }

void RecuperacaoPartida::Recuperar()
{
    const auto fonte = FonteConfigurada::Atual();
    if (fonte->modoPastaINI())
        return;
    const QHash<QString, DiarioEnvios::Entrada> diario
        = m_entregas.diario().LerTabela(TentativasEnvio::ChaveFonte(fonte->banco), fonte->mapeamento.Tabela, m_log);
    QHash<qint64, DiarioEnvios::Entrada> mensagens;
    const bool add55 = fonte->geral.Add55;
    const auto reter = [&](qint64 id, const QVariant &destino) {
        const auto it = diario.constFind(QString::number(id));
        // To the same destination: an ID the business system gave to another message since is not
        // that hand-over.
        if (it == diario.cend() || destino.isNull() || EnderecoWhatsApp(destino.toString(), add55) != it->destino)
            return false;
        mensagens.insert(id, *it);
        return true;
    };
    StatusRegistro(m_log).RecuperarEnviosSemConfirmacao(
        diario.isEmpty() ? StatusRegistro::Reter() : StatusRegistro::Reter(reter));
    if (mensagens.isEmpty() || m_timeouts.encerrando())
        return;
    AgendaTimeouts &agenda = m_timeouts.agenda();
    for (auto it = mensagens.cbegin(); it != mensagens.cend(); ++it) {
        // Known before its time-out is armed, so one that fires at once finds it.
        const AgendaTimeouts::Reserva reserva = agenda.Reservar(it.key());
        m_entregas.Abrir(it.key(), { it->mensagemId, it->destino, reserva.numero, 0, true, fonte });
        agenda.Armar(reserva, qMin(PrimeiraConsultaPartidaMs, agenda.duracao()));
    }
    if (m_log)
        m_log(QString::number(mensagens.size())
                + QStringLiteral(" envio(s) sem confirmação da execução anterior aguardando consulta ao WhatsApp."),
            false);
}
