#pragma once

#include <QString>

// The ASCII digits "0" to "9" of Texto, in order; every other character (other scripts' digits too)
// is dropped.
QString SomenteDigitos(const QString &Texto);

// The component's number adjustment, for operations that take a phone number rather than an address.
// A text holding "@" is taken as an address already ("...@c.us", "...@g.us", "...@lid") and comes back
// trimmed but otherwise unchanged. Otherwise the ASCII digits are kept; a number without a leading
// "+" that is no longer than a local number with its area code (lengthPhone + 3 digits, the 3 being
// a two-digit area code and a ninth digit) gets ddiDefault in front; "@c.us" is appended. A text
// without any digit gives an empty text (the caller refuses it).
QString AjustarNumeroWhatsApp(const QString &numero, int ddiDefault, int lengthPhone);

// The user part's digits of an address or a number ("5511999998888@c.us" and
// "5511999998888:7@c.us" -> "5511999998888").
QString DigitosDoEndereco(const QString &endereco);

// Display form of an account's number: "+", country code, area code in brackets, then the local
// number with a hyphen before its last four digits and a dot after its first digit when it has more
// than eight. Two-digit country and area codes are assumed, as for Brazilian numbers; a number too
// short to split comes back as "+" and its digits, and an empty one as an empty text.
QString FormatarNumeroWhatsApp(const QString &userId);
