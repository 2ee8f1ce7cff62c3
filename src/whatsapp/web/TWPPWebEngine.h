#pragma once

#include "whatsapp/web/TWPPPageEngine.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class TWPPWebBridge;
class TWPPWebPage;

// Engine WEB: WhatsApp Web in a QtWebEngine page with the wa-js library injected into it. Lives on
// the main thread (QtWebEngine allows no other) and needs a QGuiApplication or QApplication.
// Requests and the page's answers and events travel over the web channel (TWPPWebBridge); a
// renderer crash fails the calls in flight and loads the page again.
class TWPPWebEngine : public TWPPPageEngine
{
    Q_OBJECT
public:
    explicit TWPPWebEngine(const Options &options, QObject *parent = nullptr);
    ~TWPPWebEngine() override;

    QWebEnginePage *page() const; // null before start() and after stop()

    static QString defaultUserAgent();

    // Chromium switches that keep a page without a view at full pace even while the whole program is
    // in the tray, and the sandbox's switch for a process running as root, added to those already in
    // QTWEBENGINE_CHROMIUM_FLAGS. Call before the application object exists.
    static void prepareProcess();
    static QByteArray chromiumFlags(const QByteArray &existing, bool asRoot);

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
    void reinstallScripts() override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onRenderProcessTerminated(int status, int exitCode);

    TWPPWebPage *m_web = nullptr;
    QWebEnginePage *m_page = nullptr; // m_web's
    TWPPWebBridge *m_bridge = nullptr; // m_web's
};

// The engine the program uses by default: the browser profile in profileFolder (the data folder's
// browser subfolder), newer wa-js bundles in libraryFolder (its wa-js subfolder) and section WhatsApp's
// settings. With a standinAddress (tests of the whole program), a stand-in WhatsApp Web page there, which
// brings its own library, in place of WhatsApp Web. Call on the main thread.
std::unique_ptr<TWPPEngine> CriarMotorWeb(const QString &profileFolder, const QString &libraryFolder,
    const QUrl &standinAddress, const ConfigWhatsApp &config);
