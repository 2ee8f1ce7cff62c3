#include "TestPastaINI.h"

#include "Bancada.h"
#include "TestServers.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QtTest/QTest>

namespace {

constexpr int Prazo = 20000;

void escrever(const QString &caminho, const QByteArray &bytes)
{
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray utf16(const QString &texto)
{
    QByteArray b("\xFF\xFE");
    b.append(reinterpret_cast<const char *>(texto.utf16()), texto.size() * 2);
    return b;
}

bool configurar(const Bancada &b, const QString &pasta)
{
    return TestServers::escreverBanco(b.pastaDados(), "INI", { {}, {}, {}, {}, pasta });
}

} // namespace

void TestPastaINI::arquivosDeEnvio()
{
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    const QDir d(drop.path());
    const QString anexo = d.filePath(QStringLiteral("anexos/nota.pdf"));
    QVERIFY(d.mkpath(QStringLiteral("anexos")));
    escrever(anexo, QByteArray(777, 'p'));

    escrever(
        d.filePath("utf16.ini"), utf16(QString::fromUtf8("[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=Olá, João\r\n")));
    escrever(d.filePath("cp1252.INI"), "[envio]\r\ndestino=5511999990002\r\ntexto=Cota\xE7\xE3o \x80 100\r\n");
    escrever(d.filePath("utf8.ini"), "[ENVIO]\nDESTINO=(11) 99999-0003\nTEXTO=Ação concluída\n");
    escrever(d.filePath("linhas.ini"), "[ENVIO]\r\nDESTINO=+55 11 99999-0004\r\nTEXTO=Linha 1\\nLinha 2\\NX\r\n");
    escrever(d.filePath("anexo.ini"),
        "[ENVIO]\r\nDESTINO=+5511999990005\r\nTEXTO=Segue\r\nARQUIVO=" + anexo.toUtf8() + "\r\n");
    escrever(
        d.filePath("falta.ini"), "[ENVIO]\r\nDESTINO=+5511999990006\r\nTEXTO=So texto\r\nARQUIVO=/nao/existe.pdf\r\n");
    escrever(d.filePath("pasta.ini"),
        "[ENVIO]\r\nDESTINO=+5511999990011\r\nTEXTO=Anexo e pasta\r\nARQUIVO=" + d.filePath("anexos").toUtf8()
            + "\r\n");
    escrever(d.filePath("vazio.ini"), "[ENVIO]\r\nDESTINO=+5511999990007\r\n");
    escrever(d.filePath("semenvio.ini"), "[OUTRA]\r\nDESTINO=+5511999990008\r\nTEXTO=nada\r\n");
    escrever(d.filePath("semdigitos.ini"), "[ENVIO]\r\nDESTINO=amanha\r\nTEXTO=nada\r\n");
    escrever(d.filePath("pedido.ini.tmp"), "[ENVIO]\r\nDESTINO=+5511999990009\r\nTEXTO=meio escrito\r\n");
    escrever(d.filePath("pedido.txt"), "[ENVIO]\r\nDESTINO=+5511999990010\r\nTEXTO=outro\r\n");

    QVERIFY(b.conectar());
    QVERIFY(b.passo());

    QMap<QString, QJsonObject> porDestino;
    // The blank text of vazio.ini is refused by the component: logged as sent, deleted, never handed over.
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 7, Prazo);
    for (const QJsonObject &s : b.saidas())
        porDestino.insert(s.value("destino").toString(), s);
    QCOMPARE(porDestino.value("5511999990001@c.us").value("texto").toString(), QString::fromUtf8("Olá, João"));
    QCOMPARE(porDestino.value("5511999990001@c.us").value("operacao").toString(), QStringLiteral("Send"));
    QCOMPARE(porDestino.value("555511999990002@c.us").value("texto").toString(), QString::fromUtf8("Cotação € 100"));
    QCOMPARE(porDestino.value("5511999990003@c.us").value("texto").toString(), QString::fromUtf8("Ação concluída"));
    QCOMPARE(
        porDestino.value("5511999990004@c.us").value("texto").toString(), QStringLiteral("Linha 1\r\nLinha 2\\NX"));
    QCOMPARE(porDestino.value("5511999990005@c.us").value("operacao").toString(), QStringLiteral("SendFile"));
    QCOMPARE(porDestino.value("5511999990005@c.us").value("tamanho").toInt(), 777);
    QCOMPARE(porDestino.value("5511999990005@c.us").value("texto").toString(), QStringLiteral("Segue"));
    QCOMPARE(porDestino.value("5511999990006@c.us").value("operacao").toString(), QStringLiteral("Send"));
    QCOMPARE(porDestino.value("5511999990011@c.us").value("operacao").toString(), QStringLiteral("Send"));
    QCOMPARE(porDestino.value("5511999990011@c.us").value("texto").toString(), QStringLiteral("Anexo e pasta"));
    QVERIFY(!porDestino.contains("5511999990007@c.us"));
    // Drop-folder sends carry no correlation.
    QCOMPARE(porDestino.value("5511999990001@c.us").value("seuID").toString(), QString());

    QStringList restantes = d.entryList(QDir::Files);
    restantes.sort();
    QCOMPARE(restantes, (QStringList { "pedido.ini.tmp", "pedido.txt", "semdigitos.ini", "semenvio.ini" }));
    QVERIFY(QFile::exists(anexo)); // a drop file's attachment is the business system's

    const QStringList log = b.log.linhas();
    QVERIFY(log.contains("I: >>> Processando Arquivo: cp1252.INI Destino: 5511999990002"));
    QVERIFY(log.contains("I: Arquivo enviado com anexo."));
    QCOMPARE(b.log.contar("I: Texto enviado."), 7);
    QCOMPARE(b.log.contar("I: Arquivo INI processado e excluído."), 8);
    QCOMPARE(b.log.contar("I: >>> Processando Arquivo: sem"), 0);
    QVERIFY(!d.exists("vazio.ini"));
    QVERIFY(b.FHoraUltimoEnvio > 0);
}

void TestPastaINI::pastaAusenteOuVazia_data()
{
    QTest::addColumn<QString>("pasta");
    QTest::newRow("vazia") << "VAZIA";
    QTest::newRow("inexistente") << "/nao/existe/drop";
    QTest::newRow("em branco") << "   ";
}

void TestPastaINI::pastaAusenteOuVazia()
{
    QFETCH(QString, pasta);
    Bancada b;
    QTemporaryDir vazia;
    QVERIFY(configurar(b, pasta == QLatin1String("VAZIA") ? vazia.path() : pasta));
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QCOMPARE(b.log.linhas(), QStringList());
    QCOMPARE(b.timer(), (QList<bool> { false, true }));
}

void TestPastaINI::textoLongoCortado()
{
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    escrever(QDir(drop.path()).filePath("longo.ini"),
        "[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=" + QByteArray(3000, 'a') + "\r\n");
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
    QCOMPARE(b.saidas().first().value("texto").toString().size(), 2047);
}
