#include "whatsapp/TestFormatosWPP.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPNumero.h"
#include "whatsapp/WPPQrCode.h"

#include <QtTest/QTest>

void TestFormatosWPP::ajustarNumero_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("endereco");

    QTest::newRow("address kept") << "5511999998888@c.us"
                                  << "5511999998888@c.us";
    QTest::newRow("address trimmed") << "  5511999998888@c.us "
                                     << "5511999998888@c.us";
    QTest::newRow("address with 55 twice kept") << "555511999998888@c.us"
                                                << "555511999998888@c.us";
    QTest::newRow("group address kept") << "120363012345678901@g.us"
                                        << "120363012345678901@g.us";
    QTest::newRow("mobile with area code") << "(11) 99999-8888"
                                           << "5511999998888@c.us";
    QTest::newRow("landline with area code") << "11 3333-4444"
                                             << "551133334444@c.us";
    QTest::newRow("with country code") << "5511999998888"
                                       << "5511999998888@c.us";
    QTest::newRow("plus keeps its code") << "+55 (11) 99999-8888"
                                         << "5511999998888@c.us";
    QTest::newRow("short foreign with plus") << "+1 415 555 2671"
                                             << "14155552671@c.us";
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

    QTest::newRow("mobile") << "5511999998888@c.us"
                            << "+55 (11) 9.9999-8888";
    QTest::newRow("landline") << "551133334444@c.us"
                              << "+55 (11) 3333-4444";
    QTest::newRow("without suffix") << "5521987654321"
                                    << "+55 (21) 9.8765-4321";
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
    QVERIFY(r.AQrCode.startsWith(prefixo));

    QImage png;
    QVERIFY(png.loadFromData(QByteArray::fromBase64(r.AQrCode.mid(prefixo.size()).toLatin1()), "PNG"));
    QCOMPARE(png.size(), r.AQrCodeImage.size());
    QCOMPARE(png.width(), png.height());
    QVERIFY(png.width() >= 200); // scaled up for a camera

    // White quiet zone around the code, then the dark corner of the top-left finder pattern.
    QCOMPARE(qGray(png.pixel(0, 0)), 255);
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

QTEST_GUILESS_MAIN(TestFormatosWPP)
