#include "dispatch/ConfirmacaoEnvio.h"

#include "config/ConfiguracaoIni.h"
#include "database/FonteConfigurada.h"
#include "database/ThreadBanco.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/FalhasEnvio.h"
#include "dispatch/RegrasEnvio.h"
#include "dispatch/TentativasEnvio.h"
#include "platform/DravolenError.h"
#include "whatsapp/AlcanceErro.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPEnvio.h"
#include "whatsapp/WPPTypes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <optional>

Q_LOGGING_CATEGORY(lcConfirmacao, "dravolen.dispatch.confirmacao", QtWarningMsg)

namespace {
constexpr int IndisponivelPorMs = 10000;
} // namespace

// Results that settle their record as confirmed, waiting for the worker together; guarded by
// Estado::loteMutex.
struct ConfirmacaoEnvio::Lote
{
    struct Item
    {
        DecisaoRetorno decisao;
        quint64 marco = 0;
    };
    QList<Item> itens;
};

// What the worker's tasks need; shared so a task that runs late never touches a destroyed object:
// `dono` (the object, its time-outs) is reached under `mutex` only, and cleared by the destructor.
struct ConfirmacaoEnvio::Estado
{
    explicit Estado(LogConsoleFn fn)
        : log(std::move(fn))
        , status(log)
        , falhas(log, tentativas)
    { }
    LogConsoleFn log;
    StatusRegistro status;
    TentativasEnvio tentativas;
    FalhasEnvio falhas;
    DiarioEnvios diario;
    std::atomic<bool> encerrando { false };
    QMutex mutex;
    ConfirmacaoEnvio *dono = nullptr;
    std::atomic<TWPPConnect *> wpp { nullptr };

    // The journaled hand-overs still to be settled, by record: the message's identifier and the
    // time-out it belongs to.
    struct Entrega
    {
        QString mensagemId;
        QString destino; // the address it went to
        quint64 numero = 0; // its time-out's reservation
        int esperas = 0; // periods already waited for WhatsApp
        bool daPartida = false; // found at 2 at start-up: not this run's hand-over
        // The source it was handed over from: its record is settled there, whatever Config.ini says
        // by then.
        std::shared_ptr<const FonteConfigurada> fonte;
    };
    QMutex entregasMutex;
    QHash<qint64, Entrega> entregas;
    // Time-outs whose message still waits in the component's queue, by message identifier; under
    // entregasMutex.
    QHash<QString, AgendaTimeouts::Reserva> naFila;
    void largarNaFila(const AgendaTimeouts::Reserva &reserva);

    // On the worker: withdrawn messages' records, journal entry first, so a crash in between leaves
    // a record at 2 without an entry, which the next start returns.
    void devolverRetiradas(const QList<Retirada> &retiradas, const QString &motivo);

    // The batch of confirmations still open to more (see ConfirmacaoEnvio::executar).
    QMutex loteMutex;
    QWaitCondition loteCheio;
    std::shared_ptr<Lote> loteAberto;
    QElapsedTimer ultimoLote; // when the worker last took a batch: a burst is on while they follow closely
    // WhatsApp could not be asked a moment ago: the time-outs due now take that answer rather than
    // each block the worker for the whole wait of a look-up.
    QDeadlineTimer indisponivelAte { 0 };
    QString indisponivelPorque;

    bool terminando() const { return encerrando.load() || QCoreApplication::closingDown(); }
    void logar(const QString &msg, bool isError) const
    {
        if (log)
            log(msg, isError);
    }

    enum class Veredito { Devolver, Entregue, Aguardar };
    struct Consulta
    {
        Veredito veredito = Veredito::Devolver;
        Entrega entrega;
        double ack = 0;
    };
    Consulta consultar(qint64 RegistroId);
    // False when the record could not be marked now (tried again one period later).
    bool concluirEntregue(qint64 RegistroId, const Consulta &consulta);
    void esquecer(qint64 RegistroId, quint64 antesDe = std::numeric_limits<quint64>::max());
    // The source of the record's hand-over in flight; Config.ini's current one when none is known.
    std::shared_ptr<const FonteConfigurada> fonteDe(qint64 RegistroId);
    int segundosPorEspera();
};

