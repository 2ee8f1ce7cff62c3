/*
 * Drives send-cycle passes over a temporary folder of .ini files and checks what is handed to the
 * component, what stays on disk and what is logged. The cases cover text encodings, message
 * fields, attachment locations, entries that are not regular files, and files still being written.
 * A test writes the configuration and the drop files, connects the bench, runs one or more passes
 * and then waits for the outgoing messages, which arrive later than the end of the pass. Timing
 * cases replace the cycle's clock, and race cases use the log callback to change a file in the
 * middle of a pass.
 */
#include "dispatch/TestPastaINI.h"

#include "common/TestServers.h"
#include "config/IniFile.h"
#include "dispatch/Bancada.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <atomic>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

constexpr int Prazo = 20000;

// Writes (or appends) the bytes and gives the file the modification time `modificadoMs`; by default a
// drop file the business system finished a minute ago.
void escrever(const QString &caminho, const QByteArray &bytes, qint64 modificadoMs = 0,
    QIODevice::OpenMode modo = QIODevice::WriteOnly)
{
    QFile f(caminho);
    // The checks in this helper return only from the helper: the test is marked as failed but its
    // caller goes on.
    QVERIFY(f.open(modo));
    QCOMPARE(f.write(bytes), bytes.size());
    // Flushed before the time is set; bytes still in the buffer would be written on closing and
    // give the file a new modification time.
    QVERIFY(f.flush());
    const QDateTime hora
        = modificadoMs ? QDateTime::fromMSecsSinceEpoch(modificadoMs) : QDateTime::currentDateTime().addSecs(-60);
    QVERIFY(f.setFileTime(hora, QFileDevice::FileModificationTime));
}

// Little-endian byte order mark, then the string's code units as they lie in memory, two bytes
// each: "abc" gives 2 + 6 = 8 bytes. The units match the mark on a little-endian machine.
QByteArray utf16(const QString &texto)
{
    QByteArray b("\xFF\xFE");
    b.append(reinterpret_cast<const char *>(texto.utf16()), texto.size() * 2);
    return b;
}

// `config`: lines of section Config.
bool configurar(const Bancada &b, const QString &pasta, const QString &config = QString())
{
    // The folder goes in as the last of the five fields. The [Config] section is added only when
    // there are lines for it.
    return TestServers::escreverBanco(b.pastaDados(), "INI", { {}, {}, {}, {}, pasta },
        config.isEmpty() ? QString() : QStringLiteral("[Config]\r\n") + config);
}

} // namespace

