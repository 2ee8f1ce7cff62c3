#include "whatsapp/navegador/TWPPNavegadorEngine.h"

#include "whatsapp/navegador/DevToolsChannel.h"
#include "whatsapp/navegador/TWPPNavegadorLibraryCheck.h"
#include "whatsapp/web/ChromiumSandbox.h"
#include "whatsapp/web/PageScripts.h"
#include "whatsapp/web/WebLog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

using namespace std::chrono_literals;

namespace {

// The page's way to the program, and the program's way into the page (transport-devtools.js).
const QString kBinding = QStringLiteral("dravolenMessage");
const QString kRequest = QStringLiteral("dravolenRequest");

QString jsonText(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

TWPPNavegadorEngine::TWPPNavegadorEngine(const Options &options, const Browser &browser, QObject *parent)
    : TWPPPageEngine(options, parent)
    , m_browser(browser)
{
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &TWPPNavegadorEngine::launch);
}

TWPPNavegadorEngine::~TWPPNavegadorEngine()
{
    stop();
}

QString TWPPNavegadorEngine::findBrowser(const QString &configured)
{
    const QString given = configured.trimmed();
    if (!given.isEmpty()) {
        // A path is taken as it is; a plain name is looked for on the PATH.
        if (given.contains(u'/') || given.contains(u'\\')) {
            const QFileInfo file(given);
            return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
        }
        return QStandardPaths::findExecutable(given);
    }
#ifdef Q_OS_WIN
    // Edge comes with every Windows 10 and 11; Chrome where someone installed it.
    QStringList places;
    for (const char *variable : { "ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA" }) {
        const QString base = qEnvironmentVariable(variable);
        if (!base.isEmpty())
            places << base + QStringLiteral("/Microsoft/Edge/Application/msedge.exe");
    }
    for (const char *variable : { "ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA" }) {
        const QString base = qEnvironmentVariable(variable);
        if (!base.isEmpty())
            places << base + QStringLiteral("/Google/Chrome/Application/chrome.exe");
    }
    for (const QString &place : std::as_const(places)) {
        if (QFileInfo(place).isFile())
            return QDir::toNativeSeparators(place);
    }
    return {};
#else
    for (const QString &name : { QStringLiteral("chromium"), QStringLiteral("google-chrome") }) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
#endif
}

QStringList TWPPNavegadorEngine::arguments(const QString &profileFolder, bool visible)
{
    QStringList args { QStringLiteral("--user-data-dir=") + QDir::toNativeSeparators(profileFolder),
        QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
        // Nothing but WhatsApp Web: no sync, updates or other background traffic of the browser's own.
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-component-update"), QStringLiteral("--disable-extensions") };
    for (const QByteArray &flag : keepPaceSwitches())
        args << QString::fromLatin1(flag);
    // Its error pages would load the address again on timers of their own; the retries are ours.
    args << QStringLiteral("--disable-auto-reload");
    if (!visible)
        args << QStringLiteral("--headless");
    if (sandboxOffAsRoot())
        args << QStringLiteral("--no-sandbox");
    args << QStringLiteral("--no-startup-window"); // the page is ours to make
    return args;
}

void TWPPNavegadorEngine::openBrowser()
{
    if (m_browser.executable.isEmpty()) {
        Q_EMIT warning(QStringLiteral("Navegador não encontrado para o WhatsApp Web"),
            QStringLiteral("instale o Chromium, o Google Chrome ou o Microsoft Edge, ou indique o executável em "
                           "Navegador na seção WhatsApp"));
        if (!stopped())
            Q_EMIT statusHint(TStatusType::Server_TimeOut);
        if (!stopped())
            Q_EMIT linkNotice(QStringLiteral("Navegador não encontrado.\nInstale o Chromium, o Google Chrome ou o "
                                             "Microsoft Edge."));
        return;
    }
    launch();
}

void TWPPNavegadorEngine::launch()
{
    closeChannel();
    const int generation = ++m_generation;
    QDir().mkpath(options().profileFolder);
    m_channel = std::make_unique<DevToolsChannel>();
    connect(m_channel.get(), &DevToolsChannel::received, this, &TWPPNavegadorEngine::onReceived);
    connect(m_channel.get(), &DevToolsChannel::ended, this, &TWPPNavegadorEngine::onEnded);
    QString error;
    if (!m_channel->start(m_browser.executable, arguments(options().profileFolder, m_browser.visible), &error)) {
        onEnded(error);
        return;
    }
    qCDebug(lcWhatsAppWeb) << "started" << m_browser.executable << "pid" << m_channel->pid();
    m_channel->command(QStringLiteral("Browser.getVersion"), {}, {}, m_browser.commandLimit,
        [this, generation](const QJsonObject &result, const QString &) {
            if (generation == m_generation)
                m_product = result.value(QStringLiteral("product")).toString();
        });
    // A page of our own: the window a visible browser opens at its start may come after our look
    // at its pages, and a page made beside it would show in a second window behind the first.
    m_channel->command(QStringLiteral("Target.createTarget"),
        { { QStringLiteral("url"), QStringLiteral("about:blank") } }, {}, m_browser.commandLimit,
        [this, generation](const QJsonObject &created, const QString &error) {
            if (generation != m_generation)
                return;
            if (!error.isEmpty()) {
                onEnded(error);
                return;
            }
            attach(created.value(QStringLiteral("targetId")).toString());
        });
}

void TWPPNavegadorEngine::attach(const QString &targetId)
{
    const int generation = m_generation;
    m_targetId = targetId;
    m_channel->command(QStringLiteral("Target.attachToTarget"),
        { { QStringLiteral("targetId"), targetId }, { QStringLiteral("flatten"), true } }, {}, m_browser.commandLimit,
        [this, generation](const QJsonObject &result, const QString &error) {
            if (generation != m_generation)
                return;
            m_session = result.value(QStringLiteral("sessionId")).toString();
            if (!error.isEmpty() || m_session.isEmpty()) {
                onEnded(error);
                return;
            }
            // WhatsApp Web must see a current desktop browser, not a headless one, from its first load.
            presentAsDesktopBrowser([this] { prepareSession(); });
        });
}

void TWPPNavegadorEngine::prepareSession()
{
    const int generation = m_generation;
    const auto send = [this](const QString &method, const QJsonObject &params = {}) {
        m_channel->command(method, params, m_session, m_browser.commandLimit);
    };
    send(QStringLiteral("Page.enable"));
    send(QStringLiteral("Runtime.enable"));
    // Only to see how the main frame's documents load (failures and HTTP statuses, whoever started
    // the load): no response bodies kept for the protocol.
    send(QStringLiteral("Network.enable"),
        { { QStringLiteral("maxTotalBufferSize"), 0 }, { QStringLiteral("maxResourceBufferSize"), 0 },
            { QStringLiteral("maxPostDataSize"), 0 } });
    send(QStringLiteral("Runtime.addBinding"), { { QStringLiteral("name"), kBinding } });
    m_channel->command(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
        { { QStringLiteral("source"), pageScript() } }, m_session, m_browser.commandLimit,
        [this, generation](const QJsonObject &, const QString &error) {
            if (generation != m_generation)
                return;
            if (!error.isEmpty()) {
                onEnded(error);
                return;
            }
            loadAddress();
        });
}

QString TWPPNavegadorEngine::pageScript() const
{
    // Only the top document: the frames inside WhatsApp Web are not ours to drive.
    const QString names
        = QStringLiteral("var bindingName = %1, requestName = %2;").arg(jsonText(kBinding), jsonText(kRequest));
    return QStringLiteral("if (window === window.top) {\n") % WPPPageScripts::configuration() % QStringLiteral("\n")
        % (options().injectLibrary ? library().source : QString()) % QStringLiteral("\n")
        % WPPPageScripts::bridge(QStringLiteral(":/dravolen/navegador/transport-devtools.js"), names)
        % QStringLiteral("\n}\n");
}

void TWPPNavegadorEngine::loadAddress()
{
    if (!m_channel || m_session.isEmpty())
        return; // the browser is (re)starting and loads the address once it is attached
    const int generation = m_generation;
    const QUrl address = options().address;
    m_channel->command(QStringLiteral("Page.navigate"), { { QStringLiteral("url"), address.toString() } }, m_session,
        options().pageReadyLimit, [this, generation, address](const QJsonObject &result, const QString &error) {
            if (generation != m_generation)
                return;
            // Usually told already by the network events, which also see the loads the page starts.
            const QString failed = result.value(QStringLiteral("errorText")).toString();
            if (!failed.isEmpty())
                documentFailed(result.value(QStringLiteral("loaderId")).toString(), address, failed);
            else if (!error.isEmpty() && m_channel && m_channel->running())
                loadFailed(address, error);
        });
}

void TWPPNavegadorEngine::documentFailed(const QString &loaderId, const QUrl &url, const QString &reason)
{
    if (!loaderId.isEmpty() && loaderId == m_failedDocument)
        return; // the same load, told twice
    m_failedDocument = loaderId;
    m_document.clear();
    loadFailed(url, reason);
}

void TWPPNavegadorEngine::requestToPage(int id, const QString &method, const QString &argsJson)
{
    if (!m_channel || m_session.isEmpty())
        return;
    const int generation = m_generation;
    const QString expression = QStringLiteral("window[%1](%2, %3, %4)")
                                   .arg(jsonText(kRequest), QString::number(id), jsonText(method), jsonText(argsJson));
    m_channel->command(QStringLiteral("Runtime.evaluate"),
        { { QStringLiteral("expression"), expression }, { QStringLiteral("awaitPromise"), true },
            { QStringLiteral("returnByValue"), true } },
        m_session, options().followUpTimeout + options().readyTimeout,
        [this, generation, id](const QJsonObject &result, const QString &error) {
            if (generation != m_generation || !error.isEmpty())
                return; // a lost page or browser fails its calls by itself
            const QJsonObject exception = result.value(QStringLiteral("exceptionDetails")).toObject();
            if (!exception.isEmpty()) {
                const QString text
                    = exception.value(QStringLiteral("exception"))[QStringLiteral("description")].toString(
                        exception.value(QStringLiteral("text")).toString());
                pageAnswered(id, false,
                    QString::fromUtf8(QJsonDocument(
                        QJsonObject { { QStringLiteral("code"), QString() }, { QStringLiteral("message"), text } })
                                          .toJson(QJsonDocument::Compact)));
                return;
            }
            const QJsonArray answer = result.value(QStringLiteral("result"))[QStringLiteral("value")].toArray();
            pageAnswered(id, answer.at(0).toBool(), answer.at(1).toString());
        });
}

bool TWPPNavegadorEngine::showsAddress() const
{
    return sameOrigin(m_shown, options().address);
}

void TWPPNavegadorEngine::onReceived(const QString &method, const QJsonObject &params, const QString &sessionId)
{
    if (sessionId != m_session || m_session.isEmpty())
        return;
    if (method == QLatin1String("Runtime.bindingCalled")) {
        // Only our glue in the main frame's own world speaks: a frame's script cannot pose as it.
        if (params.value(QStringLiteral("name")).toString() != kBinding
            || !m_mainContexts.contains(params.value(QStringLiteral("executionContextId")).toInt()))
            return;
        const QJsonObject message
            = QJsonDocument::fromJson(params.value(QStringLiteral("payload")).toString().toUtf8()).object();
        const QString name = message.value(QStringLiteral("name")).toString();
        if (name == QLatin1String("ready"))
            m_ends = 0;
        pageNotified(name, message.value(QStringLiteral("payload")).toString());
    } else if (method == QLatin1String("Runtime.executionContextCreated")) {
        const QJsonObject context = params.value(QStringLiteral("context")).toObject();
        const QJsonObject aux = context.value(QStringLiteral("auxData")).toObject();
        if (aux.value(QStringLiteral("frameId")).toString() == m_targetId
            && aux.value(QStringLiteral("isDefault")).toBool())
            m_mainContexts.insert(
                context.value(QStringLiteral("id")).toInt(), context.value(QStringLiteral("origin")).toString());
    } else if (method == QLatin1String("Runtime.executionContextDestroyed")) {
        m_mainContexts.remove(params.value(QStringLiteral("executionContextId")).toInt());
    } else if (method == QLatin1String("Runtime.executionContextsCleared")) {
        m_mainContexts.clear();
    } else if (method == QLatin1String("Page.frameStartedNavigating")) {
        if (params.value(QStringLiteral("frameId")).toString() == m_targetId)
            loadStarted();
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        // The main frame's document on its way (again after each redirect, with the same identifier).
        if (params.value(QStringLiteral("type")).toString() == QLatin1String("Document")
            && params.value(QStringLiteral("frameId")).toString() == m_targetId) {
            m_document = params.value(QStringLiteral("requestId")).toString();
            m_documentUrl = QUrl(params.value(QStringLiteral("request"))[QStringLiteral("url")].toString());
        }
    } else if (method == QLatin1String("Network.responseReceived")) {
        const int status = params.value(QStringLiteral("response"))[QStringLiteral("status")].toInt();
        if (!m_document.isEmpty() && params.value(QStringLiteral("requestId")).toString() == m_document
            && status >= 400)
            documentFailed(m_document, m_documentUrl, QStringLiteral("HTTP %1").arg(status));
    } else if (method == QLatin1String("Network.loadingFailed")) {
        // A load given up for another (canceled) is no failure: the other one is watched.
        if (!m_document.isEmpty() && params.value(QStringLiteral("requestId")).toString() == m_document
            && !params.value(QStringLiteral("canceled")).toBool())
            documentFailed(m_document, m_documentUrl, params.value(QStringLiteral("errorText")).toString());
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
        if (frame.value(QStringLiteral("id")).toString() != m_targetId || frame.contains(QStringLiteral("parentId")))
            return;
        m_shown = QUrl(frame.value(QStringLiteral("url")).toString());
        const QString loaderId = frame.value(QStringLiteral("loaderId")).toString();
        if (frame.contains(QStringLiteral("unreachableUrl")))
            documentFailed(loaderId, QUrl(frame.value(QStringLiteral("unreachableUrl")).toString()),
                QStringLiteral("página de erro do navegador")); // told before, as a rule, with its reason
        else if (loaderId.isEmpty() || loaderId != m_failedDocument)
            loadSucceeded(m_shown); // an HTTP error's page is shown too, and is no success
    } else if (method == QLatin1String("Inspector.targetCrashed")) {
        onEnded(QStringLiteral("a página do navegador terminou de forma anormal"));
    }
}

void TWPPNavegadorEngine::onEnded(const QString &reason)
{
    if (!live())
        return;
    closeChannel();
    const auto pause = grown(m_browser.restartFirst, m_ends++, m_browser.restartMax);
    m_restartTimer.start(pause);
    Q_EMIT warning(
        QStringLiteral("O navegador terminou; reiniciando o WhatsApp Web em %1 s").arg(seconds(pause)), reason);
    if (!stopped())
        pageLost(QStringLiteral("O navegador terminou antes de responder"));
}

void TWPPNavegadorEngine::closeChannel()
{
    ++m_generation;
    m_session.clear();
    m_targetId.clear();
    m_shown = QUrl();
    m_document.clear();
    m_failedDocument.clear();
    m_mainContexts.clear();
    if (!m_channel)
        return;
    disconnect(m_channel.get(), nullptr, this, nullptr);
    m_channel->close(m_browser.closeWait);
    // Possibly called from within one of the channel's own signals.
    m_channel.release()->deleteLater();
}

void TWPPNavegadorEngine::closeBrowser()
{
    m_restartTimer.stop();
    closeChannel();
}

void TWPPNavegadorEngine::readMemory(std::function<void(qint64 bytes)> done)
{
    if (!m_channel)
        return;
    const int generation = m_generation;
    // The page's renderer: the protocol tells the browser's processes, not which one shows which page.
    m_channel->command(QStringLiteral("SystemInfo.getProcessInfo"), {}, {}, m_browser.commandLimit,
        [this, generation, done](const QJsonObject &result, const QString &error) {
            if (generation != m_generation || !error.isEmpty())
                return;
            // WhatsApp Web's is by far the largest of them.
            qint64 largest = 0;
            const QJsonArray processes = result.value(QStringLiteral("processInfo")).toArray();
            for (const QJsonValue &process : processes) {
                if (process[QStringLiteral("type")].toString() == QLatin1String("renderer"))
                    largest = std::max(largest, residentBytes(process[QStringLiteral("id")].toInteger()));
            }
            if (largest > 0)
                done(largest);
        });
}

void TWPPNavegadorEngine::reloadForMemory()
{
    // A fresh browser gives its memory back to the system, which a reload does not.
    pageLost(QStringLiteral("O navegador foi reiniciado antes de responder"));
    if (stopped())
        return;
    closeChannel();
    launch();
}

void TWPPNavegadorEngine::reinstallScripts()
{
    // A fresh browser takes the page's scripts from pageScript() as it attaches.
    reloadForMemory();
}

std::unique_ptr<QObject> TWPPNavegadorEngine::checkInBlankPage(
    const QString &script, std::function<void(const WaJsCheck::PageResult &)> done)
{
    return std::make_unique<TWPPNavegadorLibraryCheck>(
        m_browser.executable, script, options().libraryCheckLimit, std::move(done));
}

QString TWPPNavegadorEngine::browserDescription() const
{
    const QString product
        = m_product.isEmpty() ? QStringLiteral("desconhecido") : QString(m_product).replace(u'/', u' ');
    return product + QStringLiteral(" (") + m_browser.executable + QStringLiteral(")");
}

std::unique_ptr<TWPPEngine> CriarMotorNavegador(
    const QString &profileFolder, const QString &libraryFolder, const ConfigWhatsApp &config)
{
    TWPPNavegadorEngine::Options options;
    options.profileFolder = profileFolder;
    options.libraryFolder = libraryFolder;
    options.memoryLimitMB = config.LimiteMemoriaMB;
    options.markAsRead = config.MarcarComoLida;
    TWPPNavegadorEngine::Browser browser;
    browser.executable = TWPPNavegadorEngine::findBrowser(config.Navegador);
    browser.visible = config.NavegadorVisivel;
    return std::make_unique<TWPPNavegadorEngine>(options, browser);
}
