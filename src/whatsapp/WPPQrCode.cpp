#include "whatsapp/WPPQrCode.h"
#include "whatsapp/WPPLog.h"

#include <QBuffer>
#include <qrencode.h>

namespace {
constexpr int PixelsPorModulo = 8;
constexpr int ZonaDeSilencio = 4; // modules of white around the code, as readers expect
} // namespace

TResultQRCodeClass RenderizarQrCode(const QString &texto)
{
    TResultQRCodeClass resultado;
    if (texto.isEmpty())
        return resultado;

    const QByteArray dados = texto.toUtf8();
    QRcode *codigo = QRcode_encodeData(
        int(dados.size()), reinterpret_cast<const unsigned char *>(dados.constData()), 0, QR_ECLEVEL_M);
    if (!codigo) {
        qCWarning(lcWhatsApp) << "QR code could not be encoded, text of" << dados.size() << "bytes";
        return resultado;
    }

    const int largura = codigo->width;
    const int lado = (largura + 2 * ZonaDeSilencio) * PixelsPorModulo;
    QImage imagem(lado, lado, QImage::Format_Grayscale8);
    imagem.fill(255);
    for (int y = 0; y < lado; ++y) {
        const int my = y / PixelsPorModulo - ZonaDeSilencio;
        if (my < 0 || my >= largura)
            continue;
        uchar *linha = imagem.scanLine(y);
        for (int x = 0; x < lado; ++x) {
            const int mx = x / PixelsPorModulo - ZonaDeSilencio;
            if (mx >= 0 && mx < largura && (codigo->data[my * largura + mx] & 1))
                linha[x] = 0;
        }
    }
    QRcode_free(codigo);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!imagem.save(&buffer, "PNG")) {
        qCWarning(lcWhatsApp) << "QR code could not be written as PNG";
        return resultado;
    }
    resultado.AQrCode = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    resultado.AQrCodeImage = imagem;
    return resultado;
}
