#pragma once

#include "config/LogFunction.h"

#include <QList>
#include <QString>
#include <memory>

class ConfirmacaoEnvio;
class StatusRegistro;
struct FonteConfigurada;

// Claims this run sent whose outcome never came back (given up at the time limit, the connection lost
// after sending): the row may be at 2 with nothing handed over, or the statement may still reach the
// server. The cycle keeps them across passes, and each pass settles them before it lists rows, on the
// source each claim was made on: a row at 2 goes back to 0 (conditionally on 2) with one line, unless a
// hand-over of that record is in flight (journaled: its time-out asks WhatsApp about it). A row not at
// 2 is looked at again for two of its source's time limits, as the statement may arrive late; a claim
// of the record by a pass ends that sooner, since a late claim (conditional on 0) can no longer take
// the row while it is at 2 or 1. One pass at a time uses it.
class ReivindicacoesIncertas
{
public:
    void Registrar(const std::shared_ptr<const FonteConfigurada> &fonte, qint64 id);
    // A pass claimed the record on `fonte`.
    void Reivindicado(const FonteConfigurada &fonte, qint64 id);
    // Each entry once; `agoraMs` on a monotonic clock. False when the data source did not answer
    // (logged): the rest wait for the next pass.
    bool Liquidar(
        const StatusRegistro &status, const ConfirmacaoEnvio &confirmacao, qint64 agoraMs, const LogConsoleFn &log);
    bool vazia() const { return m_entradas.isEmpty(); }

private:
    struct Entrada
    {
        std::shared_ptr<const FonteConfigurada> fonte;
        QString tabela; // the source and table, as the counts of failures name them
        qint64 id = 0;
        qint64 inalteradaDesde = -1; // first found not at 2; -1: not yet
    };
    static QString tabelaDe(const FonteConfigurada &fonte);
    QList<Entrada> m_entradas;
};
