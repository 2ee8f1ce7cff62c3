// Over 500 lines on purpose: the pass's cases share the bench of engine, cache, journal and table
// (dispatch/Bancada) and test one class.

#include "dispatch/TestCicloEnvio.h"

#include "common/ArquivosTeste.h"
#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/FonteConfigurada.h"
#include "database/OperacaoBanco.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/CacheIDs.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/TentativasEnvio.h"
#include "platform/DravolenError.h"
#include "whatsapp/WPPTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest/QTest>

#include <atomic>
#include <unistd.h>

namespace {

constexpr int Prazo = 20000;

void drivers()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << "SQLITE";
    QTest::newRow("postgresql") << "PG";
}

std::unique_ptr<BancoEnvio> criarBanco(Bancada &b, const QString &driver, const QString &extra = {})
{
    return std::make_unique<BancoEnvio>(
        b.pastaDados(), driver, QDir(b.pastaDados()).filePath(QStringLiteral("base.db")), extra);
}

// Config.ini gets `conteudo` as the pass logs `gatilho`, as the dialog would save it at that moment.
void reescreverConfigEm(Bancada &b, const QString &gatilho, const QByteArray &conteudo)
{
    b.log.aoRegistrar = [config = b.caminhoConfig(), gatilho, conteudo](const QString &linha) {
        if (linha == gatilho) {
            QFile f(config);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(conteudo);
        }
    };
}

QByteArray bytes(int n, char c = 'x')
{
    return QByteArray(n, c);
}

} // namespace

#define BANCO(b, driver, ...)                                                                                          \
    std::unique_ptr<BancoEnvio> banco;                                                                                 \
    try {                                                                                                              \
        banco = criarBanco(b, driver, ##__VA_ARGS__);                                                                  \
    } catch (const DravolenError &e) {                                                                                 \
        QFAIL(qPrintable(e.message()));                                                                                \
    }

void TestCicloEnvio::fimAFim_data()
{
    drivers();
}

void TestCicloEnvio::fimAFim()
{
    QFETCH(QString, driver);
    Bancada b;
    QVERIFY(b.valida());
    BANCO(b, driver);
    QFile existente(QDir(b.pastaAnexos()).filePath(QStringLiteral("tabela.csv")));
    QVERIFY(existente.open(QIODevice::WriteOnly));
    existente.write(bytes(1234));
    existente.close();

    banco->inserir({ 1, QStringLiteral("+55 (11) 99999-8888"), QStringLiteral("Olá") });
    banco->inserir({ 2, QStringLiteral("(11) 3333-4444"), QStringLiteral("Boleto"),
        QStringLiteral("C:\\Docs\\boleto.pdf"), bytes(2048, 'b') });
    banco->inserir({ 3, QStringLiteral("(21) 2222-1111"), QStringLiteral("Tabela"), QStringLiteral("tabela.csv") });
    banco->inserir({ 4, QVariant(), QStringLiteral("sem destino") });
    banco->inserir({ 5, QStringLiteral("ligar depois"), QStringLiteral("sem digitos") });
    banco->inserir({ 6, QStringLiteral("5511999998888"), QStringLiteral("BLOB sem nome"), QString(), bytes(10) });
    banco->inserir(
        { 7, QStringLiteral("+1 555 0100"), QStringLiteral("Nome sem arquivo"), QStringLiteral("falta.pdf") });
    banco->inserir({ 8, QStringLiteral("+55 11 4444-5555"), QStringLiteral("ja feito"), QVariant(), {}, 1 });

    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QCOMPARE(b.timer(), (QList<bool> { false, true }));

    const QStringList log = b.log.linhas();
    QVERIFY2(log.contains("I: Encontradas 7 mensagens no Banco."), qPrintable(log.join('\n')));
    QVERIFY(log.contains("I: ⚡ Fila ociosa ou 1º envio. Disparo imediato (Anti-Ban pulado)."));
    QVERIFY(log.contains("I: >>> Enviando (DB) para 5511999998888..."));
    QVERIFY(log.contains("I: Arquivo encaminhado ao WhatsApp: boleto.pdf"));
    QVERIFY(log.contains("I: Arquivo encaminhado ao WhatsApp: tabela.csv"));
    QVERIFY(log.contains("I: ID 2 aguardando confirmação do WhatsApp..."));
    QCOMPARE(b.log.contar("I: >>> Enviando (DB)"), 5);
    QVERIFY(b.FHoraUltimoEnvio > 0);

    // The sandbox acknowledges at once: every handed-over row ends processed, the skipped ones stay.
    for (int id : { 1, 2, 3, 6, 7 })
        QTRY_COMPARE_WITH_TIMEOUT(banco->status(id), 1, Prazo);
    QVERIFY(banco->dataProcessado(1).toDate().isValid());
    QCOMPARE(banco->status(4), 0);
    QCOMPARE(banco->status(5), 0);
    QCOMPARE(banco->status(8), 1);

    QMap<QString, QJsonObject> porId;
    for (const QJsonObject &s : b.saidas())
        porId.insert(s.value("seuID").toString(), s);
    QCOMPARE(porId.size(), 5);
    QCOMPARE(porId["1"].value("destino").toString(), QStringLiteral("5511999998888@c.us"));
    QCOMPARE(porId["1"].value("operacao").toString(), QStringLiteral("SendTextMessageEx"));
    QCOMPARE(porId["1"].value("texto").toString(), QStringLiteral("Olá"));
    QCOMPARE(porId["1"].value("seuID2").toString(), QStringLiteral("0"));
    QCOMPARE(porId["2"].value("destino").toString(), QStringLiteral("551133334444@c.us"));
    QCOMPARE(porId["2"].value("operacao").toString(), QStringLiteral("SendFileMessageEx"));
    QCOMPARE(porId["2"].value("texto").toString(), QStringLiteral("Boleto"));
    QCOMPARE(porId["2"].value("tamanho").toInt(), 2048);
    QCOMPARE(porId["3"].value("tamanho").toInt(), 1234);
    QCOMPARE(porId["6"].value("destino").toString(), QStringLiteral("555511999998888@c.us"));
    QCOMPARE(porId["6"].value("operacao").toString(), QStringLiteral("SendTextMessageEx"));
    QCOMPARE(porId["7"].value("destino").toString(), QStringLiteral("15550100@c.us"));
    QCOMPARE(porId["7"].value("operacao").toString(), QStringLiteral("SendTextMessageEx"));

    // Every attachment file sent from the folder is deleted afterwards, found there or written there.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(b.pastaAnexos()).isEmpty(), Prazo);
}

void TestCicloEnvio::nadaDeBancoNaThreadPrincipal_data()
{
    drivers();
}

void TestCicloEnvio::nadaDeBancoNaThreadPrincipal()
{
    // The browser engine raises WhatsApp's results on the window's thread: settling them, their
    // time-outs and the learning of IDs must leave that thread free of database work.
    QFETCH(QString, driver);
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    Bancada b(simulador, SimuladorEngine::Thread::Criadora);
    QVERIFY(b.valida());
    BANCO(b, driver);
    constexpr int quantos = 300;
    banco->inserirVarios(1, quantos, QStringLiteral("+5511999990001"));

    std::atomic<int> resultados { 0 };
    std::atomic<int> foraDaPrincipal { 0 };
    QObject::connect(
        b.wpp.get(), &TWPPConnect::OnGet_sendTextMessageEx, b.wpp.get(),
        [&](const TResponsesendTextMessage *) {
            ++resultados;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++foraDaPrincipal;
        },
        Qt::DirectConnection);
    QVERIFY(b.conectar());

    const quint64 antes = OperacaoBanco::NaThreadPrincipal();
    QVERIFY(b.passo(120000));
    QTRY_COMPARE_WITH_TIMEOUT(resultados.load(), quantos, 120000);
    QVERIFY(b.trabalhador->AguardarOcioso(120000));
    QCOMPARE(OperacaoBanco::NaThreadPrincipal() - antes, quint64(0));
    QCOMPARE(foraDaPrincipal.load(), 0);
    QCOMPARE(banco->contar(QStringLiteral("STATUS = 1")), quantos);
}

void TestCicloEnvio::anexoNaoSaiDaPasta_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("gravado"); // in the attachment folder; empty: the text goes alone
    QTest::newRow("subida com barra") << "../fora.txt"
                                      << "fora.txt";
    QTest::newRow("subida com contrabarra") << "..\\..\\fora.txt"
                                            << "fora.txt";
    QTest::newRow("absoluto") << "/tmp/dravolen-fora.txt"
                              << "dravolen-fora.txt";
    QTest::newRow("ponto-ponto") << ".."
                                 << "";
    QTest::newRow("termina em barra") << "docs/"
                                      << "";
}