ConfirmacaoEnvio::Estado::Consulta ConfirmacaoEnvio::Estado::consultar(qint64 RegistroId)
{
    Consulta c;
    {
        QMutexLocker lock(&entregasMutex);
        const auto it = entregas.constFind(RegistroId);
        if (it == entregas.cend())
            return c;
        c.entrega = *it;
    }
    TWPPConnect *componente = wpp.load();
    if (!componente)
        return c;
    TWPPEstadoMensagem resposta; // Indisponivel
    bool perguntar = true;
    {
        QMutexLocker lock(&entregasMutex);
        if (!indisponivelAte.hasExpired()) {
            resposta.erro = indisponivelPorque;
            perguntar = false;
        }
    }
    if (perguntar) {
        resposta = componente->ConsultarMensagem(c.entrega.mensagemId);
        if (resposta.situacao == TWPPEstadoMensagem::Situacao::Indisponivel) {
            QMutexLocker lock(&entregasMutex);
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
    int esperas = 0;
    {
        QMutexLocker lock(&entregasMutex);
        const auto it = entregas.find(RegistroId);
        if (it == entregas.end() || it->numero != c.entrega.numero)
            return c;
        esperas = ++it->esperas;
    }
    if (esperas > EsperasMaximas)
        return c;
    logar(QStringLiteral("ID ") + QString::number(RegistroId) + QStringLiteral(" aguardando: ") + espera
            + QStringLiteral(". Nova consulta em ") + QString::number(segundosPorEspera()) + QStringLiteral(" s (")
            + QString::number(esperas) + QStringLiteral(" de ") + QString::number(EsperasMaximas)
            + QStringLiteral(")."),
        false);
    c.veredito = Veredito::Aguardar;
    return c;
}

bool ConfirmacaoEnvio::Estado::concluirEntregue(qint64 RegistroId, const Consulta &consulta)
{
    const auto fonte = FonteConfigurada::FixadaOuAtual(consulta.entrega.fonte);
    const bool apagar = fonte->geral.CleanMode == 1;
    const StatusRegistro naFonte = status.naFonte(fonte);
    if (!(apagar ? naFonte.ApagarRegistro(RegistroId) : naFonte.MarcarProcessado(RegistroId)))
        return false;
    falhas.Concluido(RegistroId, fonte);
    esquecer(RegistroId);
    logar(QStringLiteral("ID ") + QString::number(RegistroId)
            + QStringLiteral(" já havia sido entregue ao WhatsApp (ACK ") + AckComoTexto(consulta.ack)
            + QStringLiteral(", mensagem ") + consulta.entrega.mensagemId
            + QStringLiteral("): não será enviado de novo."),
        false);
    QMutexLocker lock(&mutex);
    if (ConfirmacaoEnvio *d = dono)
        Q_EMIT d->RegistroConcluido(RegistroId);
    return true;
}

void ConfirmacaoEnvio::Estado::esquecer(qint64 RegistroId, quint64 antesDe)
{
    QMutexLocker lock(&entregasMutex);
    const auto it = entregas.find(RegistroId);
    if (it != entregas.end() && it->numero < antesDe)
        entregas.erase(it);
}

std::shared_ptr<const FonteConfigurada> ConfirmacaoEnvio::Estado::fonteDe(qint64 RegistroId)
{
    std::shared_ptr<const FonteConfigurada> fonte;
    {
        QMutexLocker lock(&entregasMutex);
        const auto it = entregas.constFind(RegistroId);
        if (it != entregas.cend())
            fonte = it->fonte;
    }
    return FonteConfigurada::FixadaOuAtual(fonte);
}

void ConfirmacaoEnvio::Estado::largarNaFila(const AgendaTimeouts::Reserva &reserva)
{
    QMutexLocker lock(&entregasMutex);
    for (auto it = naFila.begin(); it != naFila.end(); ++it) {
        if (it->numero == reserva.numero) {
            naFila.erase(it);
            return;
        }
    }
}

void ConfirmacaoEnvio::Estado::devolverRetiradas(const QList<Retirada> &retiradas, const QString &motivo)
{
    QStringList devolvidos;
    for (const Retirada &r : retiradas) {
        try {
            const auto fonte = FonteConfigurada::FixadaOuAtual(r.fonte);
            diario.Apagar(TentativasEnvio::DoRegistro(fonte->banco, fonte->mapeamento.Tabela, r.RegistroId), log);
            // Not a failure of the record: no count, no reason written.
            if (status.naFonte(fonte).AtualizarStatus(r.RegistroId, 0, 2) == StatusRegistro::Resultado::Alterado)
                devolvidos.append(QString::number(r.RegistroId));
        } catch (const std::exception &e) {
            qCDebug(lcConfirmacao) << "withdrawn record" << r.RegistroId << "not returned:" << e.what();
        }
    }
    const qsizetype n = retiradas.size();
    QString linha = motivo + QStringLiteral(": ") + QString::number(n)
        + (n == 1 ? QStringLiteral(" mensagem ainda não enviada foi retirada da fila do WhatsApp")
                  : QStringLiteral(" mensagens ainda não enviadas foram retiradas da fila do WhatsApp"));
    if (devolvidos.isEmpty())
        linha += QStringLiteral(".");
    else
        linha += (devolvidos.size() == 1 ? QStringLiteral(". Registro devolvido para a fila: ID ")
                                         : QStringLiteral(". Registros devolvidos para a fila: IDs "))
            + devolvidos.join(QStringLiteral(", ")) + QStringLiteral(".");
    logar(linha, false);
}

int ConfirmacaoEnvio::Estado::segundosPorEspera()
{
    QMutexLocker lock(&mutex);
    return dono ? qMax(1, dono->m_agenda->duracao() / 1000) : DuracaoTimeoutPadrao / 1000;
}

ConfirmacaoEnvio::ConfirmacaoEnvio(LogConsoleFn log, ThreadBanco &trabalhador, QObject *parent)
    : QObject(parent)
    , m_trabalhador(trabalhador)
    , m_estado(std::make_shared<Estado>(std::move(log)))
{
    m_estado->dono = this;
    m_agenda = new AgendaTimeouts(
        [estado = m_estado](qint64 RegistroId) {
            if (estado->terminando())
                return true;
            try {
                const Estado::Consulta consulta = estado->consultar(RegistroId);
                switch (consulta.veredito) {
                case Estado::Veredito::Aguardar:
                    return false;
                case Estado::Veredito::Entregue:
                    return estado->concluirEntregue(RegistroId, consulta);
                case Estado::Veredito::Devolver:
                    break;
                }
                if (consulta.entrega.daPartida) {
                    // Never reached WhatsApp before the previous run ended: back in the queue, as any
                    // record found at 2 at start-up, without counting as a failure.
                    switch (estado->status.naFonte(consulta.entrega.fonte).AtualizarStatus(RegistroId, 0, 2)) {
                    case StatusRegistro::Resultado::Alterado:
                        estado->logar(QStringLiteral("ID ") + QString::number(RegistroId)
                                + QStringLiteral(" não chegou ao WhatsApp antes do encerramento anterior. Registro "
                                                 "devolvido para a fila."),
                            false);
                        [[fallthrough]];
                    case StatusRegistro::Resultado::Inalterado:
                        estado->esquecer(RegistroId);
                        return true;
                    case StatusRegistro::Resultado::SemConexao:
                    case StatusRegistro::Resultado::Incerto:
                        return false;
                    }
                }
                // The account's failure, not the record's: it counts for the pause, not the give-up.
                const QString motivo = QStringLiteral("Timeout na confirmação do WhatsApp");
                switch (estado->falhas.Registrar({ RegistroId, motivo, false, consulta.entrega.fonte }).resultado) {
                case StatusRegistro::Resultado::Alterado:
                    estado->esquecer(RegistroId);
                    estado->logar(QStringLiteral("Timeout na confirmação do ID ") + QString::number(RegistroId)
                            + QStringLiteral(". Registro devolvido para a fila."),
                        true);
                    {
                        QMutexLocker lock(&estado->mutex);
                        if (ConfirmacaoEnvio *dono = estado->dono)
                            dono->m_disjuntor->RegistrarFalha(AlcanceErro::Conta, motivo);
                    }
                    return true;
                case StatusRegistro::Resultado::Inalterado:
                    estado->esquecer(RegistroId);
                    return true;
                case StatusRegistro::Resultado::SemConexao:
                case StatusRegistro::Resultado::Incerto:
                    // Logged by the operation. Left at 2 the record would wait for the next start.
                    return false;
                }
            } catch (const std::exception &e) {
                qCDebug(lcConfirmacao) << "time-out of" << RegistroId << "failed:" << e.what();
            }
            return false;
        },
        this);
    m_agenda->setDuracao(DuracaoTimeoutPadrao);
    m_disjuntor = new Disjuntor(m_estado->log, this);
    // Queued: the pause begins inside a settling on the worker, under this object's locks.
    connect(
        m_disjuntor, &Disjuntor::PausaAlterada, this,
        [this](bool pausado) {
            if (pausado)
                RetirarDaFila(QStringLiteral("Envios pausados"));
        },
        Qt::QueuedConnection);
    m_agenda->setExecutor(
        [&trabalhador](std::function<bool()> tarefa) { return trabalhador.ExecutarFuturo(std::move(tarefa)); });
}

ConfirmacaoEnvio::~ConfirmacaoEnvio()
{
    m_estado->encerrando = true;
    QMutexLocker lock(&m_estado->mutex);
    m_estado->dono = nullptr;
}

AgendaTimeouts &ConfirmacaoEnvio::agenda()
{
    return *m_agenda;
}

Disjuntor &ConfirmacaoEnvio::disjuntor()
{
    return *m_disjuntor;
}

FalhasEnvio &ConfirmacaoEnvio::falhas()
{
    return m_estado->falhas;
}

TentativasEnvio &ConfirmacaoEnvio::tentativas()
{
    return m_estado->tentativas;
}

DiarioEnvios &ConfirmacaoEnvio::diario()
{
    return m_estado->diario;
}

ConfirmacaoEnvio::EntregaEmCurso::EntregaEmCurso(ConfirmacaoEnvio &confirmacao,
    std::shared_ptr<const FonteConfigurada> fonte, qint64 RegistroId, const QString &endereco)
    : m_estado(confirmacao.m_estado)
    , m_registro(RegistroId)
    , m_fonte(std::move(fonte))
    , m_chave(TentativasEnvio::DoRegistro(m_fonte->banco, m_fonte->mapeamento.Tabela, RegistroId))
    , m_endereco(endereco)
    , m_mensagemId(NovoIdMensagem(endereco))
{
    m_gravacao = m_estado->diario.RegistrarAoLado(m_chave, { m_mensagemId, endereco, QString(), 0 }, m_estado->log);
}

bool ConfirmacaoEnvio::EntregaEmCurso::gravada()
{
    m_gravacao.waitForFinished();
    return !m_gravacao.isCanceled() && m_gravacao.resultCount() > 0 && m_gravacao.result();
}

ConfirmacaoEnvio::EntregaEmCurso::~EntregaEmCurso()
{
    if (m_registrada)
        return;
    // Also while an error of the claim unwinds the pass: nothing may escape.
    try {
        const bool escrita = gravada();
        std::optional<Estado::Entrega> emCurso;
        {
            QMutexLocker lock(&m_estado->entregasMutex);
            const auto it = m_estado->entregas.constFind(m_registro);
            if (it != m_estado->entregas.cend())
                emCurso = *it;
        }
        // A record listed twice (an ID the table repeats) may have the first one's message in flight:
        // its entry is what a restart must ask WhatsApp about.
        if (emCurso)
            m_estado->diario.Registrar(m_chave, { emCurso->mensagemId, emCurso->destino, QString(), 0 }, m_estado->log);
        else if (escrita)
            m_estado->diario.Apagar(m_chave, m_estado->log);
    } catch (const std::exception &e) {
        qCDebug(lcConfirmacao) << "journal of" << m_registro << "not put back:" << e.what();
    }
}

QString ConfirmacaoEnvio::RegistrarEntrega(const AgendaTimeouts::Reserva &reserva, EntregaEmCurso &entrega)
{
    entrega.m_registrada = true;
    const bool registrada = entrega.gravada();
    QMutexLocker lock(&m_estado->entregasMutex);
    if (registrada && reserva.numero != 0)
        m_estado->entregas.insert(reserva.RegistroId,
            { entrega.m_mensagemId, entrega.m_endereco, reserva.numero, 0, false, entrega.m_fonte });
    else
        m_estado->entregas.remove(reserva.RegistroId);
    return entrega.m_mensagemId;
}

std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> ConfirmacaoEnvio::AnteciparEntrega(
    const std::shared_ptr<const FonteConfigurada> &fonte, qint64 RegistroId, const QString &endereco)
{
    if (EntregaEmAndamento(RegistroId))
        return nullptr;
    return std::make_unique<EntregaEmCurso>(*this, fonte, RegistroId, endereco);
}

bool ConfirmacaoEnvio::EntregaEmAndamento(qint64 RegistroId) const
{
    QMutexLocker lock(&m_estado->entregasMutex);
    return m_estado->entregas.contains(RegistroId);
}

void ConfirmacaoEnvio::RecuperarNaPartida()
{
    const auto fonte = FonteConfigurada::Atual();
    if (fonte->modoPastaINI())
        return;
    const QHash<QString, DiarioEnvios::Entrada> diario = m_estado->diario.LerTabela(
        TentativasEnvio::ChaveFonte(fonte->banco), fonte->mapeamento.Tabela, m_estado->log);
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
    m_estado->status.RecuperarEnviosSemConfirmacao(
        diario.isEmpty() ? StatusRegistro::Reter() : StatusRegistro::Reter(reter));
    if (mensagens.isEmpty() || m_estado->encerrando)
        return;
    for (auto it = mensagens.cbegin(); it != mensagens.cend(); ++it) {
        // Known before its time-out is armed, so one that fires at once finds it.
        const AgendaTimeouts::Reserva reserva = m_agenda->Reservar(it.key());
        {
            QMutexLocker lock(&m_estado->entregasMutex);
            m_estado->entregas.insert(it.key(), { it->mensagemId, it->destino, reserva.numero, 0, true, fonte });
        }
        m_agenda->Armar(reserva, qMin(PrimeiraConsultaPartidaMs, m_agenda->duracao()));
    }
    m_estado->logar(QString::number(mensagens.size())
            + QStringLiteral(" envio(s) sem confirmação da execução anterior aguardando consulta ao WhatsApp."),
        false);
}

void ConfirmacaoEnvio::Reenviados(const ConfigBanco &banco, const QString &tabela, const QVariantList &ids)
{
    m_trabalhador.Executar([estado = m_estado, banco, tabela, ids] {
        try {
            // Sent again on purpose: what WhatsApp has of the earlier send must not stand in for it.
            QStringList registros;
            for (const QVariant &id : ids)
                registros.append(id.toString());
            estado->diario.ApagarRegistros(TentativasEnvio::ChaveFonte(banco), tabela, registros, estado->log);
            estado->falhas.Reenviados(banco, tabela, ids);
        } catch (const std::exception &e) {
            qCDebug(lcConfirmacao) << "counts of resent records kept:" << e.what();
        }
    });
}

void ConfirmacaoEnvio::Conectar(TWPPConnect *wpp)
{
    m_estado->wpp = wpp;
    connect(
        wpp, &TWPPConnect::OnEnvioTomado, this,
        [this](const QString &, const QString &mensagemId) {
            std::optional<AgendaTimeouts::Reserva> reserva;
            {
                QMutexLocker lock(&m_estado->entregasMutex);
                const auto it = m_estado->naFila.constFind(mensagemId);
                if (it == m_estado->naFila.cend())
                    return;
                reserva = *it;
                m_estado->naFila.erase(it);
            }
            AgendarTimeoutConfirmacao(*reserva);
        },
        Qt::DirectConnection);
    connect(wpp, &TWPPConnect::OnGet_sendTextMessageEx, this, &ConfirmacaoEnvio::WPPConnect1Get_sendTextMessageEx,
        Qt::DirectConnection);
    connect(wpp, &TWPPConnect::OnGet_sendFileMessageEx, this, &ConfirmacaoEnvio::WPPConnect1Get_sendFileMessageEx,
        Qt::DirectConnection);
    connect(wpp, &TWPPConnect::OnGet_ErrorResponse, this, &ConfirmacaoEnvio::WPPConnect1Get_ErrorResponse,
        Qt::DirectConnection);
}

AgendaTimeouts::Reserva ConfirmacaoEnvio::ReservarTimeoutConfirmacao(qint64 RegistroId)
{
    if (m_estado->encerrando)
        return { 0, RegistroId };
    return m_agenda->Reservar(RegistroId);
}

void ConfirmacaoEnvio::AgendarTimeoutAoTomar(const AgendaTimeouts::Reserva &reserva, const QString &mensagemId)
{
    if (mensagemId.isEmpty() || !m_estado->wpp.load()) {
        AgendarTimeoutConfirmacao(reserva);
        return;
    }
    QMutexLocker lock(&m_estado->entregasMutex);
    m_estado->naFila.insert(mensagemId, reserva);
}

void ConfirmacaoEnvio::AgendarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva)
{
    m_estado->largarNaFila(reserva);
    if (m_estado->encerrando)
        return;
    m_agenda->Armar(reserva);
}

void ConfirmacaoEnvio::CancelarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva)
{
    m_estado->largarNaFila(reserva);
    m_agenda->Cancelar(reserva);
}

