#include "dispatch/TimeoutsConfirmacao.h"

#include "database/ThreadBanco.h"
#include "dispatch/AvisosLiquidacao.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/LiquidacaoRetorno.h"
#include "whatsapp/TWPPConnect.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <atomic>
#include <exception>
#include <optional>

Q_LOGGING_CATEGORY(lcTimeouts, "dravolen.dispatch.confirmacao.timeouts", QtWarningMsg)

namespace {
constexpr int IndisponivelPorMs = 10000;
} // namespace

// A fired time-out's work, on the worker; shared with its tasks, which may run after the owner is gone.
struct TimeoutsConfirmacao::Consulta
{
    LogConsoleFn log;
    std::shared_ptr<EntregasAbertas> entregas;
    std::shared_ptr<LiquidacaoRetorno> liquidacao;
    std::shared_ptr<AvisosLiquidacao> avisos;
    EstadoDespacho *estado = nullptr;
    int duracaoPadraoMs = 0;
    std::atomic<TWPPConnect *> wpp { nullptr };
    std::atomic<bool> encerrando { false };

    // WhatsApp could not be asked a moment ago: the time-outs due now take that answer rather than
    // each block the worker for the whole wait of a look-up. Guarded by mutex.
    QMutex mutex;
    QDeadlineTimer indisponivelAte { 0 };
    QString indisponivelPorque;

    enum class Veredito { Devolver, Entregue, Aguardar };
    struct Resposta
    {
        Veredito veredito = Veredito::Devolver;
        EntregasAbertas::Entrega entrega;
        double ack = 0;
    };
    Resposta consultar(qint64 RegistroId);
    // AgendaTimeouts::Acao: false when the work is to be tried again one period later.
    bool vencer(qint64 RegistroId);
};

bool TimeoutsConfirmacao::Consulta::vencer(qint64 RegistroId)
{
    if (encerrando.load() || QCoreApplication::closingDown())
        return true;
    // Counted as it fires, whatever the look-up finds: no confirmation came in time.
    if (estado && entregas->Vencer(RegistroId))
        estado->ContarTimeout();
    try {
        const Resposta resposta = consultar(RegistroId);
        switch (resposta.veredito) {
        case Veredito::Aguardar:
            return false;
        case Veredito::Entregue:
            return liquidacao->ConcluirEntregue(RegistroId, resposta.entrega, resposta.ack);
        case Veredito::Devolver:
            return liquidacao->DevolverPorTimeout(RegistroId, resposta.entrega);
        }
    } catch (const std::exception &e) {
        qCDebug(lcTimeouts) << "time-out of" << RegistroId << "failed:" << e.what();
    }
    return false;
}

TimeoutsConfirmacao::Consulta::Resposta TimeoutsConfirmacao::Consulta::consultar(qint64 RegistroId)
{
    Resposta c;
    if (const std::optional<EntregasAbertas::Entrega> entrega = entregas->Ler(RegistroId))
        c.entrega = *entrega;
    else
        return c;
    TWPPConnect *componente = wpp.load();
    if (!componente)
        return c;
    TWPPEstadoMensagem resposta; // Indisponivel
    bool perguntar = true;
    {
        QMutexLocker lock(&mutex);
        if (!indisponivelAte.hasExpired()) {
            resposta.erro = indisponivelPorque;
            perguntar = false;
        }
    }
    if (perguntar) {
        resposta = componente->ConsultarMensagem(c.entrega.mensagemId);
        if (resposta.situacao == TWPPEstadoMensagem::Situacao::Indisponivel) {
            QMutexLocker lock(&mutex);
            indisponivelAte.setRemainingTime(IndisponivelPorMs);
            indisponivelPorque = resposta.erro;
        }
    }
    QString espera;
    switch (resposta.situacao) {
    case TWPPEstadoMensagem::Situacao::Encontrada:
        if (resposta.Ack >= 1) {
            c.veredito = Veredito::Entregue;
            c.ack = resposta.Ack;
            return c;
        }
        // A negative acknowledgement is WhatsApp's own "not sent".
        if (resposta.Ack < 0)
            return c;
        espera = QStringLiteral("o WhatsApp tem a mensagem, mas ainda não a confirmou (ACK 0)");
        break;
    case TWPPEstadoMensagem::Situacao::NaoEncontrada:
        return c;
    case TWPPEstadoMensagem::Situacao::Indisponivel:
        espera = QStringLiteral("não foi possível consultar o WhatsApp (") + resposta.erro + u')';
        break;
    }
    const int esperas = entregas->ContarEspera(RegistroId, c.entrega.numero);
    if (esperas == 0 || esperas > EsperasMaximas)
        return c;
    if (log) {
        log(QStringLiteral("ID ") + QString::number(RegistroId) + QStringLiteral(" aguardando: ") + espera
                + QStringLiteral(". Nova consulta em ") + QString::number(avisos->SegundosPorEspera(duracaoPadraoMs))
                + QStringLiteral(" s (") + QString::number(esperas) + QStringLiteral(" de ")
                + QString::number(EsperasMaximas) + QStringLiteral(")."),
            false);
    }
    c.veredito = Veredito::Aguardar;
    return c;
}

