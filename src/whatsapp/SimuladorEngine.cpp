#include "whatsapp/SimuladorEngine.h"

#include "platform/PermissoesDados.h"
#include "whatsapp/WPPEnvio.h"
#include "whatsapp/WPPLog.h"
#include "whatsapp/WPPNumero.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

namespace {

QString txtNaoAutenticado()
{
    return QStringLiteral("WhatsApp não autenticado");
}

} // namespace

SimuladorEngine::SimuladorEngine(const SimuladorConfig &config, Thread thread)
    : m_config(config)
{
    registerWPPMetaTypes();
    m_escaneamento = new QTimer(this);
    m_escaneamento->setSingleShot(true);
    connect(m_escaneamento, &QTimer::timeout, this, &SimuladorEngine::escanear);
    if (thread == Thread::Criadora)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("SimuladorWhatsApp"));
    moveToThread(m_thread.get());
    m_thread->start();
}

SimuladorEngine::~SimuladorEngine()
{
    if (!m_thread) {
        stop();
        return;
    }
    if (!m_thread->isRunning())
        return;
    QThread *chamador = QThread::currentThread();
    if (chamador == m_thread.get()) {
        // Destroyed from its own thread: it cannot wait for itself, so the thread ends on its own.
        stop();
        QThread *thread = m_thread.release();
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    // Stop on our own thread, then come over to the caller's so the object and its timer are
    // destroyed where they live.
    QMetaObject::invokeMethod(
        this,
        [this, chamador] {
            stop();
            moveToThread(chamador);
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void SimuladorEngine::start()
{
    if (m_parado)
        return;
    if (!m_config.ErroConta.isEmpty() && m_config.codigoErroConta() == 0) {
        Q_EMIT warning(
            QStringLiteral("ErroConta do simulador não é um código de erro (ex: 463); ignorado"), m_config.ErroConta);
    }
    Q_EMIT initializing();
    Q_EMIT statusHint(TStatusType::Server_Connecting);
}

void SimuladorEngine::requestQrCode()
{
    if (m_parado || m_logado)
        return;
    // A code of its own, new on every request, as WhatsApp Web refreshes its code.
    ++m_qrNumero;
    const QString codigo = QStringLiteral("2@dravolen-simulador,%1,%2,%3")
                               .arg(m_config.Numero)
                               .arg(m_qrNumero)
                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    m_qrVisivel = true;
    Q_EMIT statusHint(TStatusType::Server_ConnectingReaderCode);
    Q_EMIT qrCodeChanged(codigo);
    m_escaneamento->start(qMax(0, m_config.ConectarAposMs));
}

void SimuladorEngine::escanear()
{
    if (m_parado || m_logado)
        return;
    m_logado = true;
    m_qrVisivel = false;
    ++m_geracao;
    Q_EMIT qrCodeChanged(QString());
    Q_EMIT loggedIn();
    Q_EMIT connected();
    Q_EMIT myUserId(m_config.Numero + QStringLiteral("@c.us"));
}

void SimuladorEngine::logout()
{
    if (m_parado)
        return;
    m_escaneamento->stop();
    if (m_qrVisivel) {
        m_qrVisivel = false;
        Q_EMIT qrCodeChanged(QString());
    }
    m_logado = false;
    ++m_geracao;
    Q_EMIT disconnected();
}

void SimuladorEngine::simularRemocaoPeloAparelho()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_parado || !m_logado)
                return;
            m_logado = false;
            ++m_geracao;
            Q_EMIT loggedOutByPhone();
        },
        Qt::QueuedConnection);
}

void SimuladorEngine::getMe()
{
    if (!m_parado && m_logado)
        Q_EMIT myUserId(m_config.Numero + QStringLiteral("@c.us"));
}

