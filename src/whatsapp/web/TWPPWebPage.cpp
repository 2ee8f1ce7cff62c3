#include "whatsapp/web/TWPPWebPage.h"

#include "whatsapp/web/PageScripts.h"
#include "whatsapp/web/TWPPWebBridge.h"
#include "whatsapp/web/WebLog.h"

#include <QDir>
#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

QWebEngineScript makeScript(const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

TWPPWebPage::TWPPWebPage(
    const QString &profileFolder, const QString &userAgent, const QString &library, QObject *parent)
    : QObject(parent)
{
    // A named profile keeps its storage on disk (the default profile is off the record), so the
    // link survives a restart.
    m_profile = new QWebEngineProfile(QStringLiteral("Dravolen"), this);
    if (!profileFolder.isEmpty()) {
        QDir().mkpath(profileFolder);
        m_profile->setPersistentStoragePath(profileFolder);
        m_profile->setCachePath(QDir(profileFolder).filePath(QStringLiteral("cache")));
    }
    m_profile->setHttpUserAgent(userAgent);

    m_page = new QWebEnginePage(m_profile, this);
    // No view ever shows this page and the window lives in the tray: a page Chromium takes for
    // hidden has its timers throttled, and WhatsApp Web's socket and clocks fall behind. Shown once
    // the page has its browser side, which a load creates; asked earlier, it does not hold.
    connect(m_page, &QWebEnginePage::loadStarted, m_page, [page = m_page] {
        if (!page->isVisible())
            page->setVisible(true);
    });
    m_bridge = new TWPPWebBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("dravolen"), m_bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    installScripts(library);
}

TWPPWebPage::~TWPPWebPage()
{
    // The page must be gone before its profile, or the profile's storage is not released.
    delete m_page;
    m_page = nullptr;
    delete m_channel;
    delete m_bridge;
    delete m_profile;
}

bool TWPPWebPage::shows(const QUrl &address) const
{
    const QUrl current = m_page->url();
    return current.scheme() == address.scheme() && current.host().compare(address.host(), Qt::CaseInsensitive) == 0
        && current.port(-1) == address.port(-1);
}

QString TWPPWebPage::defaultUserAgent()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/138.0.0.0 Safari/537.36");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/138.0.0.0 Safari/537.36");
#else
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/138.0.0.0 Safari/537.36");
#endif
}

QString TWPPWebPage::bridgeScript()
{
    // One script, so the channel's client library is always defined before the glue uses it.
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel.open(QIODevice::ReadOnly))
        qCWarning(lcWhatsAppWeb) << "missing resource" << channel.fileName();
    return WPPPageScripts::bridge(
        QStringLiteral(":/dravolen/web/transport-webchannel.js"), QString::fromUtf8(channel.readAll()));
}

void TWPPWebPage::installScripts(const QString &library)
{
    QWebEngineScriptCollection &scripts = m_page->scripts();
    scripts.clear();
    scripts.insert(makeScript(QStringLiteral("dravolen-config"), WPPPageScripts::configuration()));
    if (!library.isEmpty())
        scripts.insert(makeScript(QStringLiteral("dravolen-wajs"), library));
    scripts.insert(makeScript(QStringLiteral("dravolen-bridge"), bridgeScript()));
}
