#include "config/IdRegistro.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

std::optional<qint64> IdRegistroDeValor(const QVariant &valor)
{
    if (valor.isNull())
        return qint64(0);
    switch (valor.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return valor.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong n = valor.toULongLong();
        if (n > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(n);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = valor.toDouble();
        // 2^63 itself is out of range; every double below it converts exactly.
        constexpr double limite = 9223372036854775808.0;
        if (!std::isfinite(d) || d != std::trunc(d) || d < -limite || d >= limite)
            return std::nullopt;
        return qint64(d);
    }
    default:
        break;
    }
    static const QRegularExpression inteiro(QStringLiteral("^([+-]?[0-9]+)(\\.0*)?$"));
    const QRegularExpressionMatch m = inteiro.match(valor.toString().trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

qint64 IdRegistroDeTexto(const QString &texto)
{
    bool ok = false;
    const qint64 n = texto.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}