void TestPastaINI::arquivosDeEnvio()
{
    // Twelve drop files and one pass: seven are sent and deleted, one is deleted without sending,
    // and four stay where they are.
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    const QDir d(drop.path());
    const QString anexo = d.filePath(QStringLiteral("anexos/nota.pdf"));
    QVERIFY(d.mkpath(QStringLiteral("anexos")));
    escrever(anexo, QByteArray(777, 'p'));

    escrever(
        d.filePath("utf16.ini"), utf16(QString::fromUtf8("[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=Olá, João\r\n")));
    // E7, E3 and 80 are ç, ã and € in Windows-1252 and do not form valid UTF-8 here. The extension
    // in capitals and the lower-case section and keys have to be accepted as well. In the literal,
    // a hex escape runs on until a character that is no hex digit, so take care when changing the
    // letters after it.
    escrever(d.filePath("cp1252.INI"), "[envio]\r\ndestino=5511999990002\r\ntexto=Cota\xE7\xE3o \x80 100\r\n");
    escrever(d.filePath("utf8.ini"), "[ENVIO]\nDESTINO=(11) 99999-0003\nTEXTO=Ação concluída\n");
    // The file holds a backslash and an n, not a line break: the lower-case pair becomes CRLF in
    // the message, while \N stays as written.
    escrever(d.filePath("linhas.ini"), "[ENVIO]\r\nDESTINO=+55 11 99999-0004\r\nTEXTO=Linha 1\\nLinha 2\\NX\r\n");
    escrever(d.filePath("anexo.ini"),
        "[ENVIO]\r\nDESTINO=+5511999990005\r\nTEXTO=Segue\r\nARQUIVO=" + anexo.toUtf8() + "\r\n");
    escrever(
        d.filePath("falta.ini"), "[ENVIO]\r\nDESTINO=+5511999990006\r\nTEXTO=So texto\r\nARQUIVO=/nao/existe.pdf\r\n");
    // ARQUIVO names a folder that exists; it has to be treated like a missing file, with the text
    // going out alone.
    escrever(d.filePath("pasta.ini"),
        "[ENVIO]\r\nDESTINO=+5511999990011\r\nTEXTO=Anexo e pasta\r\nARQUIVO=" + d.filePath("anexos").toUtf8()
            + "\r\n");
    escrever(d.filePath("vazio.ini"), "[ENVIO]\r\nDESTINO=+5511999990007\r\n");
    // This file and the next lack the section or a destination with digits. They are left in place
    // and not logged as processed, unlike vazio.ini, which is deleted.
    escrever(d.filePath("semenvio.ini"), "[OUTRA]\r\nDESTINO=+5511999990008\r\nTEXTO=nada\r\n");
    escrever(d.filePath("semdigitos.ini"), "[ENVIO]\r\nDESTINO=amanha\r\nTEXTO=nada\r\n");
    // Neither this name nor the next ends in .ini, so a file still being written under a temporary
    // name is not picked up.
    escrever(d.filePath("pedido.ini.tmp"), "[ENVIO]\r\nDESTINO=+5511999990009\r\nTEXTO=meio escrito\r\n");
    escrever(d.filePath("pedido.txt"), "[ENVIO]\r\nDESTINO=+5511999990010\r\nTEXTO=outro\r\n");

    QVERIFY(b.conectar());
    QVERIFY(b.passo());

    QMap<QString, QJsonObject> porDestino;
    // The blank text of vazio.ini would be refused by the component: deleted, never handed over.
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 7, Prazo);
    // Indexed by destination, so the checks do not depend on the order in which the folder was
    // read.
    for (const QJsonObject &s : b.saidas())
        porDestino.insert(s.value("destino").toString(), s);
    QCOMPARE(porDestino.value("5511999990001@c.us").value("texto").toString(), QString::fromUtf8("Olá, João"));
    QCOMPARE(porDestino.value("5511999990001@c.us").value("operacao").toString(), QStringLiteral("Send"));
    // Without a plus sign 55 is put in front even if the number already starts with it:
    // 5511999990002 becomes 555511999990002, and (11) 99999-0003 becomes 5511999990003. With a
    // plus sign the digits are kept as they are.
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
    // The log shows the destination before the 55 is added, as the file gave it.
    QVERIFY(log.contains("I: >>> Processando Arquivo: cp1252.INI Destino: 5511999990002"));
    QVERIFY(log.contains("I: Arquivo enviado com anexo."));
    // Seven messages less the one with an attachment. The deletion line below counts all seven
    // sent, but not vazio.ini, which has a line of its own.
    QCOMPARE(b.log.contar("I: Texto enviado."), 6);
    QCOMPARE(b.log.contar("I: Arquivo INI processado e excluído."), 7);
    // Two attachments not found and one blank message.
    QCOMPARE(b.log.contar("E: "), 3);
    QVERIFY(log.contains(
        "E: Anexo " + QDir::toNativeSeparators("/nao/existe.pdf") + " não encontrado: texto enviado sem anexo."));
    QVERIFY(log.contains(
        "E: Anexo " + QDir::toNativeSeparators(d.filePath("anexos")) + " não encontrado: texto enviado sem anexo."));
    QVERIFY(log.contains("E: Arquivo INI vazio.ini excluído sem envio: texto em branco e nenhum anexo."));
    // The prefix "sem" covers both semenvio.ini and semdigitos.ini.
    QCOMPARE(b.log.contar("I: >>> Processando Arquivo: sem"), 0);
    QVERIFY(!d.exists("vazio.ini"));
    QVERIFY(b.FHoraUltimoEnvio > 0);
}

void TestPastaINI::pastaAusenteOuVazia_data()
{
    QTest::addColumn<QString>("pasta");
    // VAZIA is a marker that the test replaces with a temporary folder, which does not exist yet
    // when the rows are built.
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
    // Even with nothing to read, the pass turns the timer off and then on again; otherwise
    // dispatch would stop here.
    QCOMPARE(b.timer(), (QList<bool> { false, true }));
}

