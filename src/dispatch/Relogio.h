#pragma once

#include <QDateTime>
#include <functional>

// The clock of the dispatch code, injected so that tests control time. Wall time for what is compared
// with dates (the anti-ban gap, drop files' modification times, the cleanup's cut-off); monotonic time
// for deadlines, which a change of the machine's clock must not move. A function left empty reads the
// system's clock, so `Relogio{}` is the real one and a test sets only the side it controls.
struct Relogio
{
    std::function<qint64()> desdeEpoca {}; // wall time, ms since the epoch
    std::function<qint64()> monotonico {}; // ms from any origin; only differences mean anything

    qint64 msDesdeEpoca() const;
    qint64 msMonotonico() const;
    QDateTime agora() const; // the wall time, local
};
