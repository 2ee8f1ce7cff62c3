// Over 500 lines on purpose: the end-to-end cases share the start of the real program with its data
// folder and integration table, which a second program would repeat.

#include "common/DiscoCheio.h"
#include "common/TestServers.h"
#include "config/IniFile.h"
#include "dispatch/BancoEnvio.h"
#include "e2e/Programa.h"
#include "exemplo/PastaExemplo.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest/QTest>

#include <memory>
#include <sys/stat.h>

namespace {

constexpr int Prazo = 90000; // the first tick comes 10 s after the link; machines are shared

QString pastaAnexos()
{
    return QFileInfo(QStringLiteral(DRAVOLEN_PROGRAMA)).absoluteDir().filePath(QStringLiteral("Anexos"));
}

QList<QJsonObject> saidas(const QString &pastaDados)
{
    QList<QJsonObject> linhas;
    QFile f(QDir(pastaDados).filePath(QStringLiteral("Dravolen/SimuladorSaida.jsonl")));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &l : f.readAll().split('\n'))
            if (!l.isEmpty())
                linhas.append(QJsonDocument::fromJson(l).object());
    }
    return linhas;
}

QString secoes(int minDelay, int maxDelay, int ack)
{
    return QStringLiteral("[Config]\r\nMinDelaySec=%1\r\nMaxDelaySec=%2\r\n[WhatsApp]\r\nMotor=SIMULADOR\r\n"
                          "[Simulador]\r\nConectarAposMs=50\r\nAckAposMs=50\r\nAck=%3")
        .arg(minDelay)
        .arg(maxDelay)
        .arg(ack);
}

// Each entry below `pasta` whose permission bits are not 0700 (folders) or 0600 (files), with its bits.
QStringList permissoesFora(const QString &pasta)
{
    QStringList fora;
    QDirIterator it(
        pasta, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const auto verificar = [&](const QString &caminho) {
        struct stat st;
        if (::lstat(QFile::encodeName(caminho).constData(), &st) != 0) // gone meanwhile (-wal, -shm)
            return;
        const mode_t esperado = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 07777) != esperado)
            fora.append(QStringLiteral("%1 %2").arg(caminho).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    };
    verificar(pasta);
    while (it.hasNext())
        verificar(it.next());
    return fora;
}

} // namespace

class TestE2E : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void banco_data();
    void banco();
    void pastaINI();
    void semConfirmacaoConsultadaNoReinicio();
    void sigkillNoMeioDoPasso();
    void anexoDoProgramaAposSigkill();
    void fugasPorAnexos();
    void demonstracao();
    void permissoesDaPastaDeDados();
    void travaComDiscoCheio_data();
    void travaComDiscoCheio();
    void sinalDuranteEsperaDaTrava();
};

void TestE2E::banco_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << "SQLITE";
    QTest::newRow("postgresql") << "PG";
}

void TestE2E::banco()
{
    QFETCH(QString, driver);
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), driver, dados.filePath("base.db"), secoes(0, 0, 1));
    QVERIFY2(base, qPrintable(erroBase));
    // The program folder is shared by every run of the program: names of this run's own.
    const QString unico = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(pastaAnexos());
    QFile soNome(QDir(pastaAnexos()).filePath(unico + ".csv"));
    QVERIFY(soNome.open(QIODevice::WriteOnly));
    soNome.write(QByteArray(321, 'c'));
    soNome.close();

    base->inserir({ 1, QStringLiteral("+55 (11) 99999-0001"), QStringLiteral("Texto") });
    base->inserir({ 2, QStringLiteral("(11) 99999-0002"), QStringLiteral("Legenda"),
        QString("C:\\x\\" + unico + ".pdf"), QByteArray(4096, 'p') });
    base->inserir({ 3, QStringLiteral("+5511999990003"), QStringLiteral("So nome"), QString(unico + ".csv") });
    base->inserir({ 4, QVariant(), QStringLiteral("nulo") });
    base->inserir({ 5, QStringLiteral("sem numero"), QStringLiteral("sem digitos") });

    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_VERIFY_WITH_TIMEOUT(base->contar("STATUS = 1") == 3, Prazo);
    QTRY_VERIFY_WITH_TIMEOUT(
        p.temLinha("[INFO] ID 3 confirmado pelo WhatsApp") || p.erros().contains("ID 3 confirmado"), Prazo);
    QCOMPARE(base->status(4), 0);
    QCOMPARE(base->status(5), 0);
    QVERIFY(base->dataProcessado(1).toDate().isValid());

    QMap<QString, QJsonObject> porId;
    for (const QJsonObject &s : saidas(dados.path()))
        porId.insert(s.value("seuID").toString(), s);
    QCOMPARE(porId.size(), 3);
    QCOMPARE(porId["1"].value("destino").toString(), QStringLiteral("5511999990001@c.us"));
    QCOMPARE(porId["2"].value("destino").toString(), QStringLiteral("5511999990002@c.us"));
    QCOMPARE(porId["2"].value("texto").toString(), QStringLiteral("Legenda"));
    QCOMPARE(porId["2"].value("tamanho").toInt(), 4096);
    QCOMPARE(porId["3"].value("tamanho").toInt(), 321);
    QVERIFY2(p.temLinha("[INFO] Encontradas 5 mensagens no Banco."), qPrintable(p.erros()));
    QVERIFY(p.temLinha("[INFO] Arquivo encaminhado ao WhatsApp: " + unico + ".pdf"));
    QVERIFY(p.temLinha("[INFO] >>> Enviando (DB) para 11999990002..."));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(soNome.fileName()), Prazo);
}

