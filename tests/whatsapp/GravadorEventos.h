#pragma once

#include "whatsapp/TWPPConnect.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>

// Records every event of a component, in order, as "Event|Status|Authenticated" with the state read
// inside the handler (plus the event's texts), and keeps copies of the result objects. Handlers run
// on whatever thread raises the event; reads take the same lock.
class GravadorEventos
{
public:
    explicit GravadorEventos(TWPPConnect &wpp);

    QStringList eventos() const;
    QStringList eventosDe(const QString &nome) const; // only those whose name is nome
    QList<TResponsesendTextMessage> resultados() const; // text and file results, in order
    QList<TErrorResponseClass> erros() const;
    QList<TPnLidEntryResponseClass> entradas() const;
    QList<QPair<QString, QString>> avisos() const; // OnErroAndWarning
    QList<TResultQRCodeClass> qrCodes() const;
    QList<QThread *> threads() const; // thread of each event
    void limpar();

private:
    void registrar(const QString &evento);

    TWPPConnect &m_wpp;
    mutable QMutex m_mutex;
    QStringList m_eventos;
    QList<QThread *> m_threads;
    QList<TResponsesendTextMessage> m_resultados;
    QList<TErrorResponseClass> m_erros;
    QList<TPnLidEntryResponseClass> m_entradas;
    QList<QPair<QString, QString>> m_avisos;
    QList<TResultQRCodeClass> m_qrCodes;
};

QString nomeStatus(TStatusType status);
