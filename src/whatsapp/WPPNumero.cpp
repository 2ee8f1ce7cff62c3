#include "whatsapp/WPPNumero.h"

QString SomenteDigitos(const QString &Texto)
{
    QString digitos;
    digitos.reserve(Texto.size());
    for (const QChar c : Texto) {
        if (c >= u'0' && c <= u'9')
            digitos.append(c);
    }
    return digitos;
}

QString AjustarNumeroWhatsApp(const QString &numero, int ddiDefault, int lengthPhone)
{
    const QString texto = numero.trimmed();
    if (texto.contains(u'@'))
        return texto;
    QString digitos = SomenteDigitos(texto);
    if (digitos.isEmpty())
        return {};
    const bool temDDI = texto.startsWith(u'+');
    if (!temDDI && ddiDefault > 0 && digitos.size() <= lengthPhone + 3)
        digitos.prepend(QString::number(ddiDefault));
    return digitos + QStringLiteral("@c.us");
}

QString DigitosDoEndereco(const QString &endereco)
{
    // The user part ends at "@", or earlier at ":" when a device number follows it.
    QString usuario = endereco.section(u'@', 0, 0);
    usuario = usuario.section(u':', 0, 0);
    return SomenteDigitos(usuario);
}

QString FormatarNumeroWhatsApp(const QString &userId)
{
    const QString digitos = DigitosDoEndereco(userId);
    if (digitos.isEmpty())
        return {};
    // Country code, area code and a local number longer than its last four digits.
    if (digitos.size() < 9)
        return u'+' + digitos;
    const QString pais = digitos.left(2);
    const QString area = digitos.mid(2, 2);
    QString local = digitos.mid(4);
    local.insert(local.size() - 4, u'-');
    if (local.size() - 1 > 8)
        local.insert(1, u'.');
    return u'+' + pais + QStringLiteral(" (") + area + QStringLiteral(") ") + local;
}
