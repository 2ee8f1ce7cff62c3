/*
 * Turns two callback-based ways of running a script into one blocking call. A TWPPWebEngine passes
 * its page to the second overload, while a TWPPNavegadorEngine gets a DevTools Runtime.evaluate
 * command. Waiting goes through qWaitFor, which keeps processing events so that the answer can
 * arrive; other pending events are handled meanwhile too.
 */
#include "whatsapp/web/EnginePage.h"

#include "whatsapp/navegador/DevToolsChannel.h"
#include "whatsapp/navegador/TWPPNavegadorEngine.h"
#include "whatsapp/web/TWPPWebEngine.h"

#include <QJsonObject>
#include <QTest>
#include <QWebEnginePage>

QVariant evaluateInPage(TWPPPageEngine *engine, const QString &script)
{
    if (auto *web = qobject_cast<TWPPWebEngine *>(engine))
        return evaluateInPage(web->page(), script);
    auto *navegador = qobject_cast<TWPPNavegadorEngine *>(engine);
    // The command needs both a channel and a session id, so wait until both exist.
    if (!navegador
        || !QTest::qWaitFor([&] { return navegador->channel() && !navegador->sessionId().isEmpty(); }, 60000))
        return {};
    bool done = false;
    QVariant result;
    // returnByValue puts the value itself in the reply, under result.value, instead of a handle to
    // an object in the page.
    navegador->channel()->command(QStringLiteral("Runtime.evaluate"),
        { { QStringLiteral("expression"), script }, { QStringLiteral("returnByValue"), true } }, navegador->sessionId(),
        std::chrono::seconds(60), [&](const QJsonObject &reply, const QString &) {
            result = reply.value(QStringLiteral("result"))[QStringLiteral("value")].toVariant();
            done = true;
        });
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        qWarning() << "no answer from the page for" << script;
    return result;
}

QVariant evaluateInPage(QWebEnginePage *page, const QString &script)
{
    if (!page)
        return {};
    bool done = false;
    QVariant result;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        qWarning() << "no answer from the page for" << script;
    return result;
}