void TestE2E::pastaINI()
{
    QTemporaryDir dados;
    QTemporaryDir drop;
    TestServers::usarPastaDados(dados.path());
    QVERIFY(TestServers::escreverBanco(dados.path(), "INI", { {}, {}, {}, {}, drop.path() }, secoes(0, 0, 1)));
    auto escrever = [&](const QString &nome, const QByteArray &bytes) {
        QFile f(QDir(drop.path()).filePath(nome));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QString t16 = QString::fromUtf8("[ENVIO]\r\nDESTINO=+5511999990001\r\nTEXTO=Olá\r\n");
    escrever(
        "a16.ini", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t16.utf16()), t16.size() * 2));
    escrever("b1252.ini", "[ENVIO]\r\nDESTINO=5511999990002\r\nTEXTO=Pre\xE7o\r\n");
    escrever("c8.ini", "[ENVIO]\r\nDESTINO=+5511999990003\r\nTEXTO=Ação\\nFim\r\n");
    escrever("semenvio.ini", "[X]\r\nDESTINO=+5511999990004\r\n");
    escrever("pedido.ini.tmp", "[ENVIO]\r\nDESTINO=+5511999990005\r\nTEXTO=t\r\n");
    // A name that would forge a console line, and a destination that is no phone number.
    const QString forjado = QStringLiteral("d\n[00:00:00] [INFO] Texto enviado.ini");
    escrever(forjado, "[ENVIO]\r\nDESTINO=+5511999990006\r\nTEXTO=t\r\n");
    escrever("e.ini", "[ENVIO]\r\nDESTINO=+55 11 9ABC-0001\r\nTEXTO=t\r\n");

    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_COMPARE_WITH_TIMEOUT(saidas(dados.path()).size(), 4, Prazo);
    QMap<QString, QString> textos;
    for (const QJsonObject &s : saidas(dados.path()))
        textos.insert(s.value("destino").toString(), s.value("texto").toString());
    QCOMPARE(textos.value("5511999990001@c.us"), QString::fromUtf8("Olá"));
    QCOMPARE(textos.value("555511999990002@c.us"), QString::fromUtf8("Preço"));
    QCOMPARE(textos.value("5511999990003@c.us"), QString::fromUtf8("Ação\r\nFim"));
    QCOMPARE(textos.value("5511999990006@c.us"), QStringLiteral("t"));
    QVERIFY(!textos.contains("551190001@c.us")); // the letters' row, never sent
    QTRY_COMPARE_WITH_TIMEOUT(QDir(drop.path()).entryList(QDir::Files).size(), 2, Prazo);
    QVERIFY(QFile::exists(QDir(drop.path()).filePath("semenvio.ini")));
    QVERIFY(QFile::exists(QDir(drop.path()).filePath("pedido.ini.tmp")));
    QVERIFY(p.temLinha("[INFO] >>> Processando Arquivo: b1252.ini Destino: 5511999990002"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        p.temLinha("[ERRO] Arquivo INI e.ini excluído sem envio: destino \"+55 11 9ABC-0001\" recusado: contém "
                   "caracteres que não são de um número de telefone (aceitos: dígitos, espaços e + ( ) - . /)."),
        qPrintable(p.erros()), Prazo);
    QVERIFY2(p.temLinha("[INFO] >>> Processando Arquivo: d\\n[00:00:00] [INFO] Texto enviado.ini Destino: "
                        "5511999990006"),
        qPrintable(p.erros()));
    QVERIFY(!p.erros().contains(QStringLiteral("\n[00:00:00]")));
}

