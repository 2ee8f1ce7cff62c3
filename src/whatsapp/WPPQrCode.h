#pragma once

#include "whatsapp/WPPTypes.h"

#include <QString>
#include <QStringList>
#include <vector>

// A QR code's modules as the encoder lays them out, without the quiet zone around them.
struct MatrizQrCode
{
    int largura = 0; // modules a side; 0: no code
    std::vector<bool> escuros; // largura x largura, row by row

    // Outside the code (the quiet zone) every module is light.
    bool escuro(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < largura && y < largura && escuros[size_t(y * largura + x)];
    }
};

// Modules of white that readers expect around a code.
inline constexpr int ZonaDeSilencioQrCode = 4;

// The code for `texto` (error correction M); an empty text, or one too long to encode, gives no code.
MatrizQrCode CodificarQrCode(const QString &texto);

// Draws the text WhatsApp Web wants scanned as a QR code: black modules on white with a four-module
// quiet zone, scaled up so a phone camera reads it from the screen. The result holds the PNG as a
// base64 data URL, the picture itself and the text; an empty text (no code any more), or one too long
// to encode, gives an empty result.
TResultQRCodeClass RenderizarQrCode(const QString &texto);

// The code as lines of text for a terminal, two module rows a line in half blocks, the quiet zone
// included. The light modules are the characters' ink and the dark ones the terminal's background: the
// code then carries its own light margin and reads the right way round on a dark terminal, where a
// server's log is usually followed; a light one shows it inverted, which many readers still take, and
// the picture is there for the rest.
QStringList DesenharQrCodeTexto(const MatrizQrCode &matriz);