void TestCicloEnvio::anexoNaoSaiDaPasta()
{
    QFETCH(QString, nome);
    QFETCH(QString, gravado);
    Bancada b;
    BANCO(b, "SQLITE");
    b.exclusao->setEspera(3600000); // keep the file to look at it
    banco->inserir({ 1, QStringLiteral("+5511999998888"), QStringLiteral("t"), nome, bytes(64) });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
    const QJsonObject saida = b.saidas().first();
    const QDir anexos(b.pastaAnexos());
    if (gravado.isEmpty()) {
        QCOMPARE(saida.value("operacao").toString(), QStringLiteral("SendTextMessageEx"));
        QVERIFY(anexos.isEmpty());
    } else {
        QCOMPARE(saida.value("arquivo").toString(), gravado);
        QCOMPARE(anexos.entryList(QDir::Files), QStringList { gravado });
    }
    // Nothing beside or above the attachment folder.
    QCOMPARE(QDir(QFileInfo(b.pastaAnexos()).absolutePath()).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/dravolen-fora.txt")));
}

void TestCicloEnvio::erroNaLinhaDevolveEContinua_data()
{
    drivers();
}

void TestCicloEnvio::erroNaLinhaDevolveEContinua()
{
    QFETCH(QString, driver);
    Bancada b;
    BANCO(b, driver);
    // No attachment folder: the BLOB cannot be written once the row is claimed.
    QVERIFY(QDir(b.pastaAnexos()).removeRecursively());
    banco->inserir(
        { 1, QStringLiteral("+5511999990001"), QStringLiteral("com anexo"), QStringLiteral("a.pdf"), bytes(100) });
    banco->inserir({ 2, QStringLiteral("+5511999990002"), QStringLiteral("texto") });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QCOMPARE(banco->status(1), 0);
    bool achou = false;
    for (const QString &l : b.log.linhas())
        achou = achou || l.startsWith(QStringLiteral("E: Erro no envio ID 1: "));
    QVERIFY2(achou, qPrintable(b.log.linhas().join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(2), 1, Prazo);
    QCOMPARE(b.saidas().size(), 1);
}

void TestCicloEnvio::reivindicacaoPerdida()
{
    Bancada b;
    BANCO(b, "SQLITE");
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("um") });
    banco->inserir({ 2, QStringLiteral("+5511999990002"), QStringLiteral("dois") });
    // Another dispatcher takes row 2 between the listing and its claim.
    BancoEnvio *bancoPtr = banco.get();
    b.log.aoRegistrar = [bancoPtr](const QString &linha) {
        if (linha == QLatin1String(">>> Enviando (DB) para 5511999990002..."))
            bancoPtr->executar(
                QStringLiteral("UPDATE ") + bancoPtr->tabela() + QStringLiteral(" SET STATUS = 2 WHERE ID = 2"));
    };
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QVERIFY(b.log.contem("I: ID 2 não estava mais pendente. Envio ignorado."));
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 1, Prazo);
    QCOMPARE(b.saidas().first().value("seuID").toString(), QStringLiteral("1"));
    QCOMPARE(banco->status(2), 2);
}

