// The browser as WhatsApp Web sees it: a headless browser shown as the same browser with a window.
#include "whatsapp/navegador/TWPPNavegadorEngine.h"

#include "whatsapp/navegador/DevToolsChannel.h"
#include "whatsapp/web/WebLog.h"

#include <QJsonArray>

namespace {

// Everything a page may ask of the browser's user agent; hints a browser does not know are left out
// of its answer.
const QString kReportedAgent = QStringLiteral(
    "navigator.userAgentData ? navigator.userAgentData.getHighEntropyValues(['architecture', 'bitness', "
    "'formFactors', 'fullVersionList', 'model', 'platformVersion', 'wow64']) : null");
// Reserved for names that never exist: the page is answered here, whatever the network would say.
const QString kReadingPage = QStringLiteral("https://navegador.invalid/");

QJsonArray withoutHeadless(const QJsonValue &brands)
{
    QJsonArray kept;
    for (const QJsonValue &entry : brands.toArray()) {
        const QString brand = entry[QStringLiteral("brand")].toString();
        if (!brand.isEmpty() && !brand.contains(QLatin1String("Headless"), Qt::CaseInsensitive))
            kept.append(QJsonObject { { QStringLiteral("brand"), brand },
                { QStringLiteral("version"), entry[QStringLiteral("version")].toString() } });
    }
    return kept;
}

} // namespace

QJsonObject TWPPNavegadorEngine::userAgentMetadata(const QJsonObject &reported)
{
    const QJsonArray brands = withoutHeadless(reported.value(QStringLiteral("brands")));
    if (brands.isEmpty())
        return {};
    QJsonObject metadata { { QStringLiteral("brands"), brands },
        { QStringLiteral("fullVersionList"), withoutHeadless(reported.value(QStringLiteral("fullVersionList"))) },
        { QStringLiteral("mobile"), reported.value(QStringLiteral("mobile")).toBool() } };
    for (const char *field : { "platform", "platformVersion", "architecture", "model" })
        metadata.insert(QLatin1String(field), reported.value(QLatin1String(field)).toString());
    // Known to the protocol only in the browsers whose pages report them.
    if (reported.contains(QStringLiteral("bitness")))
        metadata.insert(QStringLiteral("bitness"), reported.value(QStringLiteral("bitness")).toString());
    if (reported.contains(QStringLiteral("wow64")))
        metadata.insert(QStringLiteral("wow64"), reported.value(QStringLiteral("wow64")).toBool());
    if (reported.value(QStringLiteral("formFactors")).isArray())
        metadata.insert(QStringLiteral("formFactors"), reported.value(QStringLiteral("formFactors")));
    return metadata;
}

void TWPPNavegadorEngine::presentAsDesktopBrowser(std::function<void()> then)
{
    const QString configured = options().userAgent;
    if (!configured.isEmpty() || m_browser.visible) {
        if (!configured.isEmpty())
            m_channel->command(QStringLiteral("Emulation.setUserAgentOverride"),
                { { QStringLiteral("userAgent"), configured } }, m_session, m_browser.commandLimit);
        then();
        return;
    }
    // A headless browser names itself in its user agent, and some builds in their brands too; an
    // agent overridden alone would leave the page no brands at all, which no person's browser shows.
    const int generation = m_generation;
    m_channel->command(QStringLiteral("Browser.getVersion"), {}, {}, m_browser.commandLimit,
        [this, generation, then](const QJsonObject &version, const QString &) {
            if (generation != m_generation)
                return;
            const QString agent = version.value(QStringLiteral("userAgent")).toString();
            if (!agent.contains(QLatin1String("HeadlessChrome"))) {
                then();
                return;
            }
            readOwnAgent([this, then, agent](const QJsonObject &reported) {
                QJsonObject override { { QStringLiteral("userAgent"),
                    QString(agent).replace(QLatin1String("HeadlessChrome"), QLatin1String("Chrome")) } };
                const QJsonObject metadata = userAgentMetadata(reported);
                if (!metadata.isEmpty())
                    override.insert(QStringLiteral("userAgentMetadata"), metadata);
                else
                    qCWarning(lcWhatsAppWeb) << "the browser's brands could not be read" << reported;
                m_channel->command(
                    QStringLiteral("Emulation.setUserAgentOverride"), override, m_session, m_browser.commandLimit);
                then();
            });
        });
}

void TWPPNavegadorEngine::readOwnAgent(std::function<void(const QJsonObject &reported)> done)
{
    // A page only shows the brands in a secure context, which the blank page is not: a page at an
    // https address of our own, answered here, never reaching the network. Before the session's
    // events are enabled, so the engine sees none of its load.
    const int generation = m_generation;
    auto answering = std::make_shared<QMetaObject::Connection>();
    *answering = connect(m_channel.get(), &DevToolsChannel::received, this,
        [this, generation](const QString &method, const QJsonObject &params, const QString &sessionId) {
            if (generation != m_generation || sessionId != m_session || method != QLatin1String("Fetch.requestPaused"))
                return;
            m_channel->command(QStringLiteral("Fetch.fulfillRequest"),
                { { QStringLiteral("requestId"), params.value(QStringLiteral("requestId")) },
                    { QStringLiteral("responseCode"), 200 },
                    { QStringLiteral("responseHeaders"),
                        QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("Content-Type") },
                            { QStringLiteral("value"), QStringLiteral("text/html") } } } },
                    { QStringLiteral("body"), QString::fromLatin1(QByteArrayLiteral("<!DOCTYPE html>").toBase64()) } },
                m_session, m_browser.commandLimit);
        });
    const auto finish = [this, generation, answering, done](const QJsonObject &reported) {
        disconnect(*answering);
        if (generation != m_generation)
            return;
        m_channel->command(QStringLiteral("Fetch.disable"), {}, m_session, m_browser.commandLimit);
        done(reported);
    };
    m_channel->command(QStringLiteral("Fetch.enable"),
        { { QStringLiteral("patterns"),
            QJsonArray { QJsonObject { { QStringLiteral("urlPattern"), QString(kReadingPage + u'*') } } } } },
        m_session, m_browser.commandLimit);
    m_channel->command(QStringLiteral("Page.navigate"), { { QStringLiteral("url"), kReadingPage } }, m_session,
        m_browser.commandLimit, [this, generation, finish](const QJsonObject &, const QString &) {
            if (generation != m_generation)
                return finish({});
            m_channel->command(QStringLiteral("Runtime.evaluate"),
                { { QStringLiteral("expression"), kReportedAgent }, { QStringLiteral("awaitPromise"), true },
                    { QStringLiteral("returnByValue"), true } },
                m_session, m_browser.commandLimit, [finish](const QJsonObject &reply, const QString &) {
                    finish(reply.value(QStringLiteral("result"))[QStringLiteral("value")].toObject());
                });
        });
}
