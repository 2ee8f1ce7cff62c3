/*
 * Checks the rules that turn a record into a message (destination, address, attachment name, line
 * breaks), then the decoding of a send file and the reading of the configuration with its delay
 * between sends. Most tests are table-driven: a _data slot declares the columns and rows, and its
 * partner runs once per row and fetches each column by name. Column names and types must therefore
 * change in both slots together. Tests that need a file write it into a QTemporaryDir of their
 * own, which is deleted when the test returns.
 */
#include "dispatch/TestRegrasEnvio.h"
#include "common/ArquivosTeste.h"

#include "config/IniFile.h"
#include "database/FonteConfigurada.h"
#include "dispatch/CicloEnvio.h"
#include "dispatch/ConfiguracaoCiclo.h"
#include "dispatch/RegrasEnvio.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

void TestRegrasEnvio::somenteDigitos_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("digitos");
    QTest::newRow("formatado") << "+55 (11) 99999-8888"
                               << "5511999998888";
    QTest::newRow("vazio") << ""
                           << "";
    QTest::newRow("sem digitos") << "abc-+()"
                                 << "";
    // Arabic-Indic and full-width digits are digits to Unicode, not to the address.
    QTest::newRow("outros sistemas") << QString::fromUtf8("1\u0663\uFF125") << "15";
    QTest::newRow("superescrito") << QString::fromUtf8("2\u00B23") << "23";
}

void TestRegrasEnvio::somenteDigitos()
{
    QFETCH(QString, texto);
    QFETCH(QString, digitos);
    QCOMPARE(SomenteDigitos(texto), digitos);
}

void TestRegrasEnvio::endereco_data()
{
    QTest::addColumn<QString>("destino");
    QTest::addColumn<bool>("add55");
    QTest::addColumn<QString>("endereco"); // empty: not sent
    QTest::addColumn<QString>("motivo"); // empty: not refused (sent, or passed over when `endereco` is empty too)

    // Numbers as business systems write them.
    QTest::newRow("+ com 55") << "+55 (11) 99999-8888" << true << "5511999998888@c.us"
                              << "";
    // A leading + means the country code is already there, so add55 changes nothing here.
    QTest::newRow("+ sem 55") << "+55 (11) 99999-8888" << false << "5511999998888@c.us"
                              << "";
    QTest::newRow("local com 55") << "(11) 99999-8888" << true << "5511999998888@c.us"
                                  << "";
    QTest::newRow("local sem 55") << "(11) 99999-8888" << false << "11999998888@c.us"
                                  << "";
    // Without a + the number counts as local, and 55 goes in front even when the digits already
    // start with it.
    QTest::newRow("ja tem 55, sem +") << "5511999998888" << true << "555511999998888@c.us"
                                      << "";
    QTest::newRow("+ junto") << "+5511999998888" << true << "5511999998888@c.us"
                             << "";
    QTest::newRow("+ depois de brancos") << " \t+5511999998888 " << true << "5511999998888@c.us"
                                         << "";
    // The control character is neither refused nor allowed to hide the + after it, so no second 55
    // is added.
    QTest::newRow("+ depois de controle") << "\x01+5511999998888" << true << "5511999998888@c.us"
                                          << "";
    // A + after the first digit does not mark an international number: it is dropped like other
    // punctuation and 55 is still added.
    QTest::newRow("+ no meio") << "55+11999998888" << true << "555511999998888@c.us"
                               << "";
    QTest::newRow("pontos e barra") << "11.99999/8888" << false << "11999998888@c.us"
                                    << "";
    QTest::newRow("8 digitos") << "9999-8888" << false << "99998888@c.us"
                               << "";
    // The limit of 15 applies to the digits as written, before the prefix, so the address may
    // reach 17.
    QTest::newRow("15 digitos, 55 a mais") << "123456789012345" << true << "55123456789012345@c.us"
                                           << "";

    // No digit at all: passed over in silence.
    QTest::newRow("vazio") << "" << true << ""
                           << "";
    // Letters lead to a refusal only when the text also has an ASCII digit; compare the row
    // "letras" below.
    QTest::newRow("so letras") << "sem telefone" << true << ""
                               << "";
    QTest::newRow("so emoji") << QString::fromUtf8("\U0001F600") << true << ""
                              << "";

    // Dropping what is not an ASCII digit would send to someone else.
    const QString caracteres = QStringLiteral("\" recusado: contém caracteres que não são de um número de telefone "
                                              "(aceitos: dígitos, espaços e + ( ) - . /)");
    // Dropping the letters would leave 551190001, nine digits, which the length check would accept
    // as another number.
    QTest::newRow("letras") << "+55 11 9ABC-0001" << true << ""
                            << "destino \"+55 11 9ABC-0001" + caracteres;
    const QString emoji = QString::fromUtf8("\U0001F600+5511999990006");
    QTest::newRow("emoji antes do +") << emoji << true << ""
                                      << "destino \"" + emoji + caracteres;
    // Here the ASCII digits left would be 55118888, eight of them and so still within the accepted
    // length.
    const QString arabe = QString::fromUtf8("+55 11 \u0669\u0669\u0669\u0669\u0669-8888");
    QTest::newRow("digitos arabe-indicos") << arabe << true << ""
                                           << "destino \"" + arabe + caracteres;
    const QString largura = QString::fromUtf8("+55 11 \uFF19\uFF19\uFF19\uFF19\uFF19-8888");
    QTest::newRow("digitos de largura total") << largura << true << ""
                                              << "destino \"" + largura + caracteres;
    // The no-break space is refused, unlike the plain space and the tab accepted above.
    const QString nbsp = QString::fromUtf8("\u00A0+5511999998888");
    QTest::newRow("espaco sem quebra antes do +") << nbsp << true << ""
                                                  << "destino \"" + nbsp + caracteres;
    QTest::newRow("7 digitos")
        << "+999-8888" << true << ""
        << "destino \"+999-8888\" recusado: tem 7 dígitos, e um número de telefone tem de 8 a 15";
    QTest::newRow("16 digitos")
        << "+55 (11) 99999-8888777" << false << ""
        << "destino \"+55 (11) 99999-8888777\" recusado: tem 16 dígitos, e um número de telefone "
           "tem de 8 a 15";
}