void SimuladorEngine::getPnLidEntry(const QString &address)
{
    if (m_parado)
        return;
    if (!m_logado) {
        Q_EMIT warning(txtNaoAutenticado(), address);
        return;
    }
    const QString digitos = DigitosDoEndereco(address);
    if (digitos.isEmpty() || !address.endsWith(QStringLiteral("@c.us"))) {
        Q_EMIT warning(QStringLiteral("Número não encontrado no WhatsApp"), address);
        return;
    }
    // A stable LID a number, so repeated lookups agree.
    const QByteArray hash = QCryptographicHash::hash(digitos.toUtf8(), QCryptographicHash::Sha1);
    quint64 valor = 0;
    for (int i = 0; i < 8; ++i)
        valor = (valor << 8) | quint8(hash.at(i));
    const QString lid = QString::number(100000000000000ULL + valor % 900000000000000ULL);

    TPnLidEntryResponseClass entrada;
    entrada.hasLid = true;
    entrada.lid = { lid + QStringLiteral("@lid"), lid };
    entrada.hasPhoneNumber = true;
    entrada.phoneNumber = { digitos + QStringLiteral("@c.us"), digitos };
    entrada.hasContact = true;
    entrada.contact.pushname = QStringLiteral("Contato Simulado ") + digitos.right(4);
    Q_EMIT pnLidEntry(entrada);
}

void SimuladorEngine::send(const TWPPSendRequest &request)
{
    if (m_parado)
        return;
    TErrorResponseClass erro = RespostaErroEnvio(request, QString(), 0);
    erro.widContacts = request.address;

    if (!m_logado) {
        erro.Error = txtNaoAutenticado();
        erro.statusCode = 401;
        gravarSaida(request, QString(), erro.Error);
        Q_EMIT sendError(erro);
        return;
    }

    // The message is out (and recorded) only at the end: a program killed meanwhile finds it not sent.
    if (m_config.DuracaoEnvioMs > 0)
        QThread::msleep(ulong(m_config.DuracaoEnvioMs));
    const int geracao = m_geracao;
    const auto falhar = [&](const QString &texto, int codigo) {
        erro.Error = texto;
        erro.statusCode = codigo;
        gravarSaida(request, QString(), erro.Error);
        depois(m_config.AckAposMs, [this, geracao, erro] {
            if (!m_parado && geracao == m_geracao)
                Q_EMIT sendError(erro);
        });
    };
    if (const int codigo = m_config.codigoErroConta()) {
        // Refused for the account, whatever the destination, as WhatsApp refuses a restricted account:
        // the code is WhatsApp's own, so it travels in Motivo as the browser engines put it there.
        erro.Motivo = QString::number(codigo);
        falhar(QStringLiteral("Conta impedida de enviar pelo WhatsApp (erro ") + QString::number(codigo)
                + QStringLiteral(")"),
            codigo);
        return;
    }
    const bool semDigitos = DigitosDoEndereco(request.address).isEmpty();
    if (semDigitos || destinoComErro(request.address)) {
        falhar(semDigitos ? QStringLiteral("Endereço de destino inválido")
                          : QStringLiteral("Número de destino não existe no WhatsApp"),
            semDigitos ? 400 : 404);
        return;
    }

    const QString mensagemId = request.messageId.isEmpty() ? NovoIdMensagem(request.address) : request.messageId;
    carregarEnviadas();
    m_enviadas.insert(resumoId(mensagemId));
    gravarSaida(request, mensagemId, QString());
    // Ack 0 never settles: the program's own time-out has to deal with it.
    if (!request.followedUp() || m_config.Ack == 0)
        return;
    TResponsesendTextMessage resposta = RespostaEnvio(request, mensagemId, m_config.Ack);
    resposta.Telefone = DigitosDoEndereco(request.address);
    const TWPPSendRequest::Kind kind = request.kind;
    depois(m_config.AckAposMs, [this, geracao, kind, resposta] {
        if (!m_parado && geracao == m_geracao)
            Q_EMIT sendResult(kind, resposta);
    });
}

