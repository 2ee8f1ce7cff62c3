#pragma once

#include "config/FilePicker.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// A file picker answered by the test: every request is recorded, and each showing takes the next
// queued answer (a path, or a cancel). A showing with no queued answer counts as a cancel and warns.
class ScriptedFilePicker : public FilePicker
{
public:
    void setNextPath(const QString &path) { m_answers.append({ true, path }); }
    void setNextCancel() { m_answers.append({ false, QString() }); }

    bool openFile(const FilePickerRequest &request, QString &chosenPath) override
    {
        m_requests.append(request);
        if (m_answers.isEmpty()) {
            qWarning("ScriptedFilePicker: unexpected file picker: %s", qPrintable(request.filter));
            return false;
        }
        const Answer answer = m_answers.takeFirst();
        if (answer.confirmed)
            chosenPath = answer.path;
        return answer.confirmed;
    }

    const QList<FilePickerRequest> &requests() const { return m_requests; }
    int pendingAnswers() const { return int(m_answers.size()); }

private:
    struct Answer
    {
        bool confirmed;
        QString path;
    };
    QList<FilePickerRequest> m_requests;
    QList<Answer> m_answers;
};
