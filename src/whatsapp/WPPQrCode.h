#pragma once

#include "whatsapp/WPPTypes.h"

// Draws the text WhatsApp Web wants scanned as a QR code: black modules on white with a four-module
// quiet zone, scaled up so a phone camera reads it from the screen. The result holds the PNG as a
// base64 data URL and the picture itself; an empty text (no code any more), or one too long to
// encode, gives an empty result.
TResultQRCodeClass RenderizarQrCode(const QString &texto);
