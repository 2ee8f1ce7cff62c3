#pragma once

#include "whatsapp/web/WaJsCheck.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class DevToolsChannel;

// Engine NAVEGADOR's blank page for a wa-js bundle's check (TWPPPageEngine::checkInBlankPage): the
// engine's browser started apart, headless on a throw-away profile, with one page on about:blank that
// runs the check's script; the browser ends with this object. Reports once, after the constructor has
// returned, and never after the destructor.
class TWPPNavegadorLibraryCheck : public QObject
{
    Q_OBJECT
public:
    TWPPNavegadorLibraryCheck(const QString &executable, const QString &script, std::chrono::milliseconds limit,
        std::function<void(const WaJsCheck::PageResult &)> done, QObject *parent = nullptr);
    ~TWPPNavegadorLibraryCheck() override;

private:
    void start(const QString &executable);
    void evaluate();
    void finish(WaJsCheck::PageResult::Outcome outcome, const QString &text);

    QString m_script;
    std::chrono::milliseconds m_limit;
    std::function<void(const WaJsCheck::PageResult &)> m_done;
    QTemporaryDir m_profile;
    std::unique_ptr<DevToolsChannel> m_channel;
    QString m_session;
    bool m_evaluating = false;
    QTimer m_deadline;
};