void TestCicloEnvio::fonteTrocadaDuranteOPasso()
{
    // The administrator points Config.ini at another table while a pass is under way: the rows the
    // pass listed are claimed where they were listed, and WhatsApp's answers settle them there too,
    // never the rows with the same IDs in the other table.
    SimuladorConfig simulador;
    simulador.DestinosComErro = QStringList { QStringLiteral("5511999990002") };
    Bancada b(simulador);
    const QString config = b.caminhoConfig();
    BANCO(b, "SQLITE");
    std::unique_ptr<BancoEnvio> outra = std::move(banco);
    QFile arquivo(config);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QByteArray paraOutra = arquivo.readAll();
    arquivo.close();
    banco = criarBanco(b, "SQLITE");
    for (int id = 1; id <= 3; ++id) {
        outra->inserir({ id, QStringLiteral("+551199999000%1").arg(id), QStringLiteral("outra %1").arg(id) });
        banco->inserir({ id, QStringLiteral("+551199999000%1").arg(id), QStringLiteral("listada %1").arg(id) });
    }
    reescreverConfigEm(b, QStringLiteral("ID 1 aguardando confirmação do WhatsApp..."), paraOutra);
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    b.log.aoRegistrar = nullptr;
    QCOMPARE(banco->contar(QStringLiteral("STATUS = 0")), 0);
    QCOMPARE(outra->contar(QStringLiteral("STATUS = 2")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 3, Prazo);
    for (const QJsonObject &saida : b.saidas())
        QVERIFY(saida.value("texto").toString().startsWith(QStringLiteral("listada ")));

    // Confirmed: marked processed where they were listed. Refused: back in that table's queue.
    QTRY_COMPARE_WITH_TIMEOUT(banco->contar(QStringLiteral("STATUS = 1")), 2, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(2), 0, Prazo);
    QCOMPARE(outra->contar(QStringLiteral("STATUS = 0")), 3);
    QCOMPARE(b.log.contar("E: "), 1); // the refusal's line
}

void TestCicloEnvio::fonteTrocadaParaOutroArquivo()
{
    // The same, with the other table in another database file under the same name: WhatsApp's answers
    // come after the change, and the worker opens its first connection for them. It opens the file the
    // rows were listed from.
    SimuladorConfig simulador;
    simulador.AckAposMs = 1500;
    Bancada b(simulador);
    const QString config = b.caminhoConfig();
    BANCO(b, "SQLITE");
    const QString listada = QDir(b.pastaDados()).filePath(QStringLiteral("base.db"));
    const QString outra = QDir(b.pastaDados()).filePath(QStringLiteral("outra.db"));
    QVERIFY(QFile::copy(listada, outra));
    const auto statusEm = [&](const QString &arquivo, const QString &sql) {
        const QString nome = QStringLiteral("leitura-") + QFileInfo(arquivo).baseName();
        QVariantList valores;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
            db.setDatabaseName(arquivo);
            QSqlQuery q(db);
            if (db.open() && q.exec(sql))
                while (q.next())
                    valores.append(q.value(0));
        }
        QSqlDatabase::removeDatabase(nome);
        return valores;
    };
    for (int id = 1; id <= 2; ++id) {
        const QString valores = QStringLiteral("VALUES (%1, '+551199999000%1', 'linha %1', 0)").arg(id);
        for (const QString &arquivo : { listada, outra })
            statusEm(
                arquivo, QStringLiteral("INSERT INTO %1 (ID, DESTINO, TEXTO, STATUS) ").arg(banco->tabela()) + valores);
    }
    QFile arquivo(config);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QByteArray paraOutra = arquivo.readAll();
    arquivo.close();
    QVERIFY(paraOutra.contains(listada.toUtf8()));
    paraOutra.replace(listada.toUtf8(), outra.toUtf8());
    reescreverConfigEm(b, QStringLiteral("ID 2 aguardando confirmação do WhatsApp..."), paraOutra);
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    b.log.aoRegistrar = nullptr;
    // The pass ends once the component has both messages; its engine writes them on its own thread.
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 2, Prazo);
    const QString status = QStringLiteral("SELECT STATUS FROM %1 ORDER BY ID").arg(banco->tabela());
    QTRY_COMPARE_WITH_TIMEOUT(statusEm(listada, status), (QVariantList { 1, 1 }), Prazo);
    QCOMPARE(statusEm(outra, status), (QVariantList { 0, 0 }));
}

void TestCicloEnvio::consultaL1L2()
{
    Bancada b;
    BANCO(b, "SQLITE");
    QVERIFY(GravarCacheIDAgora(ObterCaminhoCache(), "5511999990003", "3@lid", ""));
    const QString a = QStringLiteral("+5511999990001");
    const QString c = QStringLiteral("+5511999990002");
    const QString conhecido = QStringLiteral("+5511999990003");
    int id = 0;
    for (const QString &destino : { a, a, conhecido, a, c, a })
        banco->inserir({ ++id, destino, QStringLiteral("m") });
    // Learning while the pass runs would turn later L1 lines into L2 ones: the first pass learns nothing.
    QObject::disconnect(b.wpp.get(), nullptr, b.aprendizado.get(), nullptr);
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QStringList decisoes;
    for (const QString &l : b.log.linhas()) {
        if (l.contains("CACHE L") || l.contains("DEPURADOR"))
            decisoes.append(l);
    }
    const QString pedido = QStringLiteral("I: [DEPURADOR] Solicitando validação WPPConnect1.GetPnLidEntry(%1@c.us)");
    const QString l1 = QStringLiteral("I: ⚡ [CACHE L1] Destino idêntico ao anterior. Consulta na Meta pulada!");
    QCOMPARE(decisoes,
        (QStringList { pedido.arg("5511999990001"), l1,
            "I: ⚡ [CACHE L2] Destino (5511999990003) já conhecido. Consulta na Meta pulada!", l1,
            pedido.arg("5511999990002"), pedido.arg("5511999990001") }));

    // The sandbox's answers are learned, so a later pass knows both numbers.
    QTRY_COMPARE_WITH_TIMEOUT(banco->contar("STATUS = 1"), 6, Prazo);
    b.aprendizado->Conectar(b.wpp.get());
    banco->executar(QStringLiteral("UPDATE ") + banco->tabela() + QStringLiteral(" SET STATUS = 0"));
    QVERIFY(b.passo());
    QTRY_VERIFY_WITH_TIMEOUT(
        b.log.contem("I: ✓ APRENDIZADO: Tel (5511999990002) | Nome (Contato Simulado 0002)"), Prazo);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Prazo));
    QTRY_COMPARE_WITH_TIMEOUT(banco->contar("STATUS = 1"), 6, Prazo);
    banco->executar(QStringLiteral("UPDATE ") + banco->tabela() + QStringLiteral(" SET STATUS = 0"));
    b.log.limpar();
    QVERIFY(b.passo());
    QCOMPARE(b.log.contar("I: ⚡ [CACHE L2]"), 6);
    QCOMPARE(b.log.contar("I: [DEPURADOR]"), 0);
}

void TestCicloEnvio::antiBan_data()
{
    QTest::addColumn<qint64>("segundosDesdeUltimo");
    QTest::addColumn<qint64>("sorteado");
    QTest::addColumn<QString>("linha");
    QTest::addColumn<int>("passos");
    QTest::newRow("primeiro envio") << qint64(-1) << qint64(5000)
                                    << "I: ⚡ Fila ociosa ou 1º envio. Disparo imediato (Anti-Ban pulado)." << 0;
    QTest::newRow("61 s") << qint64(61) << qint64(5000)
                          << "I: ⚡ Fila ociosa ou 1º envio. Disparo imediato (Anti-Ban pulado)." << 0;
    QTest::newRow("60 s") << qint64(60) << qint64(3001) << "I: ⏳ Aguardando 3s (Anti-Ban)..." << 7;
    QTest::newRow("0 s") << qint64(0) << qint64(10999) << "I: ⏳ Aguardando 10s (Anti-Ban)..." << 22;
    QTest::newRow("sorteio zero") << qint64(5) << qint64(0) << QString() << 0;
}