// The decision does not depend on add55, which only matters when the address is built. The reason
// is compared first, so a mismatch shows its text instead of just a differing type. With no
// address expected, an empty reason means the destination is passed over and any other means it is
// refused.
void TestRegrasEnvio::endereco()
{
    QFETCH(QString, destino);
    QFETCH(bool, add55);
    QFETCH(QString, endereco);
    QFETCH(QString, motivo);
    const DecisaoDestino decisao = DecidirDestino(destino);
    QCOMPARE(decisao.motivo, motivo);
    if (!endereco.isEmpty()) {
        QCOMPARE(decisao.tipo, DecisaoDestino::Tipo::Enviar);
        QCOMPARE(EnderecoWhatsApp(destino, add55), endereco);
    } else {
        QCOMPARE(decisao.tipo, motivo.isEmpty() ? DecisaoDestino::Tipo::Ignorar : DecisaoDestino::Tipo::Recusar);
    }
}

// Both separators and the drive prefix are cut whatever the platform, leaving one plain name that
// cannot lead out of a folder. An empty result means the value names no file.
void TestRegrasEnvio::nomeAnexo_data()
{
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("nome");
    QTest::newRow("caminho windows") << "C:\\Docs\\boleto.pdf"
                                     << "boleto.pdf";
    // There is no separator here, so cutting at slashes alone would keep the drive.
    QTest::newRow("unidade") << "C:boleto.pdf"
                             << "boleto.pdf";
    QTest::newRow("so nome") << "boleto.pdf"
                             << "boleto.pdf";
    QTest::newRow("barra") << "docs/boleto.pdf"
                           << "boleto.pdf";
    QTest::newRow("subida com barra") << "../../etc/passwd"
                                      << "passwd";
    QTest::newRow("subida com contrabarra") << "..\\..\\Config.ini"
                                            << "Config.ini";
    QTest::newRow("absoluto") << "/tmp/x.txt"
                              << "x.txt";
    QTest::newRow("ponto-ponto") << ".."
                                 << "";
    QTest::newRow("ponto") << "."
                           << "";
    QTest::newRow("termina em separador") << "docs/"
                                          << "";
    // The check for dot names has to come after the path is cut, or this would give "..".
    QTest::newRow("subida final") << "docs\\.."
                                  << "";
    QTest::newRow("so unidade") << "C:"
                                << "";
    QTest::newRow("oculto") << ".boleto"
                            << ".boleto";
}