void SimuladorEngine::stop()
{
    m_parado = true;
    for (QTimer *timer : findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        timer->stop();
    m_saida.reset();
}

void SimuladorEngine::depois(int ms, std::function<void()> acao)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, acao = std::move(acao)] {
        timer->deleteLater();
        acao();
    });
    timer->start(qMax(0, ms));
}

bool SimuladorEngine::destinoComErro(const QString &address) const
{
    const QString digitos = DigitosDoEndereco(address);
    for (const QString &destino : m_config.DestinosComErro) {
        if (!digitos.isEmpty() && DigitosDoEndereco(destino) == digitos)
            return true;
    }
    return false;
}

void SimuladorEngine::lookUpMessage(const QString &messageId)
{
    if (m_parado)
        return;
    TWPPEstadoMensagem estado;
    if (!m_logado) {
        estado.erro = txtNaoAutenticado();
        Q_EMIT messageLookedUp(messageId, estado);
        return;
    }
    carregarEnviadas();
    if (m_enviadas.contains(resumoId(messageId))) {
        estado.situacao = TWPPEstadoMensagem::Situacao::Encontrada;
        estado.Ack = m_config.Ack;
    } else {
        estado.situacao = TWPPEstadoMensagem::Situacao::NaoEncontrada;
    }
    Q_EMIT messageLookedUp(messageId, estado);
}

void SimuladorEngine::carregarEnviadas()
{
    if (m_enviadasCarregadas)
        return;
    m_enviadasCarregadas = true;
    if (m_config.Saida.isEmpty())
        return;
    QFile arquivo(m_config.Saida);
    if (!arquivo.open(QIODevice::ReadOnly))
        return; // nothing sent yet
    // A line cut by a crash is not JSON and counts for nothing, as a send that never left.
    while (!arquivo.atEnd()) {
        const QJsonObject linha = QJsonDocument::fromJson(arquivo.readLine()).object();
        const QString id = linha.value(QStringLiteral("mensagemId")).toString();
        if (!id.isEmpty())
            m_enviadas.insert(resumoId(id));
    }
}

void SimuladorEngine::gravarSaida(const TWPPSendRequest &pedido, const QString &mensagemId, const QString &erro)
{
    if (m_config.Saida.isEmpty())
        return;
    if (!m_saida) {
        const QString pasta = QFileInfo(m_config.Saida).absolutePath();
        QDir().mkpath(pasta);
        // The hand-overs' destinations and texts: the data folder's permissions, also for a file an
        // earlier version created.
        platform::criarArquivoPastaDados(m_config.Saida, pasta);
        platform::aplicarPermissoesPastaDados(m_config.Saida, pasta, platform::EntradaPastaDados::Arquivo);
        auto arquivo = std::make_unique<QFile>(m_config.Saida);
        if (!arquivo->open(QIODevice::WriteOnly | QIODevice::Append)) {
            Q_EMIT warning(QStringLiteral("Não foi possível gravar a saída do simulador"), m_config.Saida);
            return;
        }
        m_saida = std::move(arquivo);
    }
    QJsonObject linha {
        { QStringLiteral("hora"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs) },
        { QStringLiteral("operacao"), NomeOperacaoEnvio(pedido.kind) },
        { QStringLiteral("destino"), pedido.address },
        { QStringLiteral("texto"), pedido.text },
        { QStringLiteral("arquivo"), pedido.fileName },
        { QStringLiteral("tamanho"), double(pedido.fileData.size()) },
        { QStringLiteral("seuID"), pedido.seuID },
        { QStringLiteral("seuID2"), pedido.seuID2 },
        { QStringLiteral("seuID3"), pedido.seuID3 },
        { QStringLiteral("seuID4"), pedido.seuID4 },
        { QStringLiteral("mensagemId"), mensagemId },
    };
    if (!erro.isEmpty())
        linha.insert(QStringLiteral("erro"), erro);
    m_saida->write(QJsonDocument(linha).toJson(QJsonDocument::Compact) + '\n');
    m_saida->flush();
}
