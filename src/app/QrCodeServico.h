#pragma once

#include "config/LogFunction.h"

#include <QImage>
#include <QString>
#include <cstdio>

// The QR code of the WhatsApp link where no screen shows the console (the service): `qrcode.png` in the
// data folder beside Config.ini, replaced whole at each new code, and the code drawn as text on
// standard error once per code, under the console line that names the file. Main thread.
class QrCodeServico
{
public:
    explicit QrCodeServico(LogConsoleFn log, FILE *saida = stderr);

    // A new code (`texto` as WhatsApp Web gave it, `imagem` its picture); the same code again is ignored.
    void Mostrar(const QString &texto, const QImage &imagem);
    // The file goes once the phone is linked and at the program's end; the next code is shown again.
    // Main thread.
    void Remover();

    static QString NomeArquivo() { return QStringLiteral("qrcode.png"); }

private:
    static void Gravar(const QString &caminho, const QImage &imagem, QString &erro);

    LogConsoleFn m_log;
    FILE *m_saida;
    QString m_ultimo; // the code last shown
};