void TestRegrasEnvio::nomeAnexo()
{
    QFETCH(QString, valor);
    QFETCH(QString, nome);
    QCOMPARE(NomeArquivoAnexo(valor), nome);
}

void TestRegrasEnvio::quebrasLinha()
{
    // In the text itself these are a backslash and a letter. Only the lower-case n counts, and a
    // doubled backslash is no escape: the first one stays and the second joins the n to make the
    // line break.
    QCOMPARE(ExpandirQuebrasLinha(QStringLiteral("Linha 1\\nLinha 2\\NFim\\\\n")),
        QStringLiteral("Linha 1\r\nLinha 2\\NFim\\\r\n"));
}

// The last column tells whether the default decoding of IniFile reads the same text as the one
// with the Windows-1252 fallback.
void TestRegrasEnvio::decodificacaoArquivoEnvio_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("comFallback");
    QTest::addColumn<bool>("semFallbackIgual");
    const QString acentos = QString::fromUtf8("Atenção: pedido nº 5 – “ok” €");
    QByteArray utf16("\xFF\xFE");
    const QString textoUtf16 = QStringLiteral("[ENVIO]\r\nTEXTO=") + acentos + QStringLiteral("\r\n");
    // utf16() gives the code units in the machine's own byte order, so they match the FF FE mark
    // only on a little-endian host. The size is doubled because append counts bytes.
    utf16.append(reinterpret_cast<const char *>(textoUtf16.utf16()), textoUtf16.size() * 2);
    QTest::newRow("utf-16le") << utf16 << acentos << true;
    QTest::newRow("utf-8") << ("[ENVIO]\r\nTEXTO=" + acentos.toUtf8() + "\r\n") << acentos << true;
    // These bytes are not valid UTF-8, so only the fallback can recover the text. A \x escape
    // swallows every hex digit after it, so each one here must be followed by something else.
    QTest::newRow("windows-1252") << QByteArray(
        "[ENVIO]\r\nTEXTO=Aten\xE7\xE3o: pedido n\xBA 5 \x96 \x93ok\x94 \x80\r\n")
                                  << acentos << false;
}

void TestRegrasEnvio::decodificacaoArquivoEnvio()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, comFallback);
    QFETCH(bool, semFallbackIgual);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("pedido.ini"));
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the buffered bytes, which must be on disk before IniFile reads them.
    f.close();
    QCOMPARE(
        IniFile(caminho, IniFile::Decodificacao::SistemaOuWindows1252).ReadString("envio", "texto", {}), comFallback);
    // The configuration file keeps the plain rule.
    QCOMPARE(IniFile(caminho).ReadString("envio", "texto", {}) == comFallback, semFallbackIgual);
}

void TestRegrasEnvio::configuracao()
{
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Config.ini"));
    // The file does not exist yet, so every value compared below is a default.
    ConfiguracaoCiclo padrao = ConfiguracaoCiclo::Ler(caminho);
    QCOMPARE(padrao.CleanMode, 0);
    QCOMPARE(padrao.CleanDays, 30);
    QVERIFY(padrao.Add55);
    QCOMPARE(padrao.MinDelaySec, 3);
    QCOMPARE(padrao.MaxDelaySec, 10);
    QCOMPARE(padrao.DriverID, QStringLiteral("FB"));
    QCOMPARE(padrao.fonte->mapeamento.Tabela, QStringLiteral("INTEGRACAO"));

    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // "dez" is not a number, so CleanDays falls back to 30 while its neighbour CleanMode keeps the
    // 2 from the file. The lower-case "ini" must still select the folder mode.
    f.write("[Config]\r\nCleanMode=2\r\nCleanDays=dez\r\nAdd55=0\r\n[Banco]\r\nDriverID=ini\r\nDatabase=C:\\Drop\r\n");
    f.close();
    const ConfiguracaoCiclo lida = ConfiguracaoCiclo::Ler(caminho);
    QCOMPARE(lida.CleanMode, 2);
    QCOMPARE(lida.CleanDays, 30);
    QVERIFY(!lida.Add55);
    QVERIFY(lida.modoPastaINI());
    QCOMPARE(lida.Database, QStringLiteral("C:\\Drop"));
}