QList<ConfirmacaoEnvio::Retirada> ConfirmacaoEnvio::retirarDaFila()
{
    QList<Retirada> retiradas;
    TWPPConnect *wpp = m_estado->wpp.load();
    if (!wpp)
        return retiradas;
    for (const TWPPSendRequest &pedido : wpp->RetirarEnviosNaFila()) {
        bool ok = false;
        const qint64 id = pedido.seuID.trimmed().toLongLong(&ok);
        if (!ok || id <= 0)
            continue;
        Retirada retirada { id, nullptr };
        std::optional<AgendaTimeouts::Reserva> reserva;
        {
            QMutexLocker lock(&m_estado->entregasMutex);
            if (const auto it = m_estado->naFila.constFind(pedido.messageId); it != m_estado->naFila.cend()) {
                reserva = *it;
                m_estado->naFila.erase(it);
            }
            if (const auto it = m_estado->entregas.constFind(id);
                it != m_estado->entregas.cend() && it->mensagemId == pedido.messageId) {
                retirada.fonte = it->fonte;
                m_estado->entregas.erase(it);
            }
        }
        if (reserva)
            m_agenda->Cancelar(*reserva);
        retiradas.append(retirada);
    }
    return retiradas;
}

void ConfirmacaoEnvio::RetirarDaFila(const QString &motivo)
{
    const QList<Retirada> retiradas = retirarDaFila();
    if (!retiradas.isEmpty())
        m_trabalhador.Executar(
            [estado = m_estado, retiradas, motivo] { estado->devolverRetiradas(retiradas, motivo); });
}

