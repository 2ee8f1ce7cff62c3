/*
 * Feeds literal inputs to the number and QR helpers and compares exact results. Number tests and
 * the small QR drawings are table-driven: each _data slot supplies rows that its namesake fetches
 * by column name. QR output is checked from two sides: tiny hand-made matrices against the exact
 * block characters, and a realistic code drawn both as picture and as terminal text, which the
 * external zbarimg program must read back.
 */
#include "whatsapp/TestFormatosWPP.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPNumero.h"
#include "whatsapp/WPPQrCode.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {

// A matrix from rows of '#' (dark) and '.' (light).
MatrizQrCode matriz(const QStringList &linhas)
{
    MatrizQrCode m;
    // The side is the number of rows, so each row must hold as many characters as there are rows.
    // { "#.", ".#" } gives largura 2 and escuros true, false, false, true, row after row.
    m.largura = int(linhas.size());
    for (const QString &linha : linhas)
        for (const QChar c : linha)
            m.escuros.push_back(c == u'#');
    return m;
}

// The lines as a dark terminal shows them: ink light, background dark, a margin of background around.
QImage comoTerminalEscuro(const QStringList &linhas)
{
    constexpr int Pixels = 4; // a module
    constexpr int Margem = 4; // modules
    // value(0) yields an empty string for an empty list, so no lines give an image of margin only.
    const int colunas = int(linhas.value(0).size());
    // A character is one module wide but two high, hence the doubled line count. Nine columns by
    // five lines give (9 + 8) * 4 = 68 by (10 + 8) * 4 = 72 pixels.
    QImage imagem(
        (colunas + 2 * Margem) * Pixels, (int(linhas.size()) * 2 + 2 * Margem) * Pixels, QImage::Format_Grayscale8);
    imagem.fill(0);
    const auto pintar = [&](int coluna, int linhaModulo) {
        for (int dy = 0; dy < Pixels; ++dy)
            for (int dx = 0; dx < Pixels; ++dx)
                imagem.setPixel(
                    (coluna + Margem) * Pixels + dx, (linhaModulo + Margem) * Pixels + dy, qRgb(255, 255, 255));
    };
    for (int l = 0; l < linhas.size(); ++l) {
        for (int c = 0; c < linhas[l].size(); ++c) {
            const char16_t ch = linhas[l][c].unicode();
            // Line l covers module rows 2l and 2l + 1. The full block 0x2588 lights both, 0x2580
            // only the upper and 0x2584 only the lower; a space paints nothing and stays black,
            // which is a dark module.
            if (ch == 0x2588 || ch == 0x2580)
                pintar(c, 2 * l);
            if (ch == 0x2588 || ch == 0x2584)
                pintar(c, 2 * l + 1);
        }
    }
    return imagem;
}

} // namespace

void TestFormatosWPP::ajustarNumero_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("endereco");

    QTest::newRow("address kept") << "5511999998888@c.us"
                                  << "5511999998888@c.us";
    QTest::newRow("address trimmed") << "  5511999998888@c.us "
                                     << "5511999998888@c.us";
    // Text that already has an @ passes through with its digits untouched, even where the country
    // code appears doubled.
    QTest::newRow("address with 55 twice kept") << "555511999998888@c.us"
                                                << "555511999998888@c.us";
    QTest::newRow("group address kept") << "120363012345678901@g.us"
                                        << "120363012345678901@g.us";
    QTest::newRow("mobile with area code") << "(11) 99999-8888"
                                           << "5511999998888@c.us";
    QTest::newRow("landline with area code") << "11 3333-4444"
                                             << "551133334444@c.us";
    // Thirteen digits that already start with 55 must not get a second 55 in front.
    QTest::newRow("with country code") << "5511999998888"
                                       << "5511999998888@c.us";
    QTest::newRow("plus keeps its code") << "+55 (11) 99999-8888"
                                         << "5511999998888@c.us";
    // Without its plus this would be 11 digits, as many as the mobile 11999998888 above, which
    // does get 55; the plus alone marks the country code as present.
    QTest::newRow("short foreign with plus") << "+1 415 555 2671"
                                             << "14155552671@c.us";
    // Without digits the result is empty, not an address made of the country code alone.
    QTest::newRow("no digits") << "abc"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFormatosWPP::ajustarNumero()
{
    QFETCH(QString, numero);
    QFETCH(QString, endereco);
    QCOMPARE(AjustarNumeroWhatsApp(numero, 55, 8), endereco);
}

void TestFormatosWPP::formatarNumero_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("exibido");

    // After country and area code, nine digits split as 1.4-4 and the landline's eight as 4-4.
    QTest::newRow("mobile") << "5511999998888@c.us"
                            << "+55 (11) 9.9999-8888";
    QTest::newRow("landline") << "551133334444@c.us"
                              << "+55 (11) 3333-4444";
    QTest::newRow("without suffix") << "5521987654321"
                                    << "+55 (21) 9.8765-4321";
    // The part from the colon on is dropped; otherwise its 12 would count as two more digits of
    // the number.
    QTest::newRow("device suffix") << "5511999998888:12@c.us"
                                   << "+55 (11) 9.9999-8888";
    QTest::newRow("too short to split") << "12345@c.us"
                                        << "+12345";
    QTest::newRow("empty") << ""
                           << "";
}

