#include "monitor/ServidorMonitor.h"

#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QTcpServer>
// By file name: the HTTP server's headers test QT_WEBSOCKETS_LIB, so they stay out of the header that the
// Windows syntax check precompiles for every source from their class-name includes.
#include <QtHttpServer/qhttpserver.h>
#include <QtHttpServer/qhttpserverrequest.h>
#include <QtHttpServer/qhttpserverresponse.h>

namespace {

constexpr int PortaMaxima = 65535;

QJsonValue Instante(qint64 ms)
{
    if (ms <= 0)
        return QJsonValue::Null;
    // Qt::UTC, not QTimeZone::utc(): a time zone's offset is written "+00:00" where a monitor expects "Z".
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

// A pause that has run out is no pause: the state says "pausado" only while it lasts.
qint64 PausaVigente(const EstadoDespacho::Retrato &retrato, qint64 agoraMs)
{
    return retrato.pausadoAteMs > agoraMs ? retrato.pausadoAteMs : 0;
}

QJsonObject CorpoSaude(
    const EstadoDespacho::Retrato &retrato, qint64 agoraMs, EstadoDespacho::Estado estado, const QString &versao)
{
    return QJsonObject {
        { QStringLiteral("estado"), EstadoDespacho::Palavra(estado) },
        { QStringLiteral("whatsapp"), retrato.whatsappConectado ? retrato.numero : QString() },
        { QStringLiteral("ultimo_passo"), Instante(retrato.ultimoPassoMs) },
        { QStringLiteral("ultimo_envio"), Instante(retrato.ultimoEnvioMs) },
        { QStringLiteral("pausado_ate"), Instante(PausaVigente(retrato, agoraMs)) },
        { QStringLiteral("pendentes"), retrato.pendentes >= 0 ? QJsonValue(retrato.pendentes) : QJsonValue::Null },
        { QStringLiteral("versao"), versao },
    };
}

// One metric of the text format: its HELP and TYPE lines and its samples, each "name[{labels}] value".
// A gauge whose value is unknown keeps its HELP and TYPE and has no sample: a scraper then sees no
// value rather than a made-up one.
class TextoPrometheus
{
public:
    void Metrica(const char *nome, const char *tipo, const char *ajuda)
    {
        m_texto += QByteArray("# HELP ") + nome + ' ' + ajuda + '\n';
        m_texto += QByteArray("# TYPE ") + nome + ' ' + tipo + '\n';
        m_nome = nome;
    }
    void Amostra(const QByteArray &valor, const char *rotulos = "")
    {
        m_texto += m_nome + rotulos + ' ' + valor + '\n';
    }
    void Amostra(quint64 valor, const char *rotulos = "") { Amostra(QByteArray::number(valor), rotulos); }
    QByteArray texto() const { return m_texto; }

private:
    QByteArray m_texto;
    QByteArray m_nome;
};

QByteArray TextoMetricas(const EstadoDespacho::Retrato &r, qint64 agoraMs)
{
    TextoPrometheus t;
    t.Metrica("dravolen_entregues_total", "counter", "Mensagens entregues ao WhatsApp desde o início do programa.");
    t.Amostra(r.entregues);
    t.Metrica("dravolen_confirmados_total", "counter",
        "Mensagens confirmadas pelo WhatsApp (registro concluído) desde o início do programa.");
    t.Amostra(r.confirmados);
    t.Metrica("dravolen_falhas_total", "counter",
        "Falhas de envio desde o início do programa, pelo alcance do erro: destino (o número ou a mensagem) "
        "ou conta (a conta, sua conexão ou uma restrição).");
    t.Amostra(r.falhasDestino, "{alcance=\"destino\"}");
    t.Amostra(r.falhasConta, "{alcance=\"conta\"}");
    t.Metrica("dravolen_abandonados_total", "counter",
        "Registros abandonados após as falhas (MaxTentativas) desde o início do programa.");
    t.Amostra(r.abandonados);
    t.Metrica("dravolen_timeouts_total", "counter",
        "Confirmações do WhatsApp não recebidas no prazo desde o início do programa.");
    t.Amostra(r.timeouts);
    t.Metrica("dravolen_reenvios_evitados_total", "counter",
        "Envios não repetidos porque a mensagem já havia sido entregue, desde o início do programa.");
    t.Amostra(r.reenviosEvitados);

    t.Metrica("dravolen_pendentes", "gauge",
        "Registros ou arquivos aguardando envio na última listagem; sem amostra antes da primeira.");
    if (r.pendentes >= 0)
        t.Amostra(QByteArray::number(r.pendentes));
    t.Metrica("dravolen_em_voo", "gauge", "Mensagens entregues ao WhatsApp aguardando sua confirmação.");
    t.Amostra(QByteArray::number(r.emVoo));
    t.Metrica("dravolen_whatsapp_conectado", "gauge", "1 enquanto o WhatsApp está conectado, senão 0.");
    t.Amostra(r.whatsappConectado ? 1 : 0);
    t.Metrica("dravolen_pausado", "gauge",
        "1 enquanto os envios estão pausados (limites, horário de silêncio, pausa após falhas), senão 0.");
    t.Amostra(PausaVigente(r, agoraMs) > 0 ? 1 : 0);
    t.Metrica("dravolen_ultimo_passo_timestamp_seconds", "gauge",
        "Início do último passo de envio, em segundos desde 1970 (UTC); sem amostra antes do primeiro.");
    if (r.ultimoPassoMs > 0)
        t.Amostra(QByteArray::number(double(r.ultimoPassoMs) / 1000.0, 'f', 3));
    t.Metrica("dravolen_memoria_navegador_bytes", "gauge",
        "Memória residente do navegador na última leitura, em bytes; sem amostra enquanto desconhecida.");
    if (r.memoriaNavegadorBytes >= 0)
        t.Amostra(QByteArray::number(r.memoriaNavegadorBytes));
    return t.texto();
}

QString LinhaFalha(int porta, const QTcpServer &escuta)
{
    if (escuta.serverError() == QAbstractSocket::AddressInUseError) {
        return QStringLiteral(
            "Monitor não iniciado: a porta %1 de 127.0.0.1 está em uso (%2). O programa segue sem ele.")
            .arg(porta)
            .arg(escuta.errorString());
    }
    return QStringLiteral(
        "Monitor não iniciado: não foi possível escutar na porta %1 de 127.0.0.1 (%2). O programa segue sem ele.")
        .arg(porta)
        .arg(escuta.errorString());
}

} // namespace

ServidorMonitor::ServidorMonitor(
    const EstadoDespacho &estado, qint64 intervaloPassoMs, QString versao, LogConsoleFn log)
    : m_estado(estado)
    , m_intervaloPassoMs(intervaloPassoMs)
    , m_versao(std::move(versao))
    , m_log(std::move(log))
{ }

ServidorMonitor::~ServidorMonitor() = default;

bool ServidorMonitor::Iniciar(quint16 porta)
{
    auto http = std::make_unique<QHttpServer>();
    http->route(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [this] {
        const qint64 agora = QDateTime::currentMSecsSinceEpoch();
        const EstadoDespacho::Retrato retrato = m_estado.retrato();
        const EstadoDespacho::Estado estado = EstadoDespacho::Avaliar(retrato, agora, m_intervaloPassoMs);
        return QHttpServerResponse(CorpoSaude(retrato, agora, estado, m_versao),
            EstadoDespacho::Saudavel(estado) ? QHttpServerResponse::StatusCode::Ok
                                             : QHttpServerResponse::StatusCode::ServiceUnavailable);
    });
    http->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
            TextoMetricas(m_estado.retrato(), QDateTime::currentMSecsSinceEpoch()));
    });

    // Our own listening socket rather than QHttpServer::listen, which keeps the reason of a failure to itself.
    auto *escuta = new QTcpServer(http.get());
    if (!escuta->listen(QHostAddress::LocalHost, porta)) {
        m_log(LinhaFalha(porta, *escuta), true);
        return false;
    }
    http->bind(escuta);
    m_porta = escuta->serverPort();
    m_http = std::move(http);
    return true;
}

quint16 ServidorMonitor::porta() const
{
    return m_porta;
}

std::unique_ptr<ServidorMonitor> ServidorMonitor::IniciarConfigurado(
    const EstadoDespacho &estado, qint64 intervaloPassoMs, const QString &versao, const LogConsoleFn &log)
{
    const ConfigMonitor config = ConfigMonitor::Ler(IniFile(ObterCaminhoConfig()));
    if (config.Porta <= 0)
        return nullptr;
    if (config.Porta > PortaMaxima) {
        log(QStringLiteral("Monitor não iniciado: a porta %1 não é válida (de 1 a %2). O programa segue sem ele.")
                .arg(config.Porta)
                .arg(PortaMaxima),
            true);
        return nullptr;
    }
    auto servidor = std::make_unique<ServidorMonitor>(estado, intervaloPassoMs, versao, log);
    if (!servidor->Iniciar(quint16(config.Porta)))
        return nullptr;
    log(QStringLiteral("Monitor em http://127.0.0.1:%1 (/health, /metrics).").arg(servidor->porta()), false);
    return servidor;
}
