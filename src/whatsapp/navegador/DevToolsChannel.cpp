#include "whatsapp/navegador/DevToolsChannel.h"

#include "whatsapp/web/WebLog.h"

#include <QJsonDocument>
#include <QSignalBlocker>

using namespace std::chrono_literals;

DevToolsChannel::DevToolsChannel(QObject *parent)
    : QObject(parent)
{
    m_expiry.setInterval(250ms);
    connect(&m_expiry, &QTimer::timeout, this, &DevToolsChannel::expire);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::CrashExit ? QStringLiteral("o processo terminou de forma anormal")
                                             : QStringLiteral("o processo terminou com o código %1").arg(exitCode));
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(m_process.errorString());
    });
}

DevToolsChannel::~DevToolsChannel()
{
    m_ended = true;
    disconnect(&m_process, nullptr, this, nullptr);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    closePipes();
}

bool DevToolsChannel::running() const
{
    return !m_ended && m_process.state() != QProcess::NotRunning;
}

qint64 DevToolsChannel::pid() const
{
    return m_process.processId();
}

bool DevToolsChannel::start(const QString &program, const QStringList &arguments, QString *error)
{
    m_process.setProgram(program);
    m_process.setArguments(QStringList(arguments) << QStringLiteral("--remote-debugging-pipe"));
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // A failure is told by the return alone, not once more through ended().
    const QSignalBlocker quiet(this);
    if (launch(error))
        return true;
    m_ended = true;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    closePipes();
    return false;
}

void DevToolsChannel::command(const QString &method, const QJsonObject &params, const QString &sessionId,
    std::chrono::milliseconds limit, Reply reply)
{
    if (m_ended) {
        if (reply)
            QMetaObject::invokeMethod(
                this, [reply] { reply({}, QStringLiteral("o navegador não está em execução")); }, Qt::QueuedConnection);
        return;
    }
    const int id = m_nextId++;
    QJsonObject message { { QStringLiteral("id"), id }, { QStringLiteral("method"), method },
        { QStringLiteral("params"), params } };
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    m_pending.insert(id, Pending { std::move(reply), std::chrono::steady_clock::now() + limit, method });
    if (!m_expiry.isActive())
        m_expiry.start();
    m_out += QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_out += '\0';
    flush();
}

void DevToolsChannel::takeIn(const char *data, qsizetype size)
{
    m_in.append(data, size);
    for (qsizetype end; !m_ended && (end = m_in.indexOf('\0')) >= 0;) {
        const QByteArray message = m_in.left(end);
        m_in.remove(0, end + 1);
        dispatchMessage(message);
    }
}

void DevToolsChannel::takeInEnd()
{
    // The browser is gone, or has closed its end.
    finish(QStringLiteral("o canal com o navegador foi fechado"));
}

void DevToolsChannel::dispatchMessage(const QByteArray &message)
{
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    const QString sessionId = object.value(QStringLiteral("sessionId")).toString();
    if (object.contains(QStringLiteral("id"))) {
        const auto it = m_pending.find(object.value(QStringLiteral("id")).toInt());
        if (it == m_pending.end())
            return; // given up already
        const Reply reply = it->reply;
        m_pending.erase(it);
        const QJsonObject error = object.value(QStringLiteral("error")).toObject();
        if (reply)
            reply(object.value(QStringLiteral("result")).toObject(),
                error.isEmpty() ? QString() : error.value(QStringLiteral("message")).toString());
        return;
    }
    const QString method = object.value(QStringLiteral("method")).toString();
    if (!method.isEmpty())
        Q_EMIT received(method, object.value(QStringLiteral("params")).toObject(), sessionId);
}

void DevToolsChannel::expire()
{
    const auto now = std::chrono::steady_clock::now();
    QList<Pending> late;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->deadline <= now) {
            late.append(*it);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    if (m_pending.isEmpty())
        m_expiry.stop();
    for (const Pending &p : std::as_const(late)) {
        qCDebug(lcWhatsAppWeb) << "no reply to" << p.method;
        if (p.reply)
            p.reply({}, QStringLiteral("o navegador não respondeu a tempo (%1)").arg(p.method));
    }
}

void DevToolsChannel::finish(const QString &reason)
{
    if (m_ended)
        return;
    m_ended = true;
    closePipes();
    m_expiry.stop();
    const QHash<int, Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
        if (p.reply)
            p.reply({}, reason);
    }
    Q_EMIT ended(reason);
}

void DevToolsChannel::close(std::chrono::milliseconds wait)
{
    if (m_ended && m_process.state() == QProcess::NotRunning)
        return;
    const bool wasEnded = m_ended;
    m_ended = true; // nothing reported from here on
    m_pending.clear();
    m_expiry.stop();
    if (!wasEnded) {
        m_out += QByteArrayLiteral(R"({"id":0,"method":"Browser.close","params":{}})");
        m_out += '\0';
        writeAllNow(wait);
    }
    disconnect(&m_process, nullptr, this, nullptr);
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(int(wait.count()))) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    closePipes();
}
