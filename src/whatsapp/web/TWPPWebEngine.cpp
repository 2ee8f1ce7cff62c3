#include "whatsapp/web/TWPPWebEngine.h"

#include "whatsapp/web/ChromiumSandbox.h"

#include "whatsapp/web/TWPPWebBridge.h"
#include "whatsapp/web/TWPPWebLibraryCheck.h"
#include "whatsapp/web/TWPPWebPage.h"
#include "whatsapp/web/WebLog.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <qtwebenginecoreglobal.h>
#include <qtwebenginecoreversion.h>

namespace {

QString loadError(const QWebEngineLoadingInfo &info)
{
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("HTTP %1").arg(info.errorCode());
    if (!info.errorString().isEmpty())
        return info.errorString();
    return QStringLiteral("código %1").arg(info.errorCode());
}

} // namespace

TWPPWebEngine::TWPPWebEngine(const Options &options, QObject *parent)
    : TWPPPageEngine(options, parent)
{ }

TWPPWebEngine::~TWPPWebEngine()
{
    stop();
}

QWebEnginePage *TWPPWebEngine::page() const
{
    return m_page;
}

void TWPPWebEngine::openBrowser()
{
    const QString userAgent = options().userAgent.isEmpty() ? defaultUserAgent() : options().userAgent;
    m_web = new TWPPWebPage(
        options().profileFolder, userAgent, options().injectLibrary ? library().source : QString(), this);
    m_page = m_web->page();
    m_bridge = m_web->bridge();
    connect(m_bridge, &TWPPWebBridge::answered, this, &TWPPWebEngine::pageAnswered);
    connect(m_bridge, &TWPPWebBridge::notified, this, &TWPPWebEngine::pageNotified);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &TWPPWebEngine::onLoadingChanged);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            onRenderProcessTerminated(int(status), exitCode);
        });
    qCDebug(lcWhatsAppWeb) << "loading" << options().address << "with QtWebEngine" << QTWEBENGINECORE_VERSION_STR;
    loadAddress();
}

void TWPPWebEngine::closeBrowser()
{
    if (!m_web)
        return;
    disconnect(m_bridge, nullptr, this, nullptr);
    disconnect(m_page, nullptr, this, nullptr);
    delete m_web;
    m_web = nullptr;
    m_page = nullptr;
    m_bridge = nullptr;
}

void TWPPWebEngine::loadAddress()
{
    m_page->load(options().address);
}

void TWPPWebEngine::reinstallScripts()
{
    m_web->installScripts(options().injectLibrary ? library().source : QString());
    loadAddress();
}

std::unique_ptr<QObject> TWPPWebEngine::checkInBlankPage(
    const QString &script, std::function<void(const WaJsCheck::PageResult &)> done)
{
    return std::make_unique<TWPPWebLibraryCheck>(script, options().libraryCheckLimit, std::move(done));
}

void TWPPWebEngine::requestToPage(int id, const QString &method, const QString &argsJson)
{
    Q_EMIT m_bridge->request(id, method, argsJson);
}

bool TWPPWebEngine::showsAddress() const
{
    return m_web->shows(options().address);
}

void TWPPWebEngine::readMemory(std::function<void(qint64 bytes)> done)
{
    const qint64 pid = m_page->renderProcessPid();
    if (pid > 0)
        done(residentBytes(pid));
}

QString TWPPWebEngine::browserDescription() const
{
    return QStringLiteral("Chromium %1 (QtWebEngine %2)")
        .arg(QLatin1String(qWebEngineChromiumVersion()), QStringLiteral(QTWEBENGINECORE_VERSION_STR));
}

void TWPPWebEngine::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        loadStarted();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (!info.isErrorPage())
            loadSucceeded(info.url());
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        loadFailed(info.url(), loadError(info));
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break; // replaced by another load, which is watched in its turn
    }
}

void TWPPWebEngine::onRenderProcessTerminated(int status, int exitCode)
{
    if (!live())
        return;
    Q_EMIT warning(QStringLiteral("O processo do navegador terminou; recarregando o WhatsApp Web"),
        QStringLiteral("status %1, código %2").arg(status).arg(exitCode));
    if (stopped())
        return;
    pageLost(QStringLiteral("O processo do navegador terminou antes de responder"));
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (live())
                loadAddress();
        },
        Qt::QueuedConnection);
}

std::unique_ptr<TWPPEngine> CriarMotorWeb(const QString &profileFolder, const QString &libraryFolder,
    const QUrl &standinAddress, const ConfigWhatsApp &config)
{
    TWPPWebEngine::Options options;
    options.profileFolder = profileFolder;
    options.libraryFolder = libraryFolder;
    options.memoryLimitMB = config.LimiteMemoriaMB;
    options.markAsRead = config.MarcarComoLida;
    if (standinAddress.isValid() && !standinAddress.isEmpty()) {
        options.address = standinAddress;
        options.injectLibrary = false;
    }
    return std::make_unique<TWPPWebEngine>(options);
}

QString TWPPWebEngine::defaultUserAgent()
{
    return TWPPWebPage::defaultUserAgent();
}

void TWPPWebEngine::prepareProcess()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), sandboxOffAsRoot()));
}

QByteArray TWPPWebEngine::chromiumFlags(const QByteArray &existing, bool asRoot)
{
    QByteArrayList flags = existing.simplified().split(' ');
    flags.removeAll(QByteArray());
    QByteArrayList ours = keepPaceSwitches();
    if (asRoot)
        ours.append(QByteArrayLiteral("--no-sandbox"));
    for (const QByteArray &flag : std::as_const(ours)) {
        if (!flags.contains(flag))
            flags.append(flag);
    }
    return flags.join(' ');
}