void ConfirmacaoEnvio::Encerrar()
{
    // Here rather than on the worker: its lines would come after the console stopped showing any.
    const QList<Retirada> retiradas = retirarDaFila();
    if (!retiradas.isEmpty())
        m_estado->devolverRetiradas(retiradas, QStringLiteral("Encerramento do programa"));
    m_estado->encerrando = true;
    m_agenda->Cancelar();
    QMutexLocker lock(&m_estado->entregasMutex);
    m_estado->naFila.clear();
}

void ConfirmacaoEnvio::WPPConnect1Get_sendTextMessageEx(const TResponsesendTextMessage *RespMensagem)
{
    ProcessarRetornoEnvio(RespMensagem, QStringLiteral("texto"));
}

void ConfirmacaoEnvio::WPPConnect1Get_sendFileMessageEx(const TResponsesendTextMessage *RespMensagem)
{
    ProcessarRetornoEnvio(RespMensagem, QStringLiteral("arquivo"));
}

void ConfirmacaoEnvio::ProcessarRetornoEnvio(const TResponsesendTextMessage *RespMensagem, const QString &Tipo)
{
    if (!RespMensagem)
        return;
    const DecisaoRetorno decisao = InterpretarRetornoEnvio(*RespMensagem, Tipo);
    if (decisao.acao == DecisaoRetorno::Acao::MarcarProcessado || decisao.acao == DecisaoRetorno::Acao::ApagarRegistro)
        m_disjuntor->RegistrarSucesso();
    executar(decisao);
}