void TestPastaINI::textoLongoCortado()
{
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    // 3000 characters against a limit of 2047: the last 953 are dropped, the message still goes
    // out and the cut is logged once.
    escrever(QDir(drop.path()).filePath("longo.ini"),
        "[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=" + QByteArray(3000, 'a') + "\r\n");
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
    QCOMPARE(b.saidas().first().value("texto").toString().size(), 2047);
    QCOMPARE(b.log.linhas().filter("cortado"),
        QStringList { "E: Arquivo INI longo.ini: valor de TEXTO cortado em 2047 caracteres." });
}

void TestPastaINI::secaoRepetida()
{
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    const QString caminho = QDir(drop.path()).filePath("dois.ini");
    // One file makes one message. The second section is lost with the file, which is deleted after
    // the first is sent, hence the log line about it.
    escrever(caminho,
        "[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=primeira\r\n"
        "[ENVIO]\r\nDESTINO=+5511999990002\r\nTEXTO=segunda\r\n");
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
    QCOMPARE(b.saidas().first().value("destino").toString(), QStringLiteral("5511999990001@c.us"));
    QCOMPARE(b.saidas().first().value("texto").toString(), QStringLiteral("primeira"));
    QVERIFY(!QFile::exists(caminho));
    QCOMPARE(b.log.linhas().filter("seção"),
        QStringList {
            "E: Arquivo INI dois.ini tem mais de uma seção [ENVIO]: enviada a primeira, o restante foi ignorado." });
}

void TestPastaINI::origemDoAnexo_data()
{
    // Paths: {dados} the data folder, {drop} the drop folder, {anexos} "Anexos", {base} a folder
    // outside holding permitida/boleto.pdf (333 bytes), permitidac/x.pdf, fora.pdf (666);
    // {drop}/anexos/nota.pdf has 444 bytes, {anexos}/a.pdf 555; {dados-por-drop} the data folder
    // relative to the drop folder.
    QTest::addColumn<QString>("arquivo"); // ARQUIVO
    QTest::addColumn<QString>("ligacao"); // "link|target": a symbolic link made first
    QTest::addColumn<QString>("pastas"); // PastasAnexos
    QTest::addColumn<int>("maxTentativas");
    QTest::addColumn<QString>("motivo"); // the refusal's reason; empty: not refused
    QTest::addColumn<int>("tamanho"); // of the attachment sent; 0: the text alone, with its line

    const QString dadosRecusa = QStringLiteral("está na pasta de dados do programa");
    const QString foraRecusa = QStringLiteral("fora das pastas permitidas em PastasAnexos");
    const QString permitida = QStringLiteral("{base}/permitida");
    // PastasAnexos is empty here, which shows that the data folder is refused even when no list
    // restricts the attachments.
    QTest::newRow("chave da pasta de dados") << "{dados}/Config.key"
                                             << ""
                                             << "" << 0 << dadosRecusa << 0;
    // With two attempts allowed, the file survives the first refusal and is set aside at the
    // second. With 0 it is deleted at once.
    QTest::newRow("Config.ini da pasta de dados, com desistencia") << "{dados}/Config.ini"
                                                                   << "" << permitida << 2 << dadosRecusa << 0;
    QTest::newRow("cache da pasta de dados") << "{dados}/DravolenCache.db"
                                             << ""
                                             << "" << 0 << dadosRecusa << 0;
    QTest::newRow("fuga por .. ate a pasta de dados") << "{drop}/{dados-por-drop}/Config.key"
                                                      << ""
                                                      << "" << 0 << dadosRecusa << 0;
    // The path begins with the permitted folder but leads out of it, so it has to be resolved
    // before it is compared.
    QTest::newRow("fuga por .. para fora das pastas permitidas, com desistencia")
        << "{base}/permitida/../fora.pdf"
        << "" << permitida << 2 << foraRecusa << 0;
    QTest::newRow("fora de PastasAnexos") << "{base}/fora.pdf"
                                          << "" << permitida << 0 << foraRecusa << 0;
    // "permitidac" starts with the letters of "permitida"; a plain prefix comparison without the
    // separator would let it through.
    QTest::newRow("pasta de nome mais longo") << "{base}/permitidac/x.pdf"
                                              << "" << permitida << 0 << foraRecusa << 0;
#ifdef Q_OS_UNIX
    // The link lies in a permitted folder but its target does not: the target decides.
    QTest::newRow("ligacao numa pasta permitida para a chave")
        << "{base}/permitida/boleto2.pdf"
        << "{base}/permitida/boleto2.pdf|{dados}/Config.key" << permitida << 0 << dadosRecusa << 0;
    QTest::newRow("/proc/self/environ") << "/proc/self/environ"
                                        << ""
                                        << "" << 0 << "está em /proc" << 0;
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << ""
                               << "" << 0 << "está em /dev" << 0;
    QTest::newRow("/sys") << "/sys"
                          << ""
                          << "" << 0 << "está em /sys" << 0;
    // The counterpart: a link whose target is permitted too is sent, with the target's 333 bytes
    // under the link's own name.
    QTest::newRow("ligacao para arquivo permitido")
        << "{base}/permitida/atalho.pdf"
        << "{base}/permitida/atalho.pdf|{base}/permitida/boleto.pdf" << permitida << 0 << "" << 333;
#endif
    // Blanks around the entries, a folder that does not exist and the empty entry after the last
    // semicolon must not spoil the list.
    QTest::newRow("pasta listada entre outras") << "{base}/permitida/boleto.pdf"
                                                << ""
                                                << " {base}/nao-existe ; {base}/permitida ;" << 0 << "" << 333;
    // The drop folder, and Anexos in the next row, are accepted although the list does not name
    // them.
    QTest::newRow("pasta de envio") << "{drop}/anexos/nota.pdf"
                                    << "" << permitida << 0 << "" << 444;
    QTest::newRow("Anexos") << "{anexos}/a.pdf"
                            << "" << permitida << 0 << "" << 555;
    QTest::newRow("sem PastasAnexos, qualquer outra") << "{base}/fora.pdf"
                                                      << ""
                                                      << "" << 0 << "" << 666;
    // A folder, or a file that is missing, is no refusal: inside a permitted place the text goes
    // out alone.
    QTest::newRow("pasta") << permitida << "" << permitida << 0 << "" << 0;
    QTest::newRow("arquivo ausente") << "{base}/permitida/nada.pdf"
                                     << "" << permitida << 0 << "" << 0;
}

