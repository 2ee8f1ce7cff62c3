#include "whatsapp/WPPQrCode.h"
#include "whatsapp/WPPLog.h"

#include <QBuffer>
#include <qrencode.h>

namespace {
constexpr int PixelsPorModulo = 8;
} // namespace

MatrizQrCode CodificarQrCode(const QString &texto)
{
    MatrizQrCode matriz;
    if (texto.isEmpty())
        return matriz;
    const QByteArray dados = texto.toUtf8();
    QRcode *codigo = QRcode_encodeData(
        int(dados.size()), reinterpret_cast<const unsigned char *>(dados.constData()), 0, QR_ECLEVEL_M);
    if (!codigo) {
        qCWarning(lcWhatsApp) << "QR code could not be encoded, text of" << dados.size() << "bytes";
        return matriz;
    }
    matriz.largura = codigo->width;
    matriz.escuros.resize(size_t(codigo->width) * size_t(codigo->width));
    for (size_t i = 0; i < matriz.escuros.size(); ++i)
        matriz.escuros[i] = (codigo->data[i] & 1) != 0;
    QRcode_free(codigo);
    return matriz;
}

TResultQRCodeClass RenderizarQrCode(const QString &texto)
{
    TResultQRCodeClass resultado;
    const MatrizQrCode matriz = CodificarQrCode(texto);
    if (matriz.largura == 0)
        return resultado;

    const int lado = (matriz.largura + 2 * ZonaDeSilencioQrCode) * PixelsPorModulo;
    QImage imagem(lado, lado, QImage::Format_Grayscale8);
    imagem.fill(255);
    for (int y = 0; y < lado; ++y) {
        const int my = y / PixelsPorModulo - ZonaDeSilencioQrCode;
        uchar *linha = imagem.scanLine(y);
        for (int x = 0; x < lado; ++x) {
            if (matriz.escuro(x / PixelsPorModulo - ZonaDeSilencioQrCode, my))
                linha[x] = 0;
        }
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!imagem.save(&buffer, "PNG")) {
        qCWarning(lcWhatsApp) << "QR code could not be written as PNG";
        return resultado;
    }
    resultado.AQrCode = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    resultado.AQrCodeImage = imagem;
    resultado.ATexto = texto;
    return resultado;
}

QStringList DesenharQrCodeTexto(const MatrizQrCode &matriz)
{
    QStringList linhas;
    if (matriz.largura == 0)
        return linhas;
    const int inicio = -ZonaDeSilencioQrCode;
    const int fim = matriz.largura + ZonaDeSilencioQrCode; // past the last row and column drawn
    for (int y = inicio; y < fim; y += 2) {
        QString linha;
        linha.reserve(fim - inicio);
        for (int x = inicio; x < fim; ++x) {
            const bool claroEmCima = !matriz.escuro(x, y);
            // Below the last row there is nothing to draw: the terminal's own background.
            const bool claroEmBaixo = y + 1 < fim && !matriz.escuro(x, y + 1);
            if (claroEmCima && claroEmBaixo)
                linha += QChar(0x2588); // █
            else if (claroEmCima)
                linha += QChar(0x2580); // ▀
            else if (claroEmBaixo)
                linha += QChar(0x2584); // ▄
            else
                linha += u' ';
        }
        linhas.append(linha);
    }
    return linhas;
}