void TestCicloEnvio::antiBan()
{
    QFETCH(qint64, segundosDesdeUltimo);
    QFETCH(qint64, sorteado);
    QFETCH(QString, linha);
    QFETCH(int, passos);
    Bancada b;
    BANCO(b, "SQLITE");
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    const qint64 agora = 1'700'000'000'000;
    b.FHoraUltimoEnvio = segundosDesdeUltimo < 0 ? 0 : agora - segundosDesdeUltimo * 1000 - 999;
    b.ciclo->setRelogio({ .desdeEpoca = [agora] { return agora; } });
    b.ciclo->setSortearAtraso(
        [sorteado](int minimo, int maximo) { return minimo == 3 && maximo == 10 ? sorteado : qint64(-1); });
    std::atomic<int> dormidos { 0 };
    b.ciclo->setDormir([&dormidos](int ms) { dormidos += ms == 500 ? 1 : 1000; });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QCOMPARE(dormidos.load(), passos);
    const QStringList log = b.log.linhas();
    QCOMPARE(log.size() > 1 ? log.at(1) : QString(),
        linha.isEmpty() ? QStringLiteral("I: >>> Enviando (DB) para 5511999990001...") : linha);
    QCOMPARE(b.FHoraUltimoEnvio.load(), agora);
}

// Told once for each value written, not at every pass; the defaults pace the sends meanwhile.
void TestCicloEnvio::atrasoInvalidoDitoUmaVez()
{
    Bancada b;
    BANCO(b, "SQLITE", QStringLiteral("[Config]\r\nMinDelaySec=-1\r\nMaxDelaySec=-1"));
    std::atomic<int> comPadroes { 0 };
    b.ciclo->setSortearAtraso([&comPadroes](int minimo, int maximo) {
        comPadroes += minimo == 3 && maximo == 10 ? 1 : 0;
        return qint64(0);
    });
    QVERIFY(b.conectar());
    b.log.limpar();
    const QString negativos = QStringLiteral("E: Atraso anti-ban inválido no Config.ini (MinDelaySec=-1, "
                                             "MaxDelaySec=-1): use segundos inteiros não negativos, com MinDelaySec "
                                             "até MaxDelaySec. Usados MinDelaySec=3 e MaxDelaySec=10.");
    const auto passos = [&](const QString &minimo, const QString &maximo) {
        IniFile ini(b.caminhoConfig());
        ini.WriteString(QStringLiteral("Config"), QStringLiteral("MinDelaySec"), minimo);
        ini.WriteString(QStringLiteral("Config"), QStringLiteral("MaxDelaySec"), maximo);
        return b.passo() && b.passo();
    };
    QVERIFY(passos(QStringLiteral("-1"), QStringLiteral("-1")));
    QCOMPARE(b.log.linhas(), QStringList { negativos });
    QVERIFY(passos(QStringLiteral("abc"), QStringLiteral("-1")));
    QCOMPARE(b.log.contar(QStringLiteral("E: Atraso anti-ban inválido no Config.ini (MinDelaySec=abc, ")), 1);
    QVERIFY(passos(QStringLiteral("1"), QStringLiteral("2")));
    QVERIFY(passos(QStringLiteral("-1"), QStringLiteral("-1")));
    QCOMPARE(b.log.contar(negativos), 2);
    QCOMPARE(b.log.contar(QStringLiteral("E: ")), 3);

    // A row paced by the defaults.
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    b.FHoraUltimoEnvio = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(b.passo());
    QCOMPARE(comPadroes.load(), 1);
}

void TestCicloEnvio::encerramentoDuranteEspera()
{
    Bancada b;
    BANCO(b, "SQLITE");
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    b.FHoraUltimoEnvio = QDateTime::currentMSecsSinceEpoch();
    b.ciclo->setSortearAtraso([](int, int) { return qint64(5000); });
    int dormidos = 0;
    CicloEnvio *ciclo = b.ciclo.get();
    b.ciclo->setDormir([&dormidos, ciclo](int) {
        if (++dormidos == 2)
            ciclo->Encerrar();
    });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QCOMPARE(dormidos, 2);
    QCOMPARE(banco->status(1), 0);
    QCOMPARE(b.log.contar("I: >>> Enviando"), 0);
    QCOMPARE(b.timer(), (QList<bool> { false, true }));
    QVERIFY(!b.ciclo->EnviarMensagensBanco());
}

void TestCicloEnvio::naoAutenticado()
{
    Bancada b;
    // A data source that would fail loudly if the pass reached it.
    QVERIFY(TestServers::escreverBanco(b.pastaDados(), "SQLITE", { {}, {}, {}, {}, "/nao/existe.db" }));
    QVERIFY(b.passo());
    QCOMPARE(b.log.linhas(), QStringList());
    QCOMPARE(b.timer(), (QList<bool> { false, true }));
    QVERIFY(!QFile::exists(ObterCaminhoCache()) || QFileInfo(ObterCaminhoCache()).size() == 0);
}

void TestCicloEnvio::umPassoPorVez()
{
    Bancada b;
    BANCO(b, "SQLITE");
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    banco->inserir({ 2, QStringLiteral("+5511999990002"), QStringLiteral("m") });
    b.FHoraUltimoEnvio = QDateTime::currentMSecsSinceEpoch();
    b.ciclo->setSortearAtraso([](int, int) { return qint64(500); });
    QSemaphore noMeio, liberar;
    b.ciclo->setDormir([&](int) {
        noMeio.release();
        liberar.acquire();
    });
    QVERIFY(b.conectar());
    // Emitted on the pass's thread: counted on this one, through the event loop.
    QObject receptor;
    int fim = 0;
    connect(
        b.ciclo.get(), &CicloEnvio::PassoConcluido, &receptor, [&fim] { ++fim; }, Qt::QueuedConnection);
    QVERIFY(b.ciclo->EnviarMensagensBanco());
    QVERIFY(noMeio.tryAcquire(1, Prazo));
    // The component's connect switches the timer on during the pass; its ticks start nothing.
    b.ciclo->tmr_enviarMensagensTimer();
    QVERIFY(!b.ciclo->EnviarMensagensBanco());
    QVERIFY(b.ciclo->emExecucao());
    liberar.release(100);
    QTRY_COMPARE_WITH_TIMEOUT(fim, 1, Prazo);
    QVERIFY(b.ciclo->AguardarFim(Prazo));
    QCOMPARE(b.log.contar("I: Encontradas"), 1);
    QCOMPARE(b.timer(), (QList<bool> { false, true }));
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 2, Prazo);
}

void TestCicloEnvio::semConfirmacaoVoltaParaFila()
{
    SimuladorConfig semAck;
    semAck.Ack = 0;
    Bancada b(semAck);
    BANCO(b, "PG");
    b.confirmacao->agenda().setDuracao(300);
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_VERIFY_WITH_TIMEOUT(b.log.contem("E: Timeout na confirmação do ID 1. Registro devolvido para a fila."), Prazo);
    QCOMPARE(banco->status(1), 0);
}