void TestPastaINI::origemDoAnexo()
{
    QFETCH(QString, arquivo);
    QFETCH(QString, ligacao);
    QFETCH(QString, pastas);
    QFETCH(int, maxTentativas);
    QFETCH(QString, motivo);
    QFETCH(int, tamanho);

    Bancada b;
    QTemporaryDir drop, base;
    const QDir d(drop.path()), fora(base.path());
    const QString dados = QDir(b.pastaDados()).filePath(QStringLiteral("Dravolen"));
    // The text is taken by value because replace() changes it in place. {dados-por-drop} becomes a
    // relative path, which leads from the drop folder back to the data folder.
    const auto expandir = [&](QString t) {
        return t.replace("{dados-por-drop}", d.relativeFilePath(dados))
            .replace("{dados}", dados)
            .replace("{drop}", drop.path())
            .replace("{anexos}", b.pastaAnexos())
            .replace("{base}", base.path());
    };
    QVERIFY(configurar(b, drop.path(),
        QStringLiteral("PastasAnexos=%1\r\nMaxTentativas=%2").arg(expandir(pastas)).arg(maxTentativas)));
    QVERIFY(fora.mkpath("permitida") && fora.mkpath("permitidac") && d.mkpath("anexos"));
    escrever(fora.filePath("permitida/boleto.pdf"), QByteArray(333, 'b'));
    escrever(fora.filePath("permitidac/x.pdf"), QByteArray(100, 'x'));
    escrever(fora.filePath("fora.pdf"), QByteArray(666, 'f'));
    escrever(d.filePath("anexos/nota.pdf"), QByteArray(444, 'n'));
    escrever(QDir(b.pastaAnexos()).filePath("a.pdf"), QByteArray(555, 'a'));
    // The program's own files, as a running program has them.
    escrever(QDir(dados).filePath("Config.key"), QByteArray(32, 'k'));
    QVERIFY(b.conectar());
    // The column holds "link|target", while QFile::link takes the target first. Links are made
    // after connecting, once the files they point to are there.
    if (!ligacao.isEmpty())
        QVERIFY(QFile::link(expandir(ligacao.section(u'|', 1)), expandir(ligacao.section(u'|', 0, 0))));
    arquivo = expandir(arquivo);
    const QString caminho = d.filePath("pedido.ini");
    escrever(caminho, "[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=Segue\r\nARQUIVO=" + arquivo.toUtf8() + "\r\n");

    if (motivo.isEmpty()) {
        QVERIFY(b.passo());
        QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
        const QJsonObject saida = b.saidas().first();
        QCOMPARE(saida.value("texto").toString(), QStringLiteral("Segue"));
        QCOMPARE(saida.value("operacao").toString(), tamanho ? QStringLiteral("SendFile") : QStringLiteral("Send"));
        // A text message without a size reads as 0 here, so the same comparison serves both
        // outcomes.
        QCOMPARE(saida.value("tamanho").toInt(), tamanho);
        if (tamanho) // under the name ARQUIVO gives, also through a link
            QCOMPARE(saida.value("arquivo").toString(), QFileInfo(arquivo).fileName());
        // The line has to be there exactly when the text went out alone; a sent attachment must
        // not produce it.
        QCOMPARE(
            b.log.contem("E: Anexo " + QDir::toNativeSeparators(arquivo) + " não encontrado: texto enviado sem anexo."),
            tamanho == 0);
        QVERIFY(!QFile::exists(caminho));
        return;
    }

    // Refused: never handed over, and the drop file follows the give-up rules.
    for (int passo = 1; passo <= qMax(1, maxTentativas); ++passo) {
        QVERIFY(b.passo());
        const QStringList recusas = b.log.linhas().filter(motivo);
        // One refusal is logged per pass, so the count equals the number of passes so far.
        QCOMPARE(recusas.size(), passo);
        QVERIFY2(recusas.last().startsWith("E: Arquivo INI pedido.ini "), qPrintable(recusas.last()));
        QVERIFY2(recusas.last().contains(": anexo " + QDir::toNativeSeparators(arquivo)), qPrintable(recusas.last()));
        // With a limit of 2 the file exists after pass 1 and is gone after pass 2. With 0 the loop
        // runs once and 1 < 0 is false, so it has to be gone at once.
        QCOMPARE(QFile::exists(caminho), passo < maxTentativas);
    }
    QCOMPARE(b.log.contar("I: Arquivo enviado com anexo."), 0);
    QCOMPARE(b.log.contar("I: Texto enviado."), 0);
    QCOMPARE(b.saidas().size(), 0);
    if (maxTentativas == 0) {
        QVERIFY(
            b.log.linhas().filter(motivo).first().startsWith("E: Arquivo INI pedido.ini excluído sem envio: anexo "));
    } else {
        // After the last attempt the order is kept as pedido.ini.falha with the reason inside, so
        // it does not vanish without a trace.
        const IniFile separado(d.filePath("pedido.ini.falha"));
        QVERIFY(separado.ReadString("FALHA", "MOTIVO", QString()).endsWith(motivo));
    }
}

