#pragma once

#include "whatsapp/web/WaJsBundle.h"
#include "whatsapp/web/WaJsCheck.h"
#include "whatsapp/web/WaJsFolder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

// The wa-js bundle an engine uses from its start on: the one of the data folder's wa-js subfolder with
// the highest version above the built-in one, if it passes the check in a blank page, else the built-in
// one. What cannot be used is put aside (renamed .recusado) with a line, so it is not tried again; a
// newer bundle that merely was not the highest is left where it is. A bare file's version is known
// only from its check, so it is checked first; of the others only the one chosen is.
class WaJsChoice
{
public:
    // Loads a script (WaJsCheck::pageScript) in a blank page and reports once, never before it returns;
    // deleting the object it returns abandons the check.
    using PageCheck = std::function<std::unique_ptr<QObject>(
        const QString &script, std::function<void(const WaJsCheck::PageResult &)> done)>;

    struct Result
    {
        WaJsBundle bundle;
        QStringList lines; // for the console, in order
        QStringList failures; // what could not be put aside, with the system's reason
    };

    WaJsChoice(const QString &folder, PageCheck pageCheck, std::function<void(const Result &)> done);
    ~WaJsChoice(); // abandons a check under way: done is not called afterwards

    void start(); // done may come before it returns, when nothing needs a page

private:
    void next();
    void check(int index);
    void onChecked(int index, const WaJsCheck::Verdict &verdict);
    void refuse(const WaJsFolder::Candidate &candidate, const QString &reason);
    void finish(const WaJsBundle &bundle);

    QString m_folder;
    PageCheck m_pageCheck;
    std::function<void(const Result &)> m_done;
    QList<WaJsFolder::Candidate> m_candidates; // still in question
    QList<bool> m_checked;
    Result m_result;
    QPointer<QObject> m_check;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