void TestE2E::semConfirmacaoConsultadaNoReinicio()
{
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), "SQLITE", dados.filePath("base.db"), secoes(0, 0, 0));
    QVERIFY2(base, qPrintable(erroBase));
    base->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("t") });
    {
        Programa p(dados.path());
        QVERIFY(p.iniciar());
        // Handed over and taken by WhatsApp (the sandbox wrote it out), never acknowledged.
        QTRY_COMPARE_WITH_TIMEOUT(base->status(1), 2, Prazo);
        const QString saida = QFileInfo(TestServers::caminhoConfig(dados.path()))
                                  .dir()
                                  .filePath(QStringLiteral("SimuladorSaida.jsonl"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(saida).size() > 0, Prazo);
        p.parar();
    }
    // WhatsApp delivers it meanwhile: the next start asks before sending it again, and does not.
    IniFile(TestServers::caminhoConfig(dados.path())).WriteString("Simulador", "Ack", "1");
    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_VERIFY_WITH_TIMEOUT(
        p.temLinha("[INFO] 1 envio(s) sem confirmação da execução anterior aguardando consulta ao WhatsApp."), Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(base->status(1), 1, Prazo);
    QTRY_VERIFY2_WITH_TIMEOUT(
        p.contarLinhasComecando("[INFO] ID 1 já havia sido entregue ao WhatsApp (ACK 1, mensagem true_") == 1,
        qPrintable(p.erros()), Prazo);
    QCOMPARE(p.contarLinhasComecando("[INFO] >>> Enviando (DB)"), 0);
}

void TestE2E::sigkillNoMeioDoPasso()
{
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), "SQLITE", dados.filePath("base.db"), secoes(1, 1, 1));
    QVERIFY2(base, qPrintable(erroBase));
    const int quantos = 12;
    base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"));
    {
        Programa p(dados.path());
        QVERIFY(p.iniciar());
        // A second or two per row: killed with some rows done and some still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(base->contar("STATUS <> 0") >= 3, Prazo);
        p.matar();
    }
    QVERIFY(base->contar("STATUS = 0") > 0);
    IniFile(TestServers::caminhoConfig(dados.path())).WriteString("Config", "MaxDelaySec", "0");
    IniFile(TestServers::caminhoConfig(dados.path())).WriteString("Config", "MinDelaySec", "0");
    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_COMPARE_WITH_TIMEOUT(base->contar("STATUS = 1"), quantos, Prazo);
    QCOMPARE(base->contar(), quantos);
    QCOMPARE(base->contar("STATUS = 2"), 0);
}

void TestE2E::anexoDoProgramaAposSigkill()
{
    // Killed within the wait after handing over a BLOB: the next start deletes the file the program
    // wrote, and leaves the business system's file beside it; ended within the wait, the program
    // deletes its file itself.
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), "SQLITE", dados.filePath("base.db"), secoes(0, 0, 1));
    QVERIFY2(base, qPrintable(erroBase));
    const QString unico = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(pastaAnexos());
    QFile doSistema(QDir(pastaAnexos()).filePath(unico + ".csv"));
    QVERIFY(doSistema.open(QIODevice::WriteOnly));
    doSistema.write(QByteArray(50, 'c'));
    doSistema.close();
    const QString proprio = QDir(pastaAnexos()).filePath(unico + ".pdf");
    base->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("Boleto"), QString(unico + ".pdf"),
        QByteArray(2048, 'p') });
    {
        Programa p(dados.path());
        QVERIFY(p.iniciar());
        QTRY_VERIFY2_WITH_TIMEOUT(
            p.temLinha("[INFO] Arquivo encaminhado ao WhatsApp: " + unico + ".pdf"), qPrintable(p.erros()), Prazo);
        QTRY_COMPARE_WITH_TIMEOUT(base->status(1), 1, Prazo);
        p.matar();
    }
    QVERIFY(QFile::exists(proprio));
    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_VERIFY2_WITH_TIMEOUT(p.temLinha("[INFO] Excluído 1 anexo deixado na pasta Anexos pela execução anterior."),
        qPrintable(p.erros()), Prazo);
    QVERIFY(!QFile::exists(proprio));
    QVERIFY(doSistema.exists());

    // Ended the usual way within the wait: the program's file goes with it.
    const QString segundo = QDir(pastaAnexos()).filePath(unico + "-2.pdf");
    base->inserir({ 2, QStringLiteral("+5511999990002"), QStringLiteral("Outro"), QString(unico + "-2.pdf"),
        QByteArray(1024, 'q') });
    QTRY_VERIFY2_WITH_TIMEOUT(
        p.temLinha("[INFO] Arquivo encaminhado ao WhatsApp: " + unico + "-2.pdf"), qPrintable(p.erros()), Prazo);
    p.parar();
    QVERIFY(!QFile::exists(segundo));
    QVERIFY(doSistema.remove());
}