void ConfirmacaoEnvio::WPPConnect1Get_ErrorResponse(const TErrorResponseClass *Response)
{
    if (!Response)
        return;
    executar(InterpretarErroResposta(*Response));
}

void ConfirmacaoEnvio::executar(const DecisaoRetorno &decisao)
{
    // A hand-over made from here on is not the one this result settles.
    const quint64 marco = m_agenda->Marco();
    const bool conclui = decisao.id > 0
        && (decisao.acao == DecisaoRetorno::Acao::MarcarProcessado
            || decisao.acao == DecisaoRetorno::Acao::ApagarRegistro);
    // Posted under the lock, so the worker gets batches and single results in the order they came.
    QMutexLocker lock(&m_estado->loteMutex);
    if (!conclui) {
        m_estado->loteAberto.reset();
        m_estado->loteCheio.wakeAll();
        m_trabalhador.Executar([estado = m_estado, decisao, marco] { Liquidar(*estado, decisao, marco); });
        return;
    }
    if (m_estado->loteAberto && m_estado->loteAberto->itens.size() < MaximoPorLote) {
        m_estado->loteAberto->itens.append({ decisao, marco });
        if (m_estado->loteAberto->itens.size() == MaximoPorLote)
            m_estado->loteCheio.wakeAll();
        return;
    }
    auto lote = std::make_shared<Lote>();
    lote->itens.append({ decisao, marco });
    m_estado->loteAberto = lote;
    m_trabalhador.Executar([estado = m_estado, lote] { LiquidarLote(*estado, lote); });
}

