#include "database/SqlDialeto.h"

#include "database/DriverBanco.h"

namespace {

bool InicioIdentificador(QChar c)
{
    return c == u'_' || c.isLetter();
}

bool ParteIdentificador(QChar c)
{
    return c == u'_' || c == u'$' || c.isLetterOrNumber();
}

// Reads one name part starting at `pos`: a plain identifier or a quoted one (the closing quote
// doubled inside stands for itself, as every dialect escapes it). Advances `pos` past it.
bool LerParte(const QString &name, qsizetype &pos)
{
    const qsizetype n = name.size();
    if (pos >= n)
        return false;
    const QChar abre = name.at(pos);
    QChar fecha;
    if (abre == u'"')
        fecha = u'"';
    else if (abre == u'[')
        fecha = u']';
    else if (abre == u'`')
        fecha = u'`';

    if (fecha.isNull()) {
        if (!InicioIdentificador(abre))
            return false;
        ++pos;
        while (pos < n && ParteIdentificador(name.at(pos)))
            ++pos;
        return true;
    }

    ++pos;
    qsizetype conteudo = 0;
    while (pos < n) {
        const QChar c = name.at(pos);
        if (c == fecha) {
            if (pos + 1 < n && name.at(pos + 1) == fecha) {
                pos += 2;
                ++conteudo;
                continue;
            }
            ++pos;
            return conteudo > 0;
        }
        // Control characters have no business in a table or column name.
        if (c.category() == QChar::Other_Control)
            return false;
        ++pos;
        ++conteudo;
    }
    return false; // unterminated quote
}

} // namespace

bool IdentificadorSqlValido(const QString &name, QString *errorText)
{
    // Up to three parts: database.schema.table is the longest form any supported dialect takes.
    qsizetype pos = 0;
    bool valido = true;
    for (int parte = 0;; ++parte) {
        if (parte == 3 || !LerParte(name, pos)) {
            valido = false;
            break;
        }
        if (pos == name.size())
            break;
        if (name.at(pos) != u'.') {
            valido = false;
            break;
        }
        ++pos;
    }
    if (!valido && errorText)
        *errorText = QStringLiteral("Nome de tabela ou campo inválido no mapeamento: \"%1\".").arg(name);
    return valido;
}

QString ExpressaoDataAtual(const QString &driverIdentifier)
{
    const DriverBanco *driver = DriverPorIdentificador(driverIdentifier);
    return driver ? driver->dataAtual : DriverBanco {}.dataAtual;
}

QString ExpressaoHoraAtual(const QString &driverIdentifier)
{
    const DriverBanco *driver = DriverPorIdentificador(driverIdentifier);
    return driver ? driver->horaAtual : DriverBanco {}.horaAtual;
}
