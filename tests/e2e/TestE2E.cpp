#include "common/TestServers.h"
#include "config/IniFile.h"
#include "dispatch/BancoEnvio.h"
#include "e2e/Programa.h"
#include "exemplo/PastaExemplo.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest/QTest>

#include <memory>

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
    void demonstracao();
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
    std::unique_ptr<BancoEnvio> base;
    try {
        base = std::make_unique<BancoEnvio>(dados.path(), driver, dados.filePath("base.db"), secoes(0, 0, 1));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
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
    std::unique_ptr<BancoEnvio> base;
    try {
        base = std::make_unique<BancoEnvio>(dados.path(), "SQLITE", dados.filePath("base.db"), secoes(0, 0, 0));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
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
    std::unique_ptr<BancoEnvio> base;
    try {
        base = std::make_unique<BancoEnvio>(dados.path(), "SQLITE", dados.filePath("base.db"), secoes(1, 1, 1));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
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
