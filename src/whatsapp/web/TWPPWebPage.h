#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class TWPPWebBridge;

// The browser side of engine WEB: a named, persistent profile, its one page with the analytics-off
// configuration, the wa-js library and our glue injected into every document, and the web channel
// that carries the bridge object. The page is destroyed before its profile. library: the wa-js
// bundle's script; empty: none (the page brings its own).
class TWPPWebPage : public QObject
{
    Q_OBJECT
public:
    TWPPWebPage(
        const QString &profileFolder, const QString &userAgent, const QString &library, QObject *parent = nullptr);
    ~TWPPWebPage() override;

    QWebEnginePage *page() const { return m_page; }
    TWPPWebBridge *bridge() const { return m_bridge; }

    // Whether the document now shown is from the same origin as address: the bridge only takes
    // messages from the page we were told to open.
    bool shows(const QUrl &address) const;

    static QString defaultUserAgent(); // a current desktop Chrome
    static QString bridgeScript(); // our page glue over the web channel

    // The scripts every new document gets, replacing those it had; from the next load on.
    void installScripts(const QString &library);

private:
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    TWPPWebBridge *m_bridge = nullptr;
};
