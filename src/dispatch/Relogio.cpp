#include "dispatch/Relogio.h"

#include <chrono>

qint64 Relogio::msDesdeEpoca() const
{
    return desdeEpoca ? desdeEpoca() : QDateTime::currentMSecsSinceEpoch();
}

qint64 Relogio::msMonotonico() const
{
    if (monotonico)
        return monotonico();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QDateTime Relogio::agora() const
{
    return QDateTime::fromMSecsSinceEpoch(msDesdeEpoca());
}
