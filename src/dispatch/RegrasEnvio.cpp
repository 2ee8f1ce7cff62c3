#include "dispatch/RegrasEnvio.h"

bool DestinoComDDI(const QString &destino)
{
    // Blanks and control characters are everything up to the space, as the run-time's Trim sees them.
    qsizetype i = 0;
    while (i < destino.size() && destino.at(i).unicode() <= 0x20)
        ++i;
    return i < destino.size() && destino.at(i) == u'+';
}

QString EnderecoWhatsApp(const QString &destino, bool Add55)
{
    const QString digitos = SomenteDigitos(destino);
    if (DestinoComDDI(destino) || !Add55)
        return digitos + QStringLiteral("@c.us");
    return QStringLiteral("55") + digitos + QStringLiteral("@c.us");
}

QString NomeArquivoAnexo(const QString &valor)
{
    qsizetype corte = -1;
    for (qsizetype i = valor.size() - 1; i >= 0; --i) {
        const QChar c = valor.at(i);
        if (c == u'\\' || c == u':' || c == u'/') {
            corte = i;
            break;
        }
    }
    const QString nome = valor.mid(corte + 1);
    if (nome.isEmpty() || nome == QLatin1String(".") || nome == QLatin1String("..") || nome.contains(QChar(0)))
        return {};
    return nome;
}

QString ExpandirQuebrasLinha(const QString &texto)
{
    QString resultado = texto;
    resultado.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    return resultado;
}