#ifdef Q_OS_UNIX
namespace {

// Opens the write end of each FIFO once: a pass stuck opening one for reading goes on and can end.
auto soltarFifos(const QStringList &fifos)
{
    // The caller has to keep the returned guard in a variable, since a discarded one would run at
    // once. O_NONBLOCK makes the open fail when nobody is reading, so the guard cannot hang
    // itself.
    return qScopeGuard([fifos] {
        for (const QString &f : fifos) {
            const int fd = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
}

bool criarSocket(const QString &caminho, int *fd)
{
    sockaddr_un endereco {};
    endereco.sun_family = AF_UNIX;
    const QByteArray nativo = QFile::encodeName(caminho);
    // The path and its terminating zero both have to fit, hence >=. A long temporary folder makes
    // this return false instead of overrunning the array.
    if (size_t(nativo.size()) >= sizeof endereco.sun_path)
        return false;
    qstrcpy(endereco.sun_path, nativo.constData());
    *fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return *fd >= 0 && ::bind(*fd, reinterpret_cast<const sockaddr *>(&endereco), sizeof endereco) == 0
        && ::listen(*fd, 1) == 0;
}

} // namespace
#endif

void TestPastaINI::somenteArquivosComuns()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs, sockets and device links are POSIX");
#else
    // Three regular files are sent, while five entries that also end in .ini stay untouched: a
    // FIFO, a link to it, a link to a device, a folder and a socket.
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    const QDir d(drop.path());
    escrever(d.filePath("a.ini"), "[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=a\r\n");
    escrever(d.filePath("b.ini"), "[ENVIO]\r\nDESTINO=+5511999990002\r\nTEXTO=b\r\n");
    escrever(d.filePath("c.ini"), "[ENVIO]\r\nDESTINO=+5511999990003\r\nTEXTO=c\r\n");
    const QString fifo = d.filePath("fifo.ini");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, d.filePath("ligacao-fifo.ini")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), d.filePath("dispositivo.ini")));
    QVERIFY(d.mkdir(QStringLiteral("pasta.ini")));
    int socket = -1;
    QVERIFY(criarSocket(d.filePath("socket.ini"), &socket));
    const auto fecharSocket = qScopeGuard([socket] { ::close(socket); });
    // Declared after the bench and so run before it is destroyed: a pass stuck on the FIFO is
    // released first.
    const auto soltar = soltarFifos({ fifo });

    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 3, Prazo);
    QCOMPARE(b.log.contar("I: Arquivo INI processado e excluído."), 3);
    QCOMPARE(b.log.contar("E: "), 0);
    // Without QDir::System the listing leaves out FIFOs, sockets and device files, and the
    // comparison would fail.
    QStringList restantes = d.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    restantes.sort();
    QCOMPARE(restantes, (QStringList { "dispositivo.ini", "fifo.ini", "ligacao-fifo.ini", "pasta.ini", "socket.ini" }));
