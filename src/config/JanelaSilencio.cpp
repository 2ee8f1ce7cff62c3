#include "config/JanelaSilencio.h"

#include <QRegularExpression>

namespace {

int minutosDoDia(const QDateTime &momento)
{
    const QTime hora = momento.toLocalTime().time();
    return hora.hour() * 60 + hora.minute();
}

QString hhmm(int minutos)
{
    return QStringLiteral("%1:%2")
        .arg(minutos / 60, 2, 10, QLatin1Char('0'))
        .arg(minutos % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<JanelaSilencio> JanelaSilencio::Interpretar(const QString &texto)
{
    static const QRegularExpression formato(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*-\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = formato.match(texto);
    if (!m.hasMatch())
        return std::nullopt;
    const int h1 = m.captured(1).toInt(), m1 = m.captured(2).toInt();
    const int h2 = m.captured(3).toInt(), m2 = m.captured(4).toInt();
    if (h1 > 23 || h2 > 23 || m1 > 59 || m2 > 59)
        return std::nullopt;
    JanelaSilencio h { h1 * 60 + m1, h2 * 60 + m2 };
    if (h.inicioMinutos == h.fimMinutos)
        return std::nullopt;
    return h;
}

bool JanelaSilencio::Valido(const QString &texto)
{
    return texto.trimmed().isEmpty() || Interpretar(texto).has_value();
}

bool JanelaSilencio::contem(const QDateTime &momento) const
{
    const int m = minutosDoDia(momento);
    if (inicioMinutos < fimMinutos)
        return m >= inicioMinutos && m < fimMinutos;
    return m >= inicioMinutos || m < fimMinutos;
}

QDateTime JanelaSilencio::fimApos(const QDateTime &momento) const
{
    const QDateTime local = momento.toLocalTime();
    QDate dia = local.date();
    // Before the end today, or in the evening part of a window that crosses midnight.
    if (minutosDoDia(local) >= fimMinutos)
        dia = dia.addDays(1);
    return QDateTime(dia, QTime(fimMinutos / 60, fimMinutos % 60));
}

QString JanelaSilencio::texto() const
{
    return hhmm(inicioMinutos) + QLatin1Char('-') + hhmm(fimMinutos);
}
