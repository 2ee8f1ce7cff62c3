#pragma once

#include "config/LogFunction.h"

#include <QString>

#include <utility>

// Counts kept in the local cache file stay good in memory when the file refuses a write (locked,
// disk full): one console line for a run of such failures, not one per write, and a write that
// succeeds ends the run. Used by one thread at a time, as its owner is.
class FalhaCacheRelatada
{
public:
    // `oQue`: what could not be written ("os envios no cache local (limites de envio)").
    // `consequencia`: what that means for the run, as the line's last sentence.
    explicit FalhaCacheRelatada(
        QString oQue, QString consequencia = QStringLiteral("As contagens valem até o programa ser fechado."))
        : m_oQue(std::move(oQue))
        , m_consequencia(std::move(consequencia))
    { }

    void relatar(bool ok, const QString &erro, const LogConsoleFn &log)
    {
        if (ok) {
            m_relatada = false;
            return;
        }
        if (m_relatada || !log)
            return;
        m_relatada = true;
        log(QStringLiteral("Não foi possível registrar ") + m_oQue + QStringLiteral(": ") + erro + QStringLiteral(". ")
                + m_consequencia,
            true);
    }

private:
    QString m_oQue;
    QString m_consequencia;
    bool m_relatada = false;
};
