#pragma once

#include "whatsapp/TWPPEngine.h"

#include <QList>
#include <QObject>
#include <QStringList>

// Writes down every fact an engine reports, in order, as short texts ("connected", "qr:qr-2",
// "result:TextEx:42:1:<message id>", "error:42:<text>", "lookup:<message id>", ...), and keeps the
// structured results.
class EngineRecorder : public QObject
{
    Q_OBJECT
public:
    explicit EngineRecorder(TWPPEngine *engine, QObject *parent = nullptr);

    QStringList events;
    QList<TResponsesendTextMessage> results;
    QList<TErrorResponseClass> errors;
    QList<TPnLidEntryResponseClass> entries;
    QList<TWPPEstadoMensagem> lookUps; // also as "lookup:<message id>"
    QStringList notices; // kept apart: one comes with every ready page

    int count(const QString &event) const { return int(events.count(event)); }
    int countPrefix(const QString &prefix) const;
    void clear();
};
