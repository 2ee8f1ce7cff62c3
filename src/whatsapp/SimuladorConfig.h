#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// Settings of the sandbox engine (section Simulador of Config.ini), with their defaults.
struct SimuladorConfig
{
    int ConectarAposMs = 3000; // from showing its QR code to "scanning" it itself
    int AckAposMs = 500; // from a hand-over to its acknowledgement or error
    int DuracaoEnvioMs = 0; // each send keeps the engine's thread this long (a large file on a slow link)
    int Ack = 1; // acknowledgement level reported; 0: never acknowledges
    QStringList DestinosComErro; // digits of addresses whose sends get an error response
    QString Saida; // JSON Lines file of the hand-overs; empty: none written
    QString Numero = QStringLiteral("5511900000000"); // the sandbox account's number
    // A WhatsApp error code (463: the account is restricted) with which every send fails, as WhatsApp
    // answers an account it holds back; empty: none. See codigoErroConta().
    QString ErroConta;

    // ErroConta as a code; 0 when empty or not a positive whole number.
    int codigoErroConta() const;

    // Reads section Simulador of the given Config.ini. A relative Saida, and the default
    // SimuladorSaida.jsonl, are taken in the folder of that file.
    static SimuladorConfig LerDoIni(const QString &caminhoConfig);
    // Writes every key of section Simulador; Saida only when set, so that an empty one keeps the default.
    void Gravar(IniFile &ini) const;
};
