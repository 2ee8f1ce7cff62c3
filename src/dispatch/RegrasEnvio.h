#pragma once

#include "whatsapp/WPPNumero.h" // SomenteDigitos

#include <QString>

// Whether the destination, trimmed of blanks and control characters, begins with "+": the number
// already carries its country code.
bool DestinoComDDI(const QString &destino);

// The WhatsApp address of a destination: its digits + "@c.us", with "55" in front when it does not
// begin with "+" and Add55 is on. No length or country check: "5511..." without "+" still gains 55.
QString EnderecoWhatsApp(const QString &destino, bool Add55);

// The plain file name of an attachment as a row names it: the text after its last backslash, colon
// or forward slash. Empty when no usable name remains (also for "." and ".."), so that no value of a
// row can point outside the attachment folder.
QString NomeArquivoAnexo(const QString &valor);

// The drop-file text with each backslash + small "n" turned into a line break (CR LF).
QString ExpandirQuebrasLinha(const QString &texto);