void TestRegrasEnvio::atrasos_data()
{
    QTest::addColumn<QByteArray>("config"); // section Config
    QTest::addColumn<int>("minimo");
    QTest::addColumn<int>("maximo");
    QTest::addColumn<QString>("invalido"); // the keys as written when replaced; empty: used as written

    QTest::newRow("missing") << QByteArray() << 3 << 10 << "";
    // Zero is a usable delay and must not be taken for a missing value.
    QTest::newRow("as written") << QByteArray("MinDelaySec=0\r\nMaxDelaySec=0") << 0 << 0 << "";
    QTest::newRow("one key") << QByteArray("MaxDelaySec=4") << 3 << 4 << "";
    QTest::newRow("both negative") << QByteArray("MinDelaySec=-1\r\nMaxDelaySec=-1") << 3 << 10
                                   << "MinDelaySec=-1, MaxDelaySec=-1";
    // Only the unusable value gives way to its default, yet the report quotes both keys as they
    // were written.
    QTest::newRow("not a number") << QByteArray("MinDelaySec=dois\r\nMaxDelaySec=5") << 3 << 5
                                  << "MinDelaySec=dois, MaxDelaySec=5";
    // A key that is present but empty is reported, whereas a missing one takes its default
    // silently.
    QTest::newRow("empty") << QByteArray("MinDelaySec=\r\nMaxDelaySec=8") << 3 << 8 << "MinDelaySec=, MaxDelaySec=8";
    // Each value is usable alone, but 12 is above 5, so the pair is replaced as a whole.
    QTest::newRow("min above max") << QByteArray("MinDelaySec=12\r\nMaxDelaySec=5") << 3 << 10
                                   << "MinDelaySec=12, MaxDelaySec=5";
    // The missing maximum counts as 10, which makes 12 too high; only the key that was written is
    // reported.
    QTest::newRow("min above the default max") << QByteArray("MinDelaySec=12") << 3 << 10 << "MinDelaySec=12";
}

// Values the anti-ban wait cannot use give the defaults, and say which keys were replaced.
void TestRegrasEnvio::atrasos()
{
    QFETCH(QByteArray, config);
    QFETCH(int, minimo);
    QFETCH(int, maximo);
    QFETCH(QString, invalido);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Config.ini"));
    escreverBytes(caminho, "[Config]\r\n" + config + "\r\n");
    const ConfiguracaoCiclo lida = ConfiguracaoCiclo::Ler(caminho);
    QCOMPARE(lida.MinDelaySec, minimo);
    QCOMPARE(lida.MaxDelaySec, maximo);
    QCOMPARE(lida.atrasoInvalido, invalido);
    // The log line must exist exactly when some key was replaced.
    QCOMPARE(lida.LinhaAtrasoInvalido().isEmpty(), invalido.isEmpty());
}

void TestRegrasEnvio::sorteioAtraso()
{
    // Bounds of the draw: [Min x 1000, (Max + 1) x 1000); an inverted range is read the right way round.
    for (int i = 0; i < 2000; ++i) {
        // The draw is random, hence the many rounds. The maximum includes its whole last second:
        // 10 allows up to 10999 ms.
        const qint64 n = CicloEnvio::SortearAtrasoPadrao(3, 10);
        QVERIFY2(n >= 3000 && n <= 10999, qPrintable(QString::number(n)));
        const qint64 invertido = CicloEnvio::SortearAtrasoPadrao(5, 2);
        QVERIFY(invertido >= 2000 && invertido <= 5999);
        // Even 0 and 0 leave a wait of up to 999 ms.
        const qint64 zero = CicloEnvio::SortearAtrasoPadrao(0, 0);
        QVERIFY(zero >= 0 && zero <= 999);
    }
}

// The class is declared in a header that moc processes, so no .moc include is needed here.
QTEST_GUILESS_MAIN(TestRegrasEnvio)
