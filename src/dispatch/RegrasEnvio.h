#pragma once

#include "whatsapp/WPPNumero.h" // SomenteDigitos

#include <QString>

// Whether the destination, trimmed of blanks and control characters, begins with "+": the number
// already carries its country code.
bool DestinoComDDI(const QString &destino);

// The WhatsApp address of a destination: its digits + "@c.us", with "55" in front when it does not
// begin with "+" and Add55 is on. No country check: "5511..." without "+" still gains 55. What may be
// sent at all is DecidirDestino's to say.
QString EnderecoWhatsApp(const QString &destino, bool Add55);

// What the pass does with a destination as a row or a drop file writes it. A number as business
// systems write it (the ASCII digits, blanks and control characters, "+ ( ) - . /") with 8 to 15
// digits is sent; a text without any digit is passed over in silence; anything else is refused:
// dropping a letter, an emoji or another script's digit would join what is left into someone else's
// number, or hide the "+" of one that carries its country code.
struct DecisaoDestino
{
    enum class Tipo { Enviar, Ignorar, Recusar };
    Tipo tipo = Tipo::Ignorar;
    QString motivo; // Recusar: why, naming the destination as written
};
DecisaoDestino DecidirDestino(const QString &destino);

// The plain file name of an attachment as a row names it: the text after its last backslash, colon
// or forward slash. Empty when no usable name remains (also for "." and ".."), so that no value of a
// row can point outside the attachment folder.
QString NomeArquivoAnexo(const QString &valor);

// The drop-file text with each backslash + small "n" turned into a line break (CR LF).
QString ExpandirQuebrasLinha(const QString &texto);