void TestCicloEnvio::limpezaModos()
{
    Bancada b;
    BANCO(b, "SQLITE", QStringLiteral("[Config]\r\nCleanMode=1"));
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    // The sandbox writes its output on its own thread.
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().value(0).value("seuID2").toString(), QStringLiteral("1"), Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(1), int(BancoEnvio::SemLinha), Prazo);

    IniFile(b.caminhoConfig()).WriteString("Config", "CleanMode", "2");
    IniFile(b.caminhoConfig()).WriteString("Config", "CleanDays", "10");
    banco->inserir(
        { 2, QStringLiteral("+5511"), QStringLiteral("velho"), {}, {}, 1, QDate::currentDate().addDays(-11) });
    banco->inserir(
        { 3, QStringLiteral("+5511"), QStringLiteral("recente"), {}, {}, 1, QDate::currentDate().addDays(-10) });
    QVERIFY(b.passo());
    QCOMPARE(banco->status(2), int(BancoEnvio::SemLinha));
    QCOMPARE(banco->status(3), 1);
}

void TestCicloEnvio::falhasDeConexaoEConsulta()
{
    Bancada b;
    QVERIFY(b.conectar());
    QVERIFY(TestServers::escreverBanco(b.pastaDados(), "SQLITE", { {}, {}, {}, {}, "/nao/existe.db" }));
    QVERIFY(b.passo());
    QCOMPARE(b.log.linhas(), QStringList { "E: Erro Thread: Falha ao conectar no banco." });

    b.log.limpar();
    BANCO(b, "SQLITE");
    IniFile(b.caminhoConfig()).WriteString("Mapeamento", "Tabela", "NAO_EXISTE");
    QVERIFY(b.passo());
    QCOMPARE(b.log.linhas().size(), 1);
    QVERIFY(b.log.linhas().first().startsWith("E: Erro ao consultar tabela: "));

    // A name that is not an identifier never reaches the data source.
    b.log.limpar();
    IniFile(b.caminhoConfig()).WriteString("Mapeamento", "Tabela", banco->tabela() + "; DROP TABLE x");
    QVERIFY(b.passo());
    QVERIFY(b.log.linhas().value(0).startsWith("E: Erro ao consultar tabela: "));

    // A mapped column the table lacks fails each row, which keeps its status.
    b.log.limpar();
    IniFile(b.caminhoConfig()).WriteString("Mapeamento", "Tabela", banco->tabela());
    IniFile(b.caminhoConfig()).WriteString("Mapeamento", "CampoTexto", "MENSAGEM");
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    QVERIFY(b.passo());
    QVERIFY2(
        b.log.contem("E: Erro no envio ID 1: Campo 'MENSAGEM' não encontrado"), qPrintable(b.log.linhas().join('\n')));
    QCOMPARE(banco->status(1), 0);
}

void TestCicloEnvio::identificadores64_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << "SQLITE";
    QTest::newRow("postgresql") << "PG";
    QTest::newRow("mariadb") << "MYSQL";
    QTest::newRow("firebird") << "FB";
}

void TestCicloEnvio::identificadores64()
{
    QFETCH(QString, driver);
    Bancada b;
    BANCO(b, driver);
    // Each around a limit where a 32-bit integer, or a JavaScript number, would turn it into another.
    const QList<qint64> ids { 1, 2147483647LL, 2147483648LL, 4294967297LL, 9007199254740993LL, 9223372036854775807LL };
    QMap<QString, QString> destinoPorId;
    for (int i = 0; i < ids.size(); ++i) {
        const QString destino = QStringLiteral("55119999900%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        destinoPorId.insert(QString::number(ids[i]), destino + QStringLiteral("@c.us"));
        banco->inserir({ ids[i], QString(QStringLiteral("+") + destino), QStringLiteral("Mensagem %1").arg(ids[i]) });
    }
    QVERIFY(b.conectar());
    QVERIFY(b.passo());

    for (qint64 id : ids)
        QTRY_COMPARE_WITH_TIMEOUT(banco->status(id), 1, Prazo);
    QMap<QString, QString> enviados;
    for (const QJsonObject &s : b.saidas()) {
        QCOMPARE(s.value("texto").toString(), QStringLiteral("Mensagem ") + s.value("seuID").toString());
        enviados.insert(s.value("seuID").toString(), s.value("destino").toString());
    }
    QCOMPARE(enviados, destinoPorId);
    // The worker logs the marking after its statement returns, which the status read above may see first.
    for (qint64 id : ids) {
        QTRY_VERIFY2_WITH_TIMEOUT(b.log.contem(QStringLiteral("I: Registro ID %1 marcado como processado.").arg(id)),
            qPrintable(b.log.linhas().join('\n')), Prazo);
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.log.contar("I: ID "), 2 * ids.size(), Prazo); // waiting and confirmed, nothing else
}

void TestCicloEnvio::identificadorNaoInteiro_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("tipo"); // the identifier column's type; empty: BIGINT
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<QString>("enviadoComo"); // empty: the row is skipped, naming `comoTexto`
    QTest::addColumn<QString>("comoTexto");

    // SQLite keeps what does not fit its column's affinity as it came.
    QTest::newRow("sqlite: fraction") << "SQLITE" << QString() << QVariant(1.5) << QString() << "1.5";
    QTest::newRow("sqlite: text") << "SQLITE" << QString() << QVariant(QStringLiteral("abc")) << QString() << "abc";
    QTest::newRow("sqlite: 2^64") << "SQLITE" << QString() << QVariant(18446744073709551616.0) << QString()
                                  << "18446744073709552000";
    QTest::newRow("sqlite: whole double") << "SQLITE" << QString() << QVariant(42.0) << "42" << QString();
    QTest::newRow("postgresql: numeric fraction")
        << "PG"
        << "NUMERIC(30,1)" << QVariant(QStringLiteral("1.5")) << QString() << "1.5";
    QTest::newRow("postgresql: numeric 2^64")
        << "PG"
        << "NUMERIC(30,1)" << QVariant(QStringLiteral("18446744073709551616")) << QString() << "18446744073709551616.0";
    QTest::newRow("postgresql: numeric 2^63-1, exact")
        << "PG"
        << "NUMERIC(30,1)" << QVariant(QStringLiteral("9223372036854775807")) << "9223372036854775807" << QString();
    QTest::newRow("postgresql: text") << "PG"
                                      << "VARCHAR(40)" << QVariant(QStringLiteral("A-17")) << QString() << "A-17";
}

