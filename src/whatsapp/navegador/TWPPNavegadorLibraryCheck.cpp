#include "whatsapp/navegador/TWPPNavegadorLibraryCheck.h"

#include "whatsapp/navegador/DevToolsChannel.h"
#include "whatsapp/navegador/TWPPNavegadorEngine.h"

#include <QJsonObject>

using Outcome = WaJsCheck::PageResult::Outcome;

namespace {

constexpr std::chrono::milliseconds kCloseWait { std::chrono::seconds(3) };

} // namespace

TWPPNavegadorLibraryCheck::TWPPNavegadorLibraryCheck(const QString &executable, const QString &script,
    std::chrono::milliseconds limit, std::function<void(const WaJsCheck::PageResult &)> done, QObject *parent)
    : QObject(parent)
    , m_script(script)
    , m_limit(limit)
    , m_done(std::move(done))
{
    m_deadline.setSingleShot(true);
    // The browser and its blank page have a bound of their own; the bundle's loading gets the whole limit.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_evaluating)
            finish(Outcome::Broke, WaJsCheck::hungReason(m_limit));
        else
            finish(Outcome::Unavailable,
                QStringLiteral("o navegador não abriu uma página em %1 s")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(WaJsCheck::blankPageLimit).count()));
    });
    // Whatever goes wrong is reported after the constructor has returned, as every outcome is.
    QMetaObject::invokeMethod(
        this, [this, executable] { start(executable); }, Qt::QueuedConnection);
}

TWPPNavegadorLibraryCheck::~TWPPNavegadorLibraryCheck()
{
    m_done = {};
    // The browser closed as it closes itself, its helpers with it, before its profile folder goes.
    if (m_channel)
        m_channel->close(kCloseWait);
    m_channel.reset();
}

void TWPPNavegadorLibraryCheck::start(const QString &executable)
{
    if (executable.isEmpty()) {
        finish(Outcome::Unavailable, QStringLiteral("navegador não encontrado"));
        return;
    }
    if (!m_profile.isValid()) {
        finish(Outcome::Unavailable, QStringLiteral("sem pasta temporária para o navegador"));
        return;
    }
    m_channel = std::make_unique<DevToolsChannel>();
    connect(m_channel.get(), &DevToolsChannel::ended, this, [this](const QString &reason) {
        finish(Outcome::Unavailable, QStringLiteral("o navegador terminou: ") + reason);
    });
    connect(m_channel.get(), &DevToolsChannel::received, this,
        [this](const QString &method, const QJsonObject &, const QString &sessionId) {
            if (method == QLatin1String("Inspector.targetCrashed") && sessionId == m_session && !m_session.isEmpty())
                finish(Outcome::Broke, WaJsCheck::crashedReason());
        });
    QString error;
    if (!m_channel->start(executable, TWPPNavegadorEngine::arguments(m_profile.path(), false), &error)) {
        finish(Outcome::Unavailable, QStringLiteral("o navegador não iniciou: ") + error);
        return;
    }
    m_deadline.start(WaJsCheck::blankPageLimit);
    m_channel->command(QStringLiteral("Target.createTarget"),
        { { QStringLiteral("url"), QStringLiteral("about:blank") } }, {}, WaJsCheck::blankPageLimit,
        [this](const QJsonObject &created, const QString &error) {
            if (!error.isEmpty()) {
                finish(Outcome::Unavailable, error);
                return;
            }
            m_channel->command(QStringLiteral("Target.attachToTarget"),
                { { QStringLiteral("targetId"), created.value(QStringLiteral("targetId")).toString() },
                    { QStringLiteral("flatten"), true } },
                {}, WaJsCheck::blankPageLimit, [this](const QJsonObject &attached, const QString &error) {
                    m_session = attached.value(QStringLiteral("sessionId")).toString();
                    if (!error.isEmpty() || m_session.isEmpty()) {
                        finish(Outcome::Unavailable, error);
                        return;
                    }
                    evaluate();
                });
        });
}

void TWPPNavegadorLibraryCheck::evaluate()
{
    // The loading of the bundle gets the whole limit to itself.
    m_evaluating = true;
    m_deadline.start(m_limit);
    m_channel->command(QStringLiteral("Runtime.evaluate"),
        { { QStringLiteral("expression"), m_script }, { QStringLiteral("returnByValue"), true } }, m_session,
        m_limit + std::chrono::seconds(5), [this](const QJsonObject &result, const QString &error) {
            if (!error.isEmpty())
                return; // the deadline or the browser's end says it
            finish(Outcome::Answered, result.value(QStringLiteral("result"))[QStringLiteral("value")].toString());
        });
}

void TWPPNavegadorLibraryCheck::finish(Outcome outcome, const QString &text)
{
    if (!m_done)
        return;
    m_deadline.stop();
    const auto done = std::move(m_done);
    m_done = {};
    done(WaJsCheck::PageResult { outcome, text });
}
