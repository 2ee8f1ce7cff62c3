#pragma once

#include "whatsapp/web/WaJsCheck.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;

// Engine WEB's blank page for a wa-js bundle's check (TWPPPageEngine::checkInBlankPage): a page of an
// off-the-record profile of its own on about:blank, which runs the check's script and is gone with
// this object. Reports once, after the constructor has returned, and never after the destructor.
class TWPPWebLibraryCheck : public QObject
{
    Q_OBJECT
public:
    TWPPWebLibraryCheck(const QString &script, std::chrono::milliseconds limit,
        std::function<void(const WaJsCheck::PageResult &)> done, QObject *parent = nullptr);
    ~TWPPWebLibraryCheck() override;

private:
    void finish(WaJsCheck::PageResult::Outcome outcome, const QString &text);

    QString m_script;
    std::function<void(const WaJsCheck::PageResult &)> m_done;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    std::chrono::milliseconds m_bundleLimit;
    QTimer m_limit;
    bool m_ran = false;
};