void TestCicloEnvio::identificadorNaoInteiro()
{
    QFETCH(QString, driver);
    QFETCH(QString, tipo);
    QFETCH(QVariant, valor);
    QFETCH(QString, enviadoComo);
    QFETCH(QString, comoTexto);
    Bancada b;
    BANCO(b, driver);
    if (!tipo.isEmpty())
        banco->executar(QStringLiteral("ALTER TABLE %1 ALTER COLUMN ID TYPE %2").arg(banco->tabela(), tipo));
    banco->inserir({ valor, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());

    if (enviadoComo.isEmpty()) {
        // Never cut or rounded into another row's identifier: skipped, and said so.
        const QString linha
            = QStringLiteral("E: ID %1 não é um número inteiro de 64 bits. Envio ignorado.").arg(comoTexto);
        QVERIFY2(b.log.contem(linha), qPrintable(b.log.linhas().join('\n')));
        QCOMPARE(b.log.contar("E: "), 1);
        QCOMPARE(b.saidas().size(), 0);
        QCOMPARE(banco->contar(QStringLiteral("STATUS = 0")), 1);
        // Met again by every pass, told once a run, and never announced as being sent.
        QVERIFY(b.passo());
        QCOMPARE(b.log.contar("E: "), 1);
        QCOMPARE(b.log.contar("I: >>> Enviando"), 0);
        QCOMPARE(b.saidas().size(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(banco->contar(QStringLiteral("STATUS = 1")), 1, Prazo);
        QCOMPARE(b.saidas().size(), 1);
        QCOMPARE(b.saidas().first().value("seuID").toString(), enviadoComo);
    }
}

void TestCicloEnvio::timeoutNaoDevolveEntregaNova_data()
{
    drivers();
}

void TestCicloEnvio::timeoutNaoDevolveEntregaNova()
{
    QFETCH(QString, driver);
    SimuladorConfig recusa;
    recusa.Ack = -1;
    recusa.AckAposMs = 1000;
    Bancada b(recusa);
    BANCO(b, driver);
    AgendaTimeouts &agenda = b.confirmacao->agenda();
    std::atomic<qint64> agora { 0 };
    agenda.setRelogio({ .monotonico = [&agora] { return agora.load(); } });
    QList<qint64> vencidos; // emitted on this thread, by DispararVencidos below
    connect(&agenda, &AgendaTimeouts::Vencido, this, [&vencidos](qint64 id) { vencidos.append(id); });
    const QString naoConfirmou
        = QStringLiteral("E: WhatsApp não confirmou o texto do ID 1 (ACK -1). Registro devolvido para a fila.");
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    QVERIFY(b.conectar());

    // The first hand-over is settled as failed a second later: its time-out goes with it.
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.log.contar(naoConfirmou), 1, Prazo);
    QCOMPARE(banco->status(1), 0);
    QCOMPARE(agenda.pendentes(), 0);

    // A fresh hand-over 7 s later; the first one's 90 s end while it awaits its own result.
    agora = 7000;
    QVERIFY(b.passo());
    QCOMPARE(agenda.pendentes(), b.log.contar(naoConfirmou) == 1 ? 1 : 0);
    agora = 90000;
    agenda.DispararVencidos();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Prazo));
    QCOMPARE(vencidos, QList<qint64>());
    QCOMPARE(b.log.contar("E: Timeout na confirmação"), 0);

    // The second hand-over is settled by its own result, which also ends its time-out.
    QTRY_COMPARE_WITH_TIMEOUT(b.log.contar(naoConfirmou), 2, Prazo);
    QCOMPARE(agenda.pendentes(), 0);
    agora = 200000;
    agenda.DispararVencidos();
    QCOMPARE(vencidos, QList<qint64>());
    QCOMPARE(b.saidas().size(), 2);
}

void TestCicloEnvio::marcacaoFalhaMantemTimeout_data()
{
    drivers();
}

void TestCicloEnvio::marcacaoFalhaMantemTimeout()
{
    QFETCH(QString, driver);
    Bancada b;
    // The claim and the return work; the marking names a column the table lacks.
    BANCO(b, driver, QStringLiteral("CampoDataProc=NAO_EXISTE"));
    AgendaTimeouts &agenda = b.confirmacao->agenda();
    std::atomic<qint64> agora { 0 };
    agenda.setRelogio({ .monotonico = [&agora] { return agora.load(); } });
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("m") });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());

    const QString falhou = QStringLiteral(
        "E: Confirmação do WhatsApp recebida para o ID 1 (ACK 1, mensagem %1), mas a marcação como processado "
        "falhou. O WhatsApp será consultado antes de o registro voltar para a fila.");
    QTRY_VERIFY_WITH_TIMEOUT(b.log.contar("E: Confirmação do WhatsApp recebida") == 1, Prazo);
    const QString mensagemId = b.saidas().value(0).value("mensagemId").toString();
    QVERIFY(b.log.contem(falhou.arg(mensagemId)));
    QCOMPARE(b.log.contar("I: ID 1 confirmado pelo WhatsApp"), 0);
    QCOMPARE(b.log.contar("E: Erro ao marcar registro ID 1: "), 1);
    QCOMPARE(banco->status(1), 2);

    // The time-out stays with the hand-over. WhatsApp has the message, so the row is never handed over
    // again: the marking is tried once more each period, and each failure says so.
    QCOMPARE(agenda.pendentes(), 1);
    for (int periodo = 1; periodo <= 2; ++periodo) {
        // Well past any deadline the previous period may have armed; fired until the action is armed again.
        agora = 1000000LL * periodo;
        QTRY_VERIFY_WITH_TIMEOUT(
            (agenda.DispararVencidos(), b.log.contar("E: Erro ao marcar registro ID 1: ") == 1 + periodo), Prazo);
        // The failure's line comes before its time-out is armed again, on this period's clock: moved on
        // earlier, the clock would put the next deadline out of reach of the next period.
        QTRY_COMPARE_WITH_TIMEOUT(agenda.pendentes(), 1, Prazo);
    }
    QCOMPARE(b.log.contar("E: Timeout na confirmação"), 0);
    QCOMPARE(banco->status(1), 2);
    QVERIFY(b.passo());
    QCOMPARE(b.saidas().size(), 1);
}

void TestCicloEnvio::anexoSoPeloNomeFicaAteConcluir_data()
{
    drivers();
}