// Files others may write must not take the program outside its folders: a link in "Anexos" named like a
// row's BLOB, then (the same run, switched to a drop folder) drop files naming the data folder's key and
// a pseudo-file of the system.
void TestE2E::fugasPorAnexos()
{
    QTemporaryDir dados;
    QTemporaryDir fora;
    QTemporaryDir drop;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), "SQLITE", dados.filePath("base.db"), secoes(0, 0, 1));
    QVERIFY2(base, qPrintable(erroBase));
    const QString pastaDados = QDir(dados.path()).filePath(QStringLiteral("Dravolen"));
    const QString chave = QDir(pastaDados).filePath(QStringLiteral("Config.key"));
    {
        // As the program leaves it once a password has been protected.
        QFile f(chave);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(32, 'k'));
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    const QString segredo = fora.filePath(QStringLiteral("segredo.txt"));
    const QByteArray bytesSegredo(33, 's');
    {
        QFile f(segredo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytesSegredo);
    }
    // The program folder is shared by every run of the program: a name of this run's own.
    const QString nome = QStringLiteral("link21-%1.txt").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(pastaAnexos());
    const QString ligacao = QDir(pastaAnexos()).filePath(nome);
    QVERIFY(QFile::link(segredo, ligacao));
    const auto removerLigacao = qScopeGuard([&] { QFile::remove(ligacao); });
    base->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("Boleto"), QString("C:\\x\\" + nome),
        QByteArray(2048, 'p') });

    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_COMPARE_WITH_TIMEOUT(base->status(1), 1, Prazo);
    QVERIFY2(p.temLinha("[INFO] Arquivo encaminhado ao WhatsApp: " + nome), qPrintable(p.erros()));
    QList<QJsonObject> enviadas = saidas(dados.path());
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas.first().value("arquivo").toString(), nome);
    QCOMPARE(enviadas.first().value("tamanho").toInt(), 2048);
    // Written beside the link, never through it.
    QCOMPARE(QFileInfo(ligacao).symLinkTarget(), segredo);
    {
        QFile f(segredo);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytesSegredo);
    }

    // Drop-folder mode from the next pass on.
    IniFile config(TestServers::caminhoConfig(dados.path()));
    config.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("INI"));
    config.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), drop.path());
    const struct
    {
        QString arquivo;
        QString caminho;
        QString recusa; // what the refusal line says after the path as written
    } pedidos[] = {
        { QStringLiteral("chave.ini"), chave, QStringLiteral(" recusado: está na pasta de dados do programa.") },
        { QStringLiteral("ambiente.ini"), QStringLiteral("/proc/self/environ"),
            QStringLiteral(" (/proc/%1/environ) recusado: está em /proc.").arg(p.pid()) },
    };
    for (const auto &pedido : pedidos) {
        QFile f(QDir(drop.path()).filePath(pedido.arquivo));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ENVIO]\r\nDESTINO=+5511999990002\r\nTEXTO=Segue\r\nARQUIVO=" + pedido.caminho.toUtf8() + "\r\n");
    }
    for (const auto &pedido : pedidos) {
        QTRY_VERIFY2_WITH_TIMEOUT(p.temLinha("[ERRO] Arquivo INI " + pedido.arquivo + " excluído sem envio: anexo "
                                      + pedido.caminho + pedido.recusa),
            qPrintable(p.erros()), Prazo);
    }
    // MaxTentativas 0: given up at once.
    QCOMPARE(QDir(drop.path()).entryList(QDir::Files), QStringList());
    enviadas = saidas(dados.path());
    QCOMPARE(enviadas.size(), 1);
    QCOMPARE(enviadas.first().value("seuID").toString(), QStringLiteral("1"));
    p.parar();
    // Back on the table, for the fixture to drop it.
    config.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("SQLITE"));
    config.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), dados.filePath("base.db"));
}

