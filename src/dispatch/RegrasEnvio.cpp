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

DecisaoDestino DecidirDestino(const QString &destino)
{
    // E.164 allows 15 digits; fewer than 8 is no number with its area code.
    constexpr int DigitosMinimos = 8;
    constexpr int DigitosMaximos = 15;
    static const QString pontuacao = QStringLiteral("+()-./");
    int digitos = 0;
    bool estranho = false;
    for (const QChar c : destino) {
        if (c >= u'0' && c <= u'9')
            ++digitos;
        else if (c.unicode() > 0x20 && !pontuacao.contains(c))
            estranho = true;
    }
    if (digitos == 0)
        return { DecisaoDestino::Tipo::Ignorar, {} };
    const QString escrito = QStringLiteral("destino \"") + destino + QStringLiteral("\" recusado: ");
    if (estranho) {
        return { DecisaoDestino::Tipo::Recusar,
            escrito
                + QStringLiteral("contém caracteres que não são de um número de telefone (aceitos: dígitos, espaços e "
                                 "+ ( ) - . /)") };
    }
    if (digitos < DigitosMinimos || digitos > DigitosMaximos) {
        return { DecisaoDestino::Tipo::Recusar,
            escrito + QStringLiteral("tem ") + QString::number(digitos)
                + QStringLiteral(" dígitos, e um número de telefone tem de ") + QString::number(DigitosMinimos)
                + QStringLiteral(" a ") + QString::number(DigitosMaximos) };
    }
    return { DecisaoDestino::Tipo::Enviar, {} };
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