void TestCicloEnvio::anexoSoPeloNomeFicaAteConcluir()
{
    QFETCH(QString, driver);
    SimuladorConfig simulador;
    simulador.DestinosComErro = QStringList { QStringLiteral("5511999990009") };
    Bancada b(simulador);
    BANCO(b, driver);
    const QString contrato = QDir(b.pastaAnexos()).filePath(QStringLiteral("contrato.pdf"));
    escreverBytes(contrato, bytes(1234, 'c'));
    // Row 1's first send fails; row 2 names the same file and is confirmed at once.
    banco->inserir({ 1, QStringLiteral("+5511999990009"), QStringLiteral("um"), QStringLiteral("contrato.pdf") });
    banco->inserir({ 2, QStringLiteral("+5511999990002"), QStringLiteral("dois"), QStringLiteral("contrato.pdf") });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_VERIFY_WITH_TIMEOUT(b.log.contar("E: Erro retornado pelo WhatsApp para o ID 1: ") == 1, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(2), 1, Prazo);
    QCOMPARE(banco->status(1), 0);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Prazo));
    QCoreApplication::processEvents(); // a deletion would have been queued by now
    QVERIFY(QThreadPool::globalInstance()->waitForDone(Prazo));
    QVERIFY(QFile::exists(contrato));

    // The second send of row 1 goes to a number that works, with the file again; then the file goes.
    banco->executar(QStringLiteral("UPDATE ") + banco->tabela() + QStringLiteral(" SET DESTINO = ? WHERE ID = 1"),
        { QStringLiteral("+5511999990001") });
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(1), 1, Prazo);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(contrato), Prazo);

    QStringList enviosDoUm;
    for (const QJsonObject &s : b.saidas()) {
        QCOMPARE(s.value("operacao").toString(), QStringLiteral("SendFileMessageEx"));
        QCOMPARE(s.value("arquivo").toString(), QStringLiteral("contrato.pdf"));
        QCOMPARE(s.value("tamanho").toInt(), 1234);
        if (s.value("seuID").toString() == QLatin1String("1"))
            enviosDoUm.append(s.value("destino").toString());
    }
    QCOMPARE(enviosDoUm, (QStringList { QStringLiteral("5511999990009@c.us"), QStringLiteral("5511999990001@c.us") }));
}

void TestCicloEnvio::anexoComLinkNaPasta_data()
{
    // An entry of the attachment folder named like the row's attachment, put there by someone who may
    // write the folder; the row with a BLOB or naming the file only.
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<bool>("comBlob");
    for (const char *entrada : { "link to a file outside", "link to a folder outside", "dangling link", "hard link" }) {
        QTest::addRow("%s, BLOB", entrada) << entrada << true;
        QTest::addRow("%s, name only", entrada) << entrada << false;
    }
}

void TestCicloEnvio::anexoComLinkNaPasta()
{
    QFETCH(QString, entrada);
    QFETCH(bool, comBlob);
    Bancada b;
    BANCO(b, "SQLITE");
    QTemporaryDir fora;
    const QString segredo = fora.filePath(QStringLiteral("segredo.txt"));
    const QByteArray bytesSegredo = bytes(33, 's');
    escreverBytes(segredo, bytesSegredo);
    const QDir pastaFora(fora.filePath(QStringLiteral("pasta")));
    QVERIFY(pastaFora.mkpath(QStringLiteral(".")));
    const QString nome = QStringLiteral("boleto.pdf");
    const QString entradaNaPasta = QDir(b.pastaAnexos()).filePath(nome);
    const bool fisico = entrada == QLatin1String("hard link");
    if (fisico)
        QCOMPARE(::link(QFile::encodeName(segredo).constData(), QFile::encodeName(entradaNaPasta).constData()), 0);
    else if (entrada == QLatin1String("link to a file outside"))
        QVERIFY(QFile::link(segredo, entradaNaPasta));
    else if (entrada == QLatin1String("link to a folder outside"))
        QVERIFY(QFile::link(pastaFora.path(), entradaNaPasta));
    else
        QVERIFY(QFile::link(fora.filePath(QStringLiteral("nada.txt")), entradaNaPasta));
    const QString alvo = QFileInfo(entradaNaPasta).symLinkTarget();

    const QByteArray blob = bytes(64, 'b');
    banco->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("Segue"),
        QString(QStringLiteral("C:\\Docs\\") + nome), comBlob ? blob : QByteArray() });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());

    if (comBlob || fisico) {
        // The BLOB goes under a name of its own; the business system's file of the name (a hard link
        // is one) goes as it is.
        QTRY_COMPARE_WITH_TIMEOUT(banco->status(1), 1, Prazo);
        QCOMPARE(b.saidas().size(), 1);
        const QJsonObject saida = b.saidas().first();
        QCOMPARE(saida.value("arquivo").toString(), nome);
        QCOMPARE(saida.value("tamanho").toInt(), comBlob ? blob.size() : bytesSegredo.size());
        QVERIFY(b.log.contem(QStringLiteral("I: Arquivo encaminhado ao WhatsApp: ") + nome));
    } else {
        // A link is not read, whatever it leads to: the row is refused and goes back to the queue.
        QVERIFY2(b.log.contem(QStringLiteral("E: Erro no envio ID 1: O anexo \"%1\" na pasta Anexos é um link e não "
                                             "foi lido")
                                  .arg(nome)),
            qPrintable(b.log.linhas().join('\n')));
        QCOMPARE(banco->status(1), 0);
        QVERIFY(b.saidas().isEmpty());
    }

    // Once the deletions after the send are done: nothing outside changed, and of the folder's entries
    // only the one of the name is left (a hard link sent without a BLOB goes as any sent file goes:
    // its name only).
    const bool enviadoPeloNome = fisico && !comBlob;
    const QDir::Filters todas = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    QTRY_COMPARE_WITH_TIMEOUT(
        QDir(b.pastaAnexos()).entryList(todas), enviadoPeloNome ? QStringList() : QStringList { nome }, Prazo);
    QCOMPARE(lerBytes(segredo), bytesSegredo);
    QVERIFY(pastaFora.isEmpty());
    QCOMPARE(
        QDir(fora.path()).entryList(todas), (QStringList { QStringLiteral("pasta"), QStringLiteral("segredo.txt") }));
    if (fisico && comBlob)
        QCOMPARE(lerBytes(entradaNaPasta), bytesSegredo);
    else if (!fisico)
        QCOMPARE(QFileInfo(entradaNaPasta).symLinkTarget(), alvo);
}

void TestCicloEnvio::anexosPropriosNoFimEAposQueda_data()
{
    QTest::addColumn<bool>("fimNormal"); // else the program was killed within the wait
    QTest::addColumn<bool>("doSistemaAntes"); // the business system's file of the row's name was there first
    QTest::addColumn<bool>("substituido"); // another file was put in place of the program's meanwhile
    for (const bool fimNormal : { false, true }) {
        const char *fim = fimNormal ? "end" : "crash";
        QTest::addRow("%s: the program's file", fim) << fimNormal << false << false;
        QTest::addRow("%s: beside the business system's file of the name", fim) << fimNormal << true << false;
        QTest::addRow("%s: another file in its place", fim) << fimNormal << false << true;
    }
}