// `make demo`: the sample tool's folder, then the program on it, as a newcomer runs them.
void TestE2E::demonstracao()
{
    QTemporaryDir dados;
    QProcess exemplo;
    exemplo.start(QStringLiteral(DRAVOLEN_EXEMPLO),
        { QStringLiteral("--pasta"), dados.path(), QStringLiteral("--motor"), QStringLiteral("SIMULADOR"),
            QStringLiteral("--exemplos") });
    QVERIFY(exemplo.waitForFinished(30000));
    QCOMPARE(exemplo.exitCode(), 0);
    const QString anexo = QDir(pastaAnexos()).filePath(QString::fromUtf8(LinhasExemplo[1].nomeArquivo));
    QFile::remove(anexo);

    const QString nomeConexao = QUuid::createUuid().toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nomeConexao);
    db.setDatabaseName(dados.filePath(QStringLiteral("Dravolen/") + NomeBaseExemplo));
    QVERIFY(db.open());
    auto status = [&](int id) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT STATUS FROM INTEGRACAO WHERE ID = ?"));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    };

    Programa p(dados.path());
    QVERIFY(p.iniciar());
    // The text and the attachment go and are confirmed; the refused destination comes back to the queue.
    QTRY_VERIFY_WITH_TIMEOUT(status(1) == 1 && status(2) == 1, Prazo);
    QTRY_VERIFY_WITH_TIMEOUT(
        p.temLinha("[ERRO] Erro retornado pelo WhatsApp para o ID 3: Número de destino não existe no WhatsApp"), Prazo);
    QVERIFY(p.temLinha("[INFO] Encontradas 4 mensagens no Banco."));
    QVERIFY(p.temLinha("[INFO] Arquivo encaminhado ao WhatsApp: pedido-1001.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(status(3), 0, Prazo);
    QCOMPARE(status(4), 0);
    QMap<QString, QJsonObject> porId;
    for (const QJsonObject &s : saidas(dados.path()))
        porId.insert(s.value("seuID").toString(), s);
    QCOMPARE(porId["2"].value("tamanho").toInt(), int(qstrlen(LinhasExemplo[1].conteudo)));
    QVERIFY(!porId.contains("4"));
    p.parar();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(nomeConexao);
}

QTEST_GUILESS_MAIN(TestE2E)
#include "TestE2E.moc"

// Every local user could read the data folder's login, destinations and contact names under the usual umask.
void TestE2E::permissoesDaPastaDeDados()
{
    const mode_t umaskAnterior = ::umask(022);
    const auto restaurar = qScopeGuard([umaskAnterior] { ::umask(umaskAnterior); });
    QTemporaryDir comum;
    TestServers::usarPastaDados(comum.path());
    const QString pastaDados = QDir(comum.path()).filePath(QStringLiteral("Dravolen"));
    std::unique_ptr<BancoEnvio> base;
    try {
        // The integration table lives outside the data folder, as a business system's does.
        base = std::make_unique<BancoEnvio>(comum.path(), "SQLITE", comum.filePath("base.db"), secoes(0, 0, 1));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    base->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("Texto") });
    // Saved through the program's own writer, as the dialog does (the fixture wrote it as a plain file).
    IniFile(TestServers::caminhoConfig(comum.path())).WriteString("Simulador", "Ack", "1");

    Programa p(comum.path());
    QVERIFY(p.iniciar());
    QTRY_VERIFY_WITH_TIMEOUT(base->status(1) == 1, Prazo);
    QTRY_VERIFY_WITH_TIMEOUT(p.erros().contains("ID 1 confirmado"), Prazo);
    // While it runs: the cache's -wal and -shm are there.
    QVERIFY(QFile::exists(QDir(pastaDados).filePath(QStringLiteral("DravolenCache.db-wal"))));
    QStringList fora = permissoesFora(pastaDados);
    QVERIFY2(fora.isEmpty(), qPrintable(fora.join(u'\n')));
    p.parar();
    QVERIFY(QFile::exists(QDir(pastaDados).filePath(QStringLiteral("SimuladorSaida.jsonl"))));
    QVERIFY(QFile::exists(QDir(pastaDados).filePath(QStringLiteral("Dravolen.lock"))));
    fora = permissoesFora(pastaDados);
    QVERIFY2(fora.isEmpty(), qPrintable(fora.join(u'\n')));
}

