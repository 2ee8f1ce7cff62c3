#pragma once

#include <QLatin1String>
#include <QString>

class IniFile;

// How long any database operation (connecting, a statement, a fetch) may wait for the server before
// it is given up: key TempoLimiteSegundos of section Banco (ConfigBanco). A missing key, or a value that is not a
// positive whole number, gives the default.
struct TempoLimiteBanco
{
    static constexpr QLatin1String Chave { "TempoLimiteSegundos" };
    static constexpr int PadraoSegundos = 30;

    static int Ler(const IniFile &ini);

    // The error text of an operation given up at the limit.
    static QString TextoEsgotado(int segundos);
};