void TestCicloEnvio::anexosPropriosNoFimEAposQueda()
{
    QFETCH(bool, fimNormal);
    QFETCH(bool, doSistemaAntes);
    QFETCH(bool, substituido);
    Bancada b;
    BANCO(b, "SQLITE");
    b.exclusao->setEspera(3600000); // the program ends within the wait
    const QDir anexos(b.pastaAnexos());
    const QByteArray doSistema = bytes(21, 'e');
    if (doSistemaAntes)
        escreverBytes(anexos.filePath(QStringLiteral("nota.pdf")), doSistema);
    banco->inserir(
        { 1, QStringLiteral("+5511999990001"), QStringLiteral("Nota"), QStringLiteral("nota.pdf"), bytes(64) });
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(1), 1, Prazo);
    const QString proprio
        = anexos.filePath(doSistemaAntes ? QStringLiteral("nota (2).pdf") : QStringLiteral("nota.pdf"));
    QCOMPARE(lerBytes(proprio), bytes(64));
    const QByteArray outro = bytes(7, 'o');
    if (substituido) {
        // Renamed over it, so it is surely another file, not one reusing the number of the deleted one.
        escreverBytes(proprio + QStringLiteral(".novo"), outro);
        QVERIFY(::rename(QFile::encodeName(proprio + QStringLiteral(".novo")).constData(),
                    QFile::encodeName(proprio).constData())
            == 0);
    }

    if (fimNormal) {
        b.exclusao->ExcluirProprios();
        QCOMPARE(QFileInfo::exists(proprio), substituido);
    }
    // The next start: a new deletion object on the same cache file.
    const QString linhaSobra = QStringLiteral("I: Excluído 1 anexo deixado na pasta Anexos pela execução anterior.");
    for (int partida = 1; partida <= 2; ++partida) {
        ExclusaoAnexos seguinte(b.log.fn());
        seguinte.ExcluirSobras();
        // Told once, at the first start after the crash; the record goes with the file.
        QCOMPARE(b.log.contar(linhaSobra), !fimNormal && !substituido ? 1 : 0);
        QCOMPARE(QFileInfo::exists(proprio), substituido);
        if (substituido)
            QCOMPARE(lerBytes(proprio), outro);
        if (doSistemaAntes)
            QCOMPARE(lerBytes(anexos.filePath(QStringLiteral("nota.pdf"))), doSistema);
    }
}

void TestCicloEnvio::filaDoComponente_data()
{
    QTest::addColumn<QString>("parada"); // what stops sending once the pass has filled the component's queue
    QTest::newRow("none") << "";
    QTest::newRow("pause") << "Envios pausados";
    QTest::newRow("quiet window") << "Horário de silêncio";
}

// The engine takes longer over each message than the confirmation's time-out allows for the component's
// queue: the time-outs count from the engine's take, so none returns a row whose message still waits;
// the pass keeps no more than the queue's room there; and a stop that begins while messages wait takes
// them out: their rows go back to the queue without their journal entries and none of them is sent.
void TestCicloEnvio::filaDoComponente()
{
    QFETCH(QString, parada);
    constexpr int Linhas = 40;
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    simulador.DuracaoEnvioMs = 250;
    Bancada b(simulador);
    BANCO(b, "SQLITE", QStringLiteral("[Config]\r\nHorarioSilencio=12:30-13:00"));
    std::atomic<qint64> agora { QDateTime(QDate(2030, 1, 15), QTime(12, 0)).toMSecsSinceEpoch() };
    b.usarRelogio({ [&agora] { return agora.load(); }, {} });
    b.confirmacao->agenda().setDuracao(1500); // the queue's room holds 4 s of work
    // As in the program, the engine's thread has time for other work (look-ups) between two sends.
    b.wpp->Config.AutoDelay = 100;
    banco->inserirVarios(1, Linhas, QStringLiteral("+5511999990001"));
    std::atomic<int> maiorFila { 0 };
    b.log.aoRegistrar = [&](const QString &linha) {
        if (linha.endsWith(QStringLiteral(" aguardando confirmação do WhatsApp...")))
            maiorFila = qMax(maiorFila.load(), b.wpp->EnviosNaFila());
    };
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QCOMPARE(banco->contar(QStringLiteral("STATUS = 0")), 0);
    QVERIFY2(maiorFila.load() <= TWPPConnect::MaximoEnviosNaFila, qPrintable(QString::number(maiorFila.load())));
    QVERIFY(b.wpp->EnviosNaFila() > 0);

    if (parada == QLatin1String("Envios pausados")) {
        b.confirmacao->disjuntor().RegistrarFalha(AlcanceErro::Restricao, QStringLiteral("limite de envios"));
    } else if (!parada.isEmpty()) {
        agora = QDateTime(QDate(2030, 1, 15), QTime(12, 31)).toMSecsSinceEpoch();
        QVERIFY(b.passo());
    }
    // Every row settled: by its confirmation, or returned with its message taken out of the queue.
    QTRY_COMPARE_WITH_TIMEOUT(banco->contar(QStringLiteral("STATUS = 2")), 0, Prazo);
    QCOMPARE(b.wpp->EnviosNaFila(), 0);
    const QStringList retiradas = b.log.linhas().filter(QStringLiteral("I: ") + parada + QStringLiteral(": "));
    QList<int> devolvidas;
    for (int id = 1; id <= Linhas; ++id) {
        if (banco->status(id) == 0)
            devolvidas.append(id);
    }
    if (parada.isEmpty()) {
        QVERIFY(devolvidas.isEmpty());
    } else {
        QVERIFY(!devolvidas.isEmpty());
        QStringList ids;
        for (int id : std::as_const(devolvidas)) {
            ids.append(QString::number(id));
            QVERIFY(!b.confirmacao->diario().Ler(
                TentativasEnvio::DoRegistro(FonteConfigurada::Atual()->banco, banco->tabela(), id), {}));
        }
        const QString linha = QStringLiteral("I: %1: %2 mensagens ainda não enviadas foram retiradas da fila do "
                                             "WhatsApp. Registros devolvidos para a fila: IDs %3.")
                                  .arg(parada)
                                  .arg(devolvidas.size())
                                  .arg(ids.join(QStringLiteral(", ")));
        QCOMPARE(retiradas, QStringList { linha });
    }
    QCOMPARE(b.log.contar(QStringLiteral("E: Timeout")), 0);
    QHash<QString, int> envios;
    for (const QJsonObject &s : b.saidas())
        ++envios[s.value(QStringLiteral("seuID")).toString()];
    for (int id = 1; id <= Linhas; ++id)
        QCOMPARE(envios.value(QString::number(id)), devolvidas.contains(id) ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestCicloEnvio)