#endif
}

void TestPastaINI::trocadoPorFifoAntesDeAbrir()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs are POSIX");
#else
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    const QString caminho = QDir(drop.path()).filePath("troca.ini");
    escrever(caminho, "[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=a\r\n");
    // Listed as a regular file, then replaced by a FIFO just before it is read.
    b.log.aoRegistrar = [caminho](const QString &linha) {
        // This log line comes after the folder was listed and before the file is read, which is
        // the moment the swap needs. The FIFO is made only if the regular file was really removed.
        if (linha.startsWith(QStringLiteral("⚡ Fila ociosa")) && QFile::remove(caminho))
            ::mkfifo(QFile::encodeName(caminho).constData(), 0600);
    };
    const auto soltar = soltarFifos({ caminho });

    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QCOMPARE(b.log.contar("I: >>> Processando"), 0);
    struct stat st;
    // lstat looks at the entry without opening it, so the check cannot block. The FIFO still being
    // there shows that the pass did not delete it as if it had been sent.
    QCOMPARE(::lstat(QFile::encodeName(caminho).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
#endif
}

void TestPastaINI::esperaArquivoAssentar_data()
{
    QTest::addColumn<qint64>("modificado"); // the file's modification time, ms from the first pass
    QTest::addColumn<QList<qint64>>("passos"); // the clock at each pass, ms from the first pass
    QTest::addColumn<int>("enviadoNoPasso"); // 1-based; 0: never

    QTest::newRow("terminado ha 1 min: tomado de imediato") << qint64(-60000) << QList<qint64> { 0 } << 1;
    // The limit is inclusive: an age of 1999 ms is too young, 2000 ms is enough.
    QTest::newRow("recem terminado: tomado 2 s depois") << qint64(0) << QList<qint64> { 0, 1999, 2000 } << 3;
    // Already 1500 ms old at the first pass: 400 ms later its age is 1900 and it waits, at 500 ms
    // it is 2000 and it is taken.
    QTest::newRow("terminado ha 1,5 s: tomado no passo apos 2 s")
        << qint64(-1500) << QList<qint64> { 0, 400, 500 } << 3;
    // A file share whose clock runs ahead: the file is taken once it has stayed the same 2 s here.
    QTest::newRow("relogio do compartilhamento adiantado") << qint64(3600000) << QList<qint64> { 0, 1999, 2000 } << 3;
}

void TestPastaINI::esperaArquivoAssentar()
{
    QFETCH(qint64, modificado);
    QFETCH(QList<qint64>, passos);
    QFETCH(int, enviadoNoPasso);

    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    // Cut down to a whole second, so a file system that stores coarser times returns the same
    // value.
    const qint64 inicio = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    // Atomic because the test moves the clock while the pass may read it on another thread.
    std::atomic<qint64> agora { inicio };
    b.ciclo->setRelogio({ .desdeEpoca = [&agora] { return agora.load(); } });
    const QString caminho = QDir(drop.path()).filePath("pedido.ini");
    escrever(caminho, "[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=Pedido 42\r\n", inicio + modificado);

    QVERIFY(b.conectar());
    for (int i = 0; i < passos.size(); ++i) {
        agora = inicio + passos.at(i);
        QVERIFY(b.passo());
        // Passes count from 1: with 3 expected, i = 0 and 1 have to leave the file alone and i = 2
        // has to send and delete it.
        const bool enviado = i + 1 >= enviadoNoPasso;
        QCOMPARE(b.log.contar("I: Arquivo INI processado e excluído."), enviado ? 1 : 0);
        QCOMPARE(QFile::exists(caminho), !enviado);
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
    QCOMPARE(b.saidas().first().value("texto").toString(), QStringLiteral("Pedido 42"));
}

void TestPastaINI::arquivoCrescendoDuranteOPasso()
{
    // Follows one file written in three steps, the second of them in the middle of a pass, and
    // expects a single message with the whole text.
    Bancada b;
    QTemporaryDir drop;
    QVERIFY(configurar(b, drop.path()));
    const qint64 inicio = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    std::atomic<qint64> agora { inicio };
    b.ciclo->setRelogio({ .desdeEpoca = [&agora] { return agora.load(); } });
    const QString caminho = QDir(drop.path()).filePath("pedido.ini");
    // The business system writes the destination, then the text, in place under the final name.
    escrever(caminho, "[ENVIO]\r\nDESTINO=+5511999990001\r\n", inicio);
    // Part of the text arrives while the pass is about to read the file (on the pass's thread).
    std::atomic<bool> cresceu { false };
    // Appends 16 bytes and sets the modification time back to the start, so only the size tells
    // that the file grew. The flag shows that this really happened; without it the test could pass
    // for nothing.
    b.log.aoRegistrar = [&](const QString &linha) {
        QFile f(caminho);
        if (linha.startsWith(QStringLiteral("⚡ Fila ociosa")) && f.open(QIODevice::Append)
            && f.write("TEXTO=Pedido 42 ") == 16 && f.flush()
            && f.setFileTime(QDateTime::fromMSecsSinceEpoch(inicio), QFileDevice::FileModificationTime))
            cresceu = true;
    };

    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    // Removed before the next pass, which would otherwise append the same text again.
    b.log.aoRegistrar = nullptr;
    QVERIFY(cresceu);
    QVERIFY(QFile::exists(caminho));
    escrever(caminho, "faturado\r\n", inicio + 1500, QIODevice::Append);
    agora = inicio + 2500; // 2.5 s after the first part, 1 s after the last
    QVERIFY(b.passo());
    QVERIFY(QFile::exists(caminho));
    QCOMPARE(b.log.contar("I: >>> Processando"), 0);

    // Two seconds after the last part, written at 1500 ms, so the file now counts as finished.
    agora = inicio + 3500;
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
    // The blank at the end of the second part survives, as the value was read once and whole
    // rather than piece by piece.
    QCOMPARE(b.saidas().first().value("texto").toString(), QStringLiteral("Pedido 42 faturado"));
    QVERIFY(!QFile::exists(caminho));
    QCOMPARE(b.log.contar("E: "), 0);
}

// Supplies the event loop that the waits rely on, without needing a display.
QTEST_GUILESS_MAIN(TestPastaINI)