void TestFormatosWPP::formatarNumero()
{
    QFETCH(QString, userId);
    QFETCH(QString, exibido);
    QCOMPARE(TWPPConnect::FormatarNumero(userId), exibido);
}

void TestFormatosWPP::qrCodeEmPng()
{
    const TResultQRCodeClass r = RenderizarQrCode(QStringLiteral("2@AbCdEf,GhIjKl==,MnOpQr=="));
    const QString prefixo = QStringLiteral("data:image/png;base64,");
    // Checked first because mid() below cuts off this many characters whatever they are.
    QVERIFY(r.AQrCode.startsWith(prefixo));

    QImage png;
    QVERIFY(png.loadFromData(QByteArray::fromBase64(r.AQrCode.mid(prefixo.size()).toLatin1()), "PNG"));
    QCOMPARE(png.size(), r.AQrCodeImage.size());
    QCOMPARE(png.width(), png.height());
    QVERIFY(png.width() >= 200); // scaled up for a camera

    // White quiet zone around the code, then the dark corner of the top-left finder pattern.
    QCOMPARE(qGray(png.pixel(0, 0)), 255);
    // The light margin ends between pixels 31 and 32 on the diagonal, so a different module scale
    // or margin in the renderer moves both of these expectations.
    QCOMPARE(qGray(png.pixel(31, 31)), 255);
    QCOMPARE(qGray(png.pixel(32, 32)), 0);
    QCOMPARE(qGray(png.pixel(png.width() - 1, png.height() - 1)), 255);
}

void TestFormatosWPP::qrCodeVazio()
{
    const TResultQRCodeClass r = RenderizarQrCode(QString());
    QVERIFY(r.AQrCode.isEmpty());
    QVERIFY(r.AQrCodeImage.isNull());
}

void TestFormatosWPP::qrCodeTexto_data()
{
    QTest::addColumn<QStringList>("modulos");
    QTest::addColumn<QStringList>("linhas");

    const QString cheia = QString(9, QChar(0x2588));
    // Nine rows with the quiet zone: the last line's lower half is below the code, left to the terminal.
    QTest::newRow("one dark module") << QStringList { "#" }
                                     << QStringList { cheia, cheia,
                                            QString(4, QChar(0x2588)) + QChar(0x2584) + QString(4, QChar(0x2588)),
                                            cheia, QString(9, QChar(0x2580)) };
    const QString cheia10 = QString(10, QChar(0x2588));
    QTest::newRow("diagonal, even side") << QStringList { "#.", ".#" }
                                         << QStringList { cheia10, cheia10,
                                                QString(4, QChar(0x2588)) + QChar(0x2584) + QChar(0x2580)
                                                    + QString(4, QChar(0x2588)),
                                                cheia10, cheia10 };
    // Column 4 is dark in both rows 4 and 5, hence the space; the two light modules beside it join
    // the margin as six full blocks. Eleven rows need six lines, the last inked only above.
    QTest::newRow("a dark pair in one cell, a light one beside")
        << QStringList { "#..", "#..", "..." }
        << QStringList { QString(11, QChar(0x2588)), QString(11, QChar(0x2588)),
               QString(4, QChar(0x2588)) + u' ' + QString(6, QChar(0x2588)), QString(11, QChar(0x2588)),
               QString(11, QChar(0x2588)), QString(11, QChar(0x2580)) };
    // An empty matrix yields no lines at all, not a blank margin.
    QTest::newRow("no code") << QStringList() << QStringList();
}

void TestFormatosWPP::qrCodeTexto()
{
    QFETCH(QStringList, modulos);
    QFETCH(QStringList, linhas);
    QCOMPARE(DesenharQrCodeTexto(matriz(modulos)), linhas);
}

// The text of a real code, as a dark terminal shows it, reads back as the code's text; so does the
// picture.
void TestFormatosWPP::qrCodeTextoLegivel()
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // A missing reader fails the test instead of skipping it.
    QVERIFY2(!zbarimg.isEmpty(), "zbarimg (zbar-tools) is installed by make deps");
    const QString texto = QStringLiteral("2@Yq1Vd0dPj6Zb+Qn/7RkQ3xJ9aA==,Zm9vYmFyYmF6cXV4,MnOpQrStUv==,1");
    const TResultQRCodeClass r = RenderizarQrCode(texto);
    QCOMPARE(r.ATexto, texto);

    QTemporaryDir pasta;
    const QString terminal = pasta.filePath(QStringLiteral("terminal.png"));
    const QString imagem = pasta.filePath(QStringLiteral("imagem.png"));
    QVERIFY(comoTerminalEscuro(DesenharQrCodeTexto(CodificarQrCode(texto))).save(terminal));
    QVERIFY(r.AQrCodeImage.save(imagem));
    for (const QString &arquivo : { terminal, imagem }) {
        QProcess leitor;
        // --raw leaves out the symbology name zbarimg puts before the data, and -q its summary, so
        // standard output holds just the decoded text and a line end, which trimmed() removes.
        leitor.start(zbarimg, { QStringLiteral("--raw"), QStringLiteral("-q"), arquivo });
        QVERIFY(leitor.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(leitor.readAllStandardOutput()).trimmed(), texto);
    }
}

QTEST_GUILESS_MAIN(TestFormatosWPP)
