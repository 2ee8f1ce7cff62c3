#pragma once

// What a watcher of the program does, for the monitor's tests and the end-to-end ones: asks over HTTP
// on loopback, reads the metrics text, and looks at the system's table of listening sockets.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QStringList>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <memory>

struct RespostaHttp
{
    int codigo = 0; // 0: no answer within the limit
    QByteArray tipo; // Content-Type
    QByteArray corpo;

    QJsonObject json() const { return QJsonDocument::fromJson(corpo).object(); }
};

// One request to 127.0.0.1:`porta`, waited for up to `prazoMs`.
inline RespostaHttp pedirMonitor(
    quint16 porta, const QString &caminho, const QByteArray &metodo = "GET", int prazoMs = 10000)
{
    QNetworkAccessManager rede;
    rede.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest pedido(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(porta).arg(caminho)));
    pedido.setTransferTimeout(prazoMs);
    std::unique_ptr<QNetworkReply> resposta(rede.sendCustomRequest(pedido, metodo));
    QSignalSpy fim(resposta.get(), &QNetworkReply::finished);
    if (!resposta->isFinished() && !fim.wait(prazoMs))
        return {};
    RespostaHttp r;
    r.codigo = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.tipo = resposta->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    r.corpo = resposta->readAll();
    return r;
}

// The metrics text read as a Prometheus scraper reads it. `amostras`: each sample's name with its
// labels ("dravolen_falhas_total{alcance=\"conta\"}") and its value. `problemas`: whatever breaks the
// format (a sample, HELP or TYPE given twice, a sample without its family's TYPE, a line that is none of
// these); empty for a sound text.
struct MetricasLidas
{
    QMap<QString, QString> amostras;
    QMap<QString, QString> tipos; // family -> counter/gauge
    QMap<QString, QString> ajudas; // family -> HELP text
    QStringList problemas;
};

inline MetricasLidas lerMetricas(const QByteArray &texto)
{
    MetricasLidas m;
    if (!texto.isEmpty() && !texto.endsWith('\n'))
        m.problemas << QStringLiteral("o texto não termina em \\n");
    for (const QString &linha : QString::fromUtf8(texto).split(u'\n', Qt::SkipEmptyParts)) {
        if (linha.startsWith(QLatin1String("# HELP ")) || linha.startsWith(QLatin1String("# TYPE "))) {
            const QString resto = linha.mid(7);
            const QString familia = resto.section(u' ', 0, 0);
            const QString valor = resto.section(u' ', 1);
            QMap<QString, QString> &destino = linha.startsWith(QLatin1String("# HELP ")) ? m.ajudas : m.tipos;
            if (destino.contains(familia))
                m.problemas << QStringLiteral("repetida: ") + linha;
            if (valor.isEmpty())
                m.problemas << QStringLiteral("vazia: ") + linha;
            destino.insert(familia, valor);
            continue;
        }
        if (linha.startsWith(u'#')) {
            m.problemas << QStringLiteral("comentário inesperado: ") + linha;
            continue;
        }
        const qsizetype espaco = linha.lastIndexOf(u' ');
        const QString chave = linha.left(espaco);
        const QString familia = chave.section(u'{', 0, 0);
        bool numero = false;
        linha.mid(espaco + 1).toDouble(&numero);
        if (espaco <= 0 || !numero)
            m.problemas << QStringLiteral("amostra ilegível: ") + linha;
        if (!m.tipos.contains(familia))
            m.problemas << QStringLiteral("amostra antes do TYPE: ") + linha;
        if (m.amostras.contains(chave))
            m.problemas << QStringLiteral("amostra repetida: ") + linha;
        m.amostras.insert(chave, linha.mid(espaco + 1));
    }
    return m;
}

struct SocketEscutando
{
    QString endereco; // "127.0.0.1", "0.0.0.0", "::"...
    QString inode; // as /proc/<pid>/fd names it: "socket:[inode]"
};

// The TCP sockets listening on `porta`, as the kernel lists them in /proc/net/tcp and /proc/net/tcp6:
// the socket itself, not whether a connection to some address succeeds.
inline QList<SocketEscutando> socketsEscutando(quint16 porta)
{
    constexpr const char *Escutando = "0A"; // TCP_LISTEN
    QList<SocketEscutando> sockets;
    for (const char *tabela : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile arquivo(QString::fromLatin1(tabela));
        if (!arquivo.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> linhas = arquivo.readAll().split('\n');
        for (qsizetype i = 1; i < linhas.size(); ++i) {
            const QList<QByteArray> campos = linhas.at(i).simplified().split(' ');
            if (campos.size() < 10 || campos.at(3) != Escutando)
                continue;
            const QList<QByteArray> local = campos.at(1).split(':');
            if (local.size() != 2 || local.at(1).toUInt(nullptr, 16) != porta)
                continue;
            // Each 32-bit word of the address is printed as the host reads it: little-endian on x86.
            QByteArray bytes = QByteArray::fromHex(local.at(0));
            for (qsizetype palavra = 0; palavra + 4 <= bytes.size(); palavra += 4)
                std::reverse(bytes.begin() + palavra, bytes.begin() + palavra + 4);
            QHostAddress endereco;
            if (bytes.size() == 4)
                endereco.setAddress(qFromBigEndian<quint32>(bytes.constData()));
            else if (bytes.size() == 16)
                endereco.setAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
            sockets.append({ endereco.toString(), QString::fromLatin1(campos.at(9)) });
        }
    }
    return sockets;
}

inline QStringList enderecosEscutando(quint16 porta)
{
    QStringList enderecos;
    for (const SocketEscutando &s : socketsEscutando(porta))
        enderecos << s.endereco;
    return enderecos;
}