void ConfirmacaoEnvio::LiquidarLote(Estado &estado, const std::shared_ptr<Lote> &lote)
{
    QList<Lote::Item> itens;
    {
        QMutexLocker lock(&estado.loteMutex);
        // In a burst, the confirmations still coming in get a moment to join this batch. A lone one
        // (the usual case, messages seconds apart) is settled at once.
        if (estado.ultimoLote.isValid() && estado.ultimoLote.elapsed() < RajadaMs) {
            const QDeadlineTimer prazo(EsperaLoteMs);
            while (estado.loteAberto == lote && lote->itens.size() < MaximoPorLote && !estado.terminando()
                && estado.loteCheio.wait(&estado.loteMutex, prazo)) { }
        }
        if (estado.loteAberto == lote)
            estado.loteAberto.reset();
        itens.swap(lote->itens);
        estado.ultimoLote.start();
    }
    // Together only when handed over from one source (a change of source in between splits them).
    const auto fonte = itens.size() > 1 ? estado.fonteDe(itens.constFirst().decisao.id) : nullptr;
    const auto daFonte = [&](const Lote::Item &item) { return estado.fonteDe(item.decisao.id) == fonte; };
    if (itens.size() > 1 && std::all_of(itens.cbegin() + 1, itens.cend(), daFonte)) {
        QList<StatusRegistro::Conclusao> registros;
        registros.reserve(itens.size());
        for (const Lote::Item &item : std::as_const(itens))
            registros.append({ item.decisao.id, item.decisao.acao == DecisaoRetorno::Acao::ApagarRegistro });
        const StatusRegistro naFonte = estado.status.naFonte(fonte);
        bool juntos = false;
        try {
            juntos = naFonte.ConcluirVarios(registros);
        } catch (const std::exception &e) {
            qCDebug(lcConfirmacao) << "settling a batch failed:" << e.what();
        }
        if (juntos) {
            for (const Lote::Item &item : std::as_const(itens)) {
                naFonte.RelatarConcluido(item.decisao.id, item.decisao.acao == DecisaoRetorno::Acao::ApagarRegistro);
                try {
                    estado.falhas.Concluido(item.decisao.id, fonte);
                } catch (const std::exception &e) {
                    qCDebug(lcConfirmacao) << "clearing the failure count failed:" << e.what();
                }
                Concluir(estado, item.decisao, item.marco, true, item.decisao.linha);
            }
            return;
        }
    }
    // One alone, or the batch failed: each on its own, reporting its own outcome.
    for (const Lote::Item &item : std::as_const(itens))
        Liquidar(estado, item.decisao, item.marco);
}

