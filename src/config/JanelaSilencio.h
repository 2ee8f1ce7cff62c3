#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The quiet window of setting HorarioSilencio: "HH:MM-HH:MM" in local time, start included and end
// excluded, crossing midnight when the start is later than the end ("22:00-07:00").
struct JanelaSilencio
{
    int inicioMinutos = 0; // minutes since midnight
    int fimMinutos = 0;

    // The window a text names; none for an empty text (only blanks) or one that is not a window. Equal
    // ends name no window: neither "never" nor "all day" is what someone typing them means.
    static std::optional<JanelaSilencio> Interpretar(const QString &texto);
    // Empty (no window) or a window.
    static bool Valido(const QString &texto);

    bool contem(const QDateTime &momento) const;
    // The end of the window that contains `momento`.
    QDateTime fimApos(const QDateTime &momento) const;
    QString texto() const; // "22:00-07:00"
};
