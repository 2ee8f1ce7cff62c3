#include "dispatch/EstadoDespacho.h"

#include <QMutexLocker>

EstadoDespacho::EstadoDespacho(qint64 inicioMs)
{
    m_retrato.inicioMs = inicioMs;
}

EstadoDespacho::Estado EstadoDespacho::Avaliar(const Retrato &retrato, qint64 agoraMs, qint64 intervaloPassoMs)
{
    if (!retrato.passoEmCurso) {
        const qint64 desde = retrato.fimUltimoPassoMs > 0 ? retrato.fimUltimoPassoMs : retrato.inicioMs;
        if (agoraMs - desde > IntervalosAteParado * intervaloPassoMs)
            return Estado::Parado;
    }
    if (!retrato.whatsappConectado)
        return Estado::SemWhatsApp;
    if (retrato.fonteConhecida && !retrato.fonteRespondeu)
        return Estado::SemBanco;
    if (retrato.pausadoAteMs > agoraMs)
        return Estado::Pausado;
    return Estado::Ok;
}

QString EstadoDespacho::Palavra(Estado estado)
{
    switch (estado) {
    case Estado::Ok:
        return QStringLiteral("ok");
    case Estado::SemWhatsApp:
        return QStringLiteral("sem_whatsapp");
    case Estado::SemBanco:
        return QStringLiteral("sem_banco");
    case Estado::Pausado:
        return QStringLiteral("pausado");
    case Estado::Parado:
        break;
    }
    return QStringLiteral("parado");
}

EstadoDespacho::Retrato EstadoDespacho::retrato() const
{
    const QMutexLocker trava(&m_mutex);
    return m_retrato;
}

void EstadoDespacho::DefinirWhatsApp(bool conectado, const QString &numero)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.whatsappConectado = conectado;
    m_retrato.numero = conectado ? numero : QString();
}

void EstadoDespacho::InicioPasso(qint64 agoraMs)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.ultimoPassoMs = agoraMs;
    m_retrato.passoEmCurso = true;
}

void EstadoDespacho::FimPasso(qint64 agoraMs)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.fimUltimoPassoMs = agoraMs;
    m_retrato.passoEmCurso = false;
}

void EstadoDespacho::DefinirFonte(bool respondeu, qint64 pendentes)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.fonteConhecida = true;
    m_retrato.fonteRespondeu = respondeu;
    if (pendentes >= 0)
        m_retrato.pendentes = pendentes;
}

void EstadoDespacho::DefinirPausa(qint64 ateMs)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.pausadoAteMs = ateMs;
}

void EstadoDespacho::DefinirEmVoo(qint64 emVoo)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.emVoo = emVoo;
}

void EstadoDespacho::DefinirMemoriaNavegador(qint64 bytes)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.memoriaNavegadorBytes = bytes;
}

void EstadoDespacho::ContarEntregue(qint64 agoraMs)
{
    const QMutexLocker trava(&m_mutex);
    ++m_retrato.entregues;
    m_retrato.ultimoEnvioMs = agoraMs;
}

void EstadoDespacho::ContarConfirmado(quint64 quantos)
{
    const QMutexLocker trava(&m_mutex);
    m_retrato.confirmados += quantos;
}

void EstadoDespacho::ContarFalha(AlcanceErro alcance)
{
    const QMutexLocker trava(&m_mutex);
    if (alcance == AlcanceErro::Destino)
        ++m_retrato.falhasDestino;
    else
        ++m_retrato.falhasConta;
}

void EstadoDespacho::ContarAbandonado()
{
    const QMutexLocker trava(&m_mutex);
    ++m_retrato.abandonados;
}

void EstadoDespacho::ContarTimeout()
{
    const QMutexLocker trava(&m_mutex);
    ++m_retrato.timeouts;
}

void EstadoDespacho::ContarReenvioEvitado()
{
    const QMutexLocker trava(&m_mutex);
    ++m_retrato.reenviosEvitados;
}