void ConfirmacaoEnvio::Liquidar(Estado &estado, const DecisaoRetorno &decisao, quint64 marco)
{
    // A task of the worker: nothing may escape from here.
    bool feito = true; // the statement ran (whether or not it changed the row)
    bool excecao = false;
    QString falha;
    QString linha = decisao.linha;
    try {
        // Settled on the source it was handed over from.
        const std::shared_ptr<const FonteConfigurada> fonte = estado.fonteDe(decisao.id);
        switch (decisao.acao) {
        case DecisaoRetorno::Acao::Nenhuma:
            break;
        case DecisaoRetorno::Acao::MarcarProcessado:
            feito = estado.status.naFonte(fonte).MarcarProcessado(decisao.id);
            if (feito)
                estado.falhas.Concluido(decisao.id, fonte);
            break;
        case DecisaoRetorno::Acao::ApagarRegistro:
            feito = estado.status.naFonte(fonte).ApagarRegistro(decisao.id);
            if (feito)
                estado.falhas.Concluido(decisao.id, fonte);
            break;
        case DecisaoRetorno::Acao::DevolverParaFila: {
            const FalhasEnvio::Desfecho desfecho
                = estado.falhas.Registrar({ decisao.id, decisao.motivo, decisao.falhaDoRegistro, fonte });
            feito = desfecho.resultado != StatusRegistro::Resultado::SemConexao
                && desfecho.resultado != StatusRegistro::Resultado::Incerto;
            // Given up: its own line was logged instead.
            if (desfecho.abandonado)
                linha.clear();
            else
                linha = FalhasEnvio::ComTentativa(linha, desfecho.tentativa, desfecho.maximo);
            break;
        }
        }
    } catch (const DravolenError &e) {
        excecao = true;
        falha = e.message();
    } catch (const std::exception &e) {
        excecao = true;
        falha = QString::fromLocal8Bit(e.what());
    }
    if (excecao) {
        feito = false;
        estado.logar(QStringLiteral("Erro ao atualizar status do ID ") + QString::number(decisao.id)
                + QStringLiteral(": ") + falha,
            true);
    }
    Concluir(estado, decisao, marco, feito, linha);
}