void TestE2E::travaComDiscoCheio_data()
{
    QTest::addColumn<bool>("travaDeixada"); // a killed program's lock file is there

    QTest::newRow("lock left by a killed program") << true;
    QTest::newRow("no lock file") << false;
}

// A crash on a full disk left the program saying "already running" at every start until a person came.
void TestE2E::travaComDiscoCheio()
{
    QFETCH(bool, travaDeixada);
    DiscoCheio disco;
    if (!disco.montado())
        QSKIP(qPrintable(disco.motivo()));
    QTemporaryDir fora;
    TestServers::usarPastaDados(disco.caminho());
    const QString pastaDados = QDir(disco.caminho()).filePath(QStringLiteral("Dravolen"));
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, disco.caminho(), "SQLITE", fora.filePath("base.db"), secoes(0, 0, 1));
    QVERIFY2(base, qPrintable(erroBase));
    base->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("Texto") });
    if (travaDeixada) {
        Programa morto(disco.caminho());
        QVERIFY(morto.iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(morto.temLinha("[INFO] Sistema Iniciado."), Prazo);
        morto.matar();
        QVERIFY(QFile::exists(QDir(pastaDados).filePath(QStringLiteral("Dravolen.lock"))));
        // Its first send must come from the next program.
        base->executar(QStringLiteral("UPDATE %1 SET STATUS = 0").arg(base->tabela()));
        QFile::remove(QDir(pastaDados).filePath(QStringLiteral("SimuladorSaida.jsonl")));
    }
    QVERIFY(disco.encher());

    Programa p(disco.caminho());
    QVERIFY(p.iniciar());
    if (travaDeixada) {
        QTRY_VERIFY_WITH_TIMEOUT(p.temLinha("[INFO] Sistema Iniciado."), Prazo);
    } else {
        const QString linha
            = QStringLiteral("[ERRO] Não foi possível criar o arquivo de trava em %1: disco cheio. Nova "
                             "tentativa em 30 s.")
                  .arg(pastaDados);
        QTRY_VERIFY2_WITH_TIMEOUT(p.temLinha(linha), qPrintable(p.erros()), Prazo);
        QVERIFY(!p.erros().contains("Sistema Iniciado."));
    }
    QVERIFY(p.rodando());
    QVERIFY(disco.esvaziar());
    // No person: the space comes back and the row goes, within the next attempt and the first pass.
    QTRY_VERIFY2_WITH_TIMEOUT(base->status(1) == 1, qPrintable(p.erros()), Prazo);
    QVERIFY(!p.erros().contains(QStringLiteral("já está em execução")));
    p.parar();
}

// Waiting for room for its lock, the program still ends on a service manager's signal.
void TestE2E::sinalDuranteEsperaDaTrava()
{
    DiscoCheio disco;
    if (!disco.montado())
        QSKIP(qPrintable(disco.motivo()));
    TestServers::usarPastaDados(disco.caminho());
    QVERIFY(QDir().mkpath(QDir(disco.caminho()).filePath(QStringLiteral("Dravolen"))));
    QVERIFY(disco.encher());

    Programa p(disco.caminho());
    QVERIFY(p.iniciar());
    QTRY_VERIFY2_WITH_TIMEOUT(
        p.erros().contains(QStringLiteral("Nova tentativa em 30 s.")), qPrintable(p.erros()), Prazo);
    p.sinalizar(SIGTERM);
    QVERIFY(p.terminou(Prazo));
    QCOMPARE(p.codigo(), 0);
    QVERIFY2(
        p.temLinha(QStringLiteral("[INFO] Encerramento solicitado pelo sistema (SIGTERM).")), qPrintable(p.erros()));
}
