#pragma once

#include "whatsapp/web/TWPPPageEngine.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class DevToolsChannel;

// Engine NAVEGADOR: WhatsApp Web in the machine's own Chromium, Chrome or Edge, started as our child
// with a profile of its own and driven through the DevTools protocol over a pipe (DevToolsChannel).
// wa-js and our glue are injected into every new document before the page's own scripts; the page
// speaks through a binding, calls are evaluations whose promises are awaited. The same contract and
// life as engine WEB (TWPPPageEngine); a browser that ends or vanishes fails the calls in flight and
// is started again after a pause that grows up to restartMax. Lives on the main thread, which also
// starts the browser (its parent-death signal follows the starting thread).
class TWPPNavegadorEngine : public TWPPPageEngine
{
    Q_OBJECT
public:
    struct Browser
    {
        QString executable; // empty: none found
        bool visible = false; // a window, for diagnosis; headless otherwise
        std::chrono::milliseconds restartFirst { std::chrono::seconds(2) }; // doubled at each end
        std::chrono::milliseconds restartMax { std::chrono::minutes(5) };
        std::chrono::milliseconds commandLimit { std::chrono::seconds(30) };
        std::chrono::milliseconds closeWait { std::chrono::seconds(5) }; // to write the profile out
    };

    TWPPNavegadorEngine(const Options &options, const Browser &browser, QObject *parent = nullptr);
    ~TWPPNavegadorEngine() override;

    DevToolsChannel *channel() const { return m_channel.get(); } // null while no browser runs
    QString sessionId() const { return m_session; } // the page's, empty until attached

    // The browser to start: configured (Navegador in section WhatsApp) when not empty, else the first
    // found of the system's usual ones. Empty when there is none.
    static QString findBrowser(const QString &configured);
    static QStringList arguments(const QString &profileFolder, bool visible);
    // The user agent's metadata for Emulation.setUserAgentOverride from what the browser's own page
    // reports (navigator.userAgentData.getHighEntropyValues), without the brands of a headless browser.
    // Empty when the report holds no brand to keep.
    static QJsonObject userAgentMetadata(const QJsonObject &reported);

    QString browserDescription() const override;
    std::unique_ptr<QObject> checkInBlankPage(
        const QString &script, std::function<void(const WaJsCheck::PageResult &)> done) override;

protected:
    void openBrowser() override;
    void closeBrowser() override;
    void loadAddress() override;
    void requestToPage(int id, const QString &method, const QString &argsJson) override;
    bool showsAddress() const override;
    void readMemory(std::function<void(qint64 bytes)> done) override;
    void reloadForMemory() override;
    void reinstallScripts() override;

private:
    void launch();
    void attach(const QString &targetId);
    void prepareSession();
    void presentAsDesktopBrowser(std::function<void()> then); // then: the session may be prepared
    void readOwnAgent(std::function<void(const QJsonObject &reported)> done); // the page's userAgentData
    void onReceived(const QString &method, const QJsonObject &params, const QString &sessionId);
    void onEnded(const QString &reason);
    void documentFailed(const QString &loaderId, const QUrl &url, const QString &reason);
    void closeChannel();
    QString pageScript() const;

    Browser m_browser;
    std::unique_ptr<DevToolsChannel> m_channel;
    QString m_product; // "Chrome/138.0.7204.49"
    QString m_targetId; // the page's, which is also its main frame's id
    QString m_session;
    QUrl m_shown; // the main frame's document
    QString m_document; // the request of the main frame's document on its way, until it fails
    QUrl m_documentUrl; // its address
    QString m_failedDocument; // the last load reported failed (a navigation's request and loader ids are one)
    QHash<int, QString> m_mainContexts; // default execution contexts of the main frame, by id
    QTimer m_restartTimer;
    int m_ends = 0; // in a row, without a ready page
    // Replies of an earlier browser are ignored. stop() closes the channel, which moves this on and
    // clears the session, so a reply or event of the current one reaches a running engine.
    int m_generation = 0;
};

// Engine NAVEGADOR with the profile in profileFolder (the data folder's navegador subfolder), newer wa-js
// bundles in libraryFolder (its wa-js subfolder) and the settings of section WhatsApp. Call on the main
// thread.
std::unique_ptr<TWPPEngine> CriarMotorNavegador(
    const QString &profileFolder, const QString &libraryFolder, const ConfigWhatsApp &config);