void ConfirmacaoEnvio::Concluir(Estado &estado, const DecisaoRetorno &decisao, quint64 marco, bool feito, QString linha)
{
    if (decisao.acao != DecisaoRetorno::Acao::Nenhuma && feito) {
        QMutexLocker lock(&estado.mutex);
        if (ConfirmacaoEnvio *dono = estado.dono) {
            // Settled: its time-out would only return a later hand-over. A failed statement keeps it,
            // so the record still goes back to the queue.
            dono->m_agenda->CancelarAnteriores(decisao.id, marco);
            estado.esquecer(decisao.id, marco);
            if (decisao.acao != DecisaoRetorno::Acao::DevolverParaFila)
                Q_EMIT dono->RegistroConcluido(decisao.id);
        }
    }
    if (!feito && decisao.linhaAfirmaAcao) {
        if (!decisao.linhaFalha.isEmpty())
            estado.logar(decisao.linhaFalha, true);
        return;
    }
    if (!linha.isEmpty())
        estado.logar(linha, decisao.linhaErro);
    // Also the drop folder's sends, which carry no record. Here, not in the handler: the settings it
    // reads are no work for the window's thread.
    if (decisao.alcance != AlcanceErro::Destino) {
        QMutexLocker lock(&estado.mutex);
        if (ConfirmacaoEnvio *dono = estado.dono)
            dono->m_disjuntor->RegistrarFalha(decisao.alcance, decisao.motivo);
    }
}
