#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Record identifiers of the integration table are whole numbers of up to 64 bits. A value read from a
// row becomes one only when it is exactly such a number: nothing is cut or rounded, so a message can
// never be handed over, or its row marked, under another row's identifier.

// The identifier a column value holds: integer types as they are, a floating-point value without a
// fractional part, or a decimal text (an optional sign, digits and an optional fraction of zeros, as a
// NUMERIC read in high precision gives it). Null gives 0. Empty when the value is no whole number in
// the 64-bit range (1.5, "abc", 2^64).
std::optional<qint64> IdRegistroDeValor(const QVariant &valor);

// A correlation text given back by WhatsApp as a record identifier: trimmed, decimal, in the 64-bit
// range; 0 otherwise.
qint64 IdRegistroDeTexto(const QString &texto);