TimeoutsConfirmacao::TimeoutsConfirmacao(LogConsoleFn log, ThreadBanco &trabalhador,
    std::shared_ptr<EntregasAbertas> entregas, std::shared_ptr<LiquidacaoRetorno> liquidacao,
    std::shared_ptr<AvisosLiquidacao> avisos, int duracaoMs, EstadoDespacho *estado, QObject *parent)
    : m_entregas(entregas)
    , m_consulta(std::make_shared<Consulta>())
{
    m_consulta->log = std::move(log);
    m_consulta->entregas = std::move(entregas);
    m_consulta->liquidacao = std::move(liquidacao);
    m_consulta->avisos = std::move(avisos);
    m_consulta->duracaoPadraoMs = duracaoMs;
    m_consulta->estado = estado;
    m_agenda = new AgendaTimeouts(
        [consulta = m_consulta](qint64 RegistroId) { return consulta->vencer(RegistroId); }, parent);
    m_agenda->setDuracao(duracaoMs);
    m_agenda->setEstado(estado);
    m_agenda->setExecutor(
        [&trabalhador](std::function<bool()> tarefa) { return trabalhador.ExecutarFuturo(std::move(tarefa)); });
}

void TimeoutsConfirmacao::Conectar(TWPPConnect *wpp, QObject *contexto)
{
    m_consulta->wpp = wpp;
    QObject::connect(
        wpp, &TWPPConnect::OnEnvioTomado, contexto,
        [this](const QString &, const QString &mensagemId) {
            std::optional<AgendaTimeouts::Reserva> reserva;
            {
                QMutexLocker lock(&m_naFilaMutex);
                const auto it = m_naFila.constFind(mensagemId);
                if (it == m_naFila.cend())
                    return;
                reserva = *it;
                m_naFila.erase(it);
            }
            Armar(*reserva);
        },
        Qt::DirectConnection);
}

bool TimeoutsConfirmacao::encerrando() const
{
    return m_consulta->encerrando.load();
}

AgendaTimeouts::Reserva TimeoutsConfirmacao::Reservar(qint64 RegistroId)
{
    if (encerrando())
        return { 0, RegistroId };
    return m_agenda->Reservar(RegistroId);
}

void TimeoutsConfirmacao::ArmarAoTomar(const AgendaTimeouts::Reserva &reserva, const QString &mensagemId)
{
    if (mensagemId.isEmpty() || !m_consulta->wpp.load()) {
        Armar(reserva);
        return;
    }
    QMutexLocker lock(&m_naFilaMutex);
    m_naFila.insert(mensagemId, reserva);
}

void TimeoutsConfirmacao::Armar(const AgendaTimeouts::Reserva &reserva, int ms)
{
    largarNaFila(reserva);
    if (encerrando())
        return;
    m_agenda->Armar(reserva, ms);
}

void TimeoutsConfirmacao::Cancelar(const AgendaTimeouts::Reserva &reserva)
{
    largarNaFila(reserva);
    m_agenda->Cancelar(reserva);
}

quint64 TimeoutsConfirmacao::Marco() const
{
    return m_agenda->Marco();
}

void TimeoutsConfirmacao::largarNaFila(const AgendaTimeouts::Reserva &reserva)
{
    QMutexLocker lock(&m_naFilaMutex);
    for (auto it = m_naFila.begin(); it != m_naFila.end(); ++it) {
        if (it->numero == reserva.numero) {
            m_naFila.erase(it);
            return;
        }
    }
}

QList<EntregasAbertas::Retirada> TimeoutsConfirmacao::RetirarDaFila()
{
    QList<EntregasAbertas::Retirada> retiradas;
    TWPPConnect *wpp = m_consulta->wpp.load();
    if (!wpp)
        return retiradas;
    for (const TWPPSendRequest &pedido : wpp->RetirarEnviosNaFila()) {
        bool ok = false;
        const qint64 id = pedido.seuID.trimmed().toLongLong(&ok);
        if (!ok || id <= 0)
            continue;
        std::optional<AgendaTimeouts::Reserva> reserva;
        {
            QMutexLocker lock(&m_naFilaMutex);
            if (const auto it = m_naFila.constFind(pedido.messageId); it != m_naFila.cend()) {
                reserva = *it;
                m_naFila.erase(it);
            }
        }
        const EntregasAbertas::Retirada retirada { id, m_entregas->Retirar(id, pedido.messageId) };
        if (reserva)
            m_agenda->Cancelar(*reserva);
        retiradas.append(retirada);
    }
    return retiradas;
}

void TimeoutsConfirmacao::Desligar()
{
    m_consulta->encerrando = true;
}

void TimeoutsConfirmacao::Encerrar()
{
    Desligar();
    m_agenda->Cancelar();
    QMutexLocker lock(&m_naFilaMutex);
    m_naFila.clear();
}
