#include "dispatch/TestCacheIDs.h"

#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "dispatch/AprendizadoIDs.h"
#include "dispatch/CacheIDs.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/ModeloCacheIDs.h"
#include "whatsapp/WPPTypes.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlQuery>
#include <QtTest/QTest>

namespace {

struct Log
{
    QMutex mutex;
    QStringList linhas;
    LogConsoleFn fn()
    {
        return [this](const QString &m, bool e) {
            QMutexLocker t(&mutex);
            linhas.append((e ? QStringLiteral("E: ") : QStringLiteral("I: ")) + m);
        };
    }
};

TPnLidEntryResponseClass resposta(const QString &lid, const QString &telefoneSerializado, const QString &telefoneId,
    const QString &pushname, const QString &nome, bool comTelefone = true, bool comContato = true)
{
    TPnLidEntryResponseClass r;
    r.hasLid = !lid.isNull();
    r.lid = { lid, lid.section(u'@', 0, 0) };
    r.hasPhoneNumber = comTelefone;
    r.phoneNumber = { telefoneSerializado, telefoneId };
    r.hasContact = comContato;
    r.contact = { pushname, nome };
    return r;
}

void sql(const QString &caminho, const QString &comando)
{
    ConexaoCacheIDs c(caminho, ConexaoCacheIDs::Modo::Criar);
    QVERIFY(c.aberta());
    QSqlQuery q(c.db());
    QVERIFY2(q.exec(comando), qPrintable(comando));
}

} // namespace

void TestCacheIDs::init()
{
    m_dados = std::make_unique<QTemporaryDir>();
    TestServers::usarPastaDados(m_dados->path());
}

QString TestCacheIDs::caminhoCache() const
{
    return ObterCaminhoCache();
}

QStringList TestCacheIDs::linhaGravada(const QString &telefone) const
{
    ConexaoCacheIDs c(caminhoCache(), ConexaoCacheIDs::Modo::LeituraEscrita);
    if (!c.aberta())
        return {};
    QSqlQuery q(c.db());
    q.prepare(QStringLiteral("SELECT WHATSAPP_ID, NOME_PERFIL FROM WHATSAPP_IDS WHERE TELEFONE = ?"));
    q.addBindValue(telefone);
    if (!q.exec() || !q.next())
        return {};
    return { q.value(0).toString(), q.value(1).toString() };
}

bool TestCacheIDs::gravarEsperar(AprendizadoIDs &a, const TPnLidEntryResponseClass &r)
{
    a.WPPConnect1GetPnLidEntry(&r);
    return m_trabalhador.AguardarOcioso(30000);
}

void TestCacheIDs::aprendizado_data()
{
    QTest::addColumn<TPnLidEntryResponseClass>("resposta");
    QTest::addColumn<QString>("telefone");
    QTest::addColumn<QStringList>("gravado");
    QTest::addColumn<QString>("linhaLog");

    QTest::newRow("lid e pushname") << resposta("123@lid", "5511999998888@c.us", "5511999998888", "Ana", "Ana Maria")
                                    << "5511999998888" << QStringList { "123@lid", "Ana" }
                                    << "I: ✓ APRENDIZADO: Tel (5511999998888) | Nome (Ana)";
    QTest::newRow("lid vazio usa o telefone")
        << resposta("", "5511999998888@c.us", "5511999998888", "Ana", "") << "5511999998888"
        << QStringList { "5511999998888@c.us", "Ana" } << "I: ✓ APRENDIZADO: Tel (5511999998888) | Nome (Ana)";
    QTest::newRow("sem lid usa o telefone")
        << resposta(QString(), "5511999998888@c.us", "5511999998888", "", "") << "5511999998888"
        << QStringList { "5511999998888@c.us", "" } << "I: ✓ APRENDIZADO: Tel (5511999998888) | Nome ()";
    QTest::newRow("pushname em branco usa name")
        << resposta("9@lid", "x", "+55 11 3333-4444", "  ", " Loja ") << "551133334444"
        << QStringList { "9@lid", " Loja " } << "I: ✓ APRENDIZADO: Tel (551133334444) | Nome ( Loja )";
    QTest::newRow("sem contato") << resposta("9@lid", "x", "5511", "A", "B", true, false) << "5511"
                                 << QStringList { "9@lid", "" } << "I: ✓ APRENDIZADO: Tel (5511) | Nome ()";
    QTest::newRow("sem telefone nada") << resposta("9@lid", "", "", "A", "", false) << "" << QStringList {} << "";
    QTest::newRow("telefone sem digitos nada")
        << resposta("9@lid", "abc@c.us", "abc", "A", "") << "" << QStringList {} << "";
}

void TestCacheIDs::aprendizado()
{
    QFETCH(TPnLidEntryResponseClass, resposta);
    QFETCH(QString, telefone);
    QFETCH(QStringList, gravado);
    QFETCH(QString, linhaLog);
    Log log;
    AprendizadoIDs aprendizado(log.fn(), m_trabalhador);
    aprendizado.WPPConnect1GetPnLidEntry(nullptr);
    QVERIFY(gravarEsperar(aprendizado, resposta));
    QCOMPARE(log.linhas, linhaLog.isEmpty() ? QStringList() : QStringList { linhaLog });
    if (gravado.isEmpty()) {
        QVERIFY(!QFile::exists(caminhoCache()) || QFileInfo(caminhoCache()).size() == 0);
        return;
    }
    QCOMPARE(linhaGravada(telefone), gravado);
}

void TestCacheIDs::atualizacaoPreservaNome()
{
    Log log;
    AprendizadoIDs a(log.fn(), m_trabalhador);
    QVERIFY(gravarEsperar(a, resposta("1@lid", "5511@c.us", "5511", "Primeiro", "")));
    QVERIFY(gravarEsperar(a, resposta("2@lid", "5511@c.us", "5511", "", "")));
    QCOMPARE(linhaGravada("5511"), (QStringList { "2@lid", "Primeiro" }));
    QVERIFY(gravarEsperar(a, resposta("3@lid", "5511@c.us", "5511", "Segundo", "")));
    QCOMPARE(linhaGravada("5511"), (QStringList { "3@lid", "Segundo" }));
}

void TestCacheIDs::identificadorEmBranco()
{
    Log log;
    AprendizadoIDs a(log.fn(), m_trabalhador);
    QVERIFY(gravarEsperar(a, resposta("   ", "x", "5511", "Nome", "")));
    // The learning line is written as the task starts; the task then stores nothing.
    QCOMPARE(log.linhas, QStringList { "I: ✓ APRENDIZADO: Tel (5511) | Nome (Nome)" });
    QVERIFY(linhaGravada("5511").isEmpty());
    QVERIFY(!GravarCacheIDAgora(caminhoCache(), "5511", "", "Nome"));
}

void TestCacheIDs::estruturaAntiga_data()
{
    QTest::addColumn<bool>("pelaListagem");
    QTest::newRow("gravacao") << false;
    QTest::newRow("listagem") << true;
}

void TestCacheIDs::estruturaAntiga()
{
    QFETCH(bool, pelaListagem);
    sql(caminhoCache(),
        "CREATE TABLE WHATSAPP_IDS (TELEFONE VARCHAR(30) PRIMARY KEY, WHATSAPP_ID VARCHAR(100), DATA_ATUALIZACAO "
        "DATETIME)");
    sql(caminhoCache(), "INSERT INTO WHATSAPP_IDS VALUES ('5511', '1@lid', '2024-01-02 03:04:05')");
    // The pass's opener leaves the layout as it is.
    {
        ConexaoCacheIDs passo(caminhoCache(), ConexaoCacheIDs::Modo::Criar);
        QVERIFY(passo.CriarTabelaPasso());
        QVERIFY(passo.TelefoneConhecido("5511"));
    }
    if (pelaListagem) {
        const QList<MapeamentoCacheID> lista = LerCacheIDs(caminhoCache());
        QCOMPARE(lista.size(), 1);
        QCOMPARE(lista.first().whatsAppId, QStringLiteral("1@lid"));
        QCOMPARE(lista.first().nomePerfil, QString());
    } else {
        QVERIFY(GravarCacheIDAgora(caminhoCache(), "5522", "2@lid", "Novo"));
    }
    QCOMPARE(linhaGravada("5511"), (QStringList { "1@lid", "" }));
    sql(caminhoCache(), "UPDATE WHATSAPP_IDS SET NOME_PERFIL = 'ok' WHERE TELEFONE = '5511'");
}

void TestCacheIDs::consultaL2ChaveExata()
{
    QVERIFY(GravarCacheIDAgora(caminhoCache(), "11999998888", "1@lid", ""));
    ConexaoCacheIDs c(caminhoCache(), ConexaoCacheIDs::Modo::Criar);
    QVERIFY(c.TelefoneConhecido("11999998888"));
    QVERIFY(!c.TelefoneConhecido("5511999998888"));
    QVERIFY(!c.TelefoneConhecido("1199999888"));
    ConexaoCacheIDs fechada(QString(), ConexaoCacheIDs::Modo::Criar);
    QVERIFY(!fechada.TelefoneConhecido("11999998888"));
}

void TestCacheIDs::listagemSemArquivo()
{
    ModeloCacheIDs modelo;
    QAbstractItemModelTester tester(&modelo, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QFile::remove(caminhoCache());
    const ModeloCacheIDs::Rotulos r = modelo.CarregarCacheIDs();
    QCOMPARE(r.lblPathIniInfo, QStringLiteral("Configurações: ") + ObterCaminhoConfig());
    QCOMPARE(r.lblPathCacheInfo, QStringLiteral("Banco Cache IDs: ") + caminhoCache());
    QCOMPARE(r.lblTotalIDs, QStringLiteral("Total de IDs Mapeados: 0 (Aguardando aprendizado)"));
    QCOMPARE(modelo.rowCount(), 1);
    QCOMPARE(modelo.data(modelo.index(0, 0)).toString(), QString());
    QVERIFY(!QFile::exists(caminhoCache()));
}

void TestCacheIDs::listagemVaziaECheia()
{
    ModeloCacheIDs modelo;
    QAbstractItemModelTester tester(&modelo, QAbstractItemModelTester::FailureReportingMode::QtTest);
    {
        ConexaoCacheIDs c(caminhoCache(), ConexaoCacheIDs::Modo::Criar);
        QVERIFY(c.CriarTabelaCompleta());
    }
    QCOMPARE(modelo.CarregarCacheIDs().lblTotalIDs, QStringLiteral("Total de IDs Mapeados: 0"));
    QCOMPARE(modelo.rowCount(), 1);

    const int quantos = 300;
    for (int i = 0; i < quantos; ++i) {
        sql(caminhoCache(),
            QStringLiteral("INSERT INTO WHATSAPP_IDS VALUES ('%1', '%1@lid', 'N%1', '2024-01-01 00:%2:%3')")
                .arg(1000 + i)
                .arg(i / 60, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0')));
    }
    QCOMPARE(modelo.CarregarCacheIDs().lblTotalIDs, QStringLiteral("Total de IDs Mapeados: %1").arg(quantos));
    QCOMPARE(modelo.rowCount(), quantos);
    QCOMPARE(modelo.headerData(1, Qt::Horizontal).toString(), QStringLiteral("WhatsApp ID (LID)"));
    // Most recently updated first.
    QCOMPARE(modelo.data(modelo.index(0, 0)).toString(), QString::number(1000 + quantos - 1));
    QCOMPARE(modelo.data(modelo.index(quantos - 1, 2)).toString(), QStringLiteral("N1000"));
}

void TestCacheIDs::arquivoQueNaoEBanco_data()
{
    QTest::addColumn<QByteArray>("conteudo"); // null: no file; "banco": a database with one row
    QTest::addColumn<bool>("substituido");

    QTest::newRow("garbage") << QByteArray("isto não é um banco de dados\n").repeated(200) << true;
    QTest::newRow("database with a row") << QByteArray("banco") << false;
    QTest::newRow("empty file") << QByteArray("") << false;
    QTest::newRow("missing") << QByteArray() << false;
}

void TestCacheIDs::arquivoQueNaoEBanco()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, substituido);
    const QString caminho = caminhoCache();
    const auto escrever = [](const QString &arquivo, const QByteArray &bytes) {
        QFile f(arquivo);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    if (conteudo == "banco") {
        ConexaoCacheIDs c(caminho, ConexaoCacheIDs::Modo::Criar);
        QVERIFY(c.CriarTabelaCompleta());
        QString erro;
        QVERIFY2(
            ConexaoCacheIDs::Executar(c.db(), QStringLiteral("INSERT INTO WHATSAPP_IDS VALUES (?, ?, ?, ?)"),
                { QStringLiteral("5511999990001"), QStringLiteral("id"), QStringLiteral("Ana"), QVariant() }, erro),
            qPrintable(erro));
    } else if (!conteudo.isNull()) {
        QVERIFY(escrever(caminho, conteudo));
        // Left by the same damage: they belong to the file, not to the new one.
        QVERIFY(escrever(caminho + QStringLiteral("-wal"), "wal antigo"));
        QVERIFY(escrever(caminho + QStringLiteral("-shm"), "shm antigo"));
    }
    Log log;
    const QDateTime agora(QDate(2026, 5, 15), QTime(8, 30, 5));

    QCOMPARE(ConexaoCacheIDs::SubstituirSeInvalido(caminho, log.fn(), agora), substituido);

    const QString separado = caminho + QStringLiteral(".corrompido-20260515-083005");
    if (!substituido) {
        QVERIFY(log.linhas.isEmpty());
        QVERIFY(!QFileInfo::exists(separado));
        QCOMPARE(QFileInfo::exists(caminho), !conteudo.isNull());
        if (conteudo == "banco")
            QCOMPARE(linhaGravada(QStringLiteral("5511999990001")),
                QStringList({ QStringLiteral("id"), QStringLiteral("Ana") }));
        return;
    }
    QCOMPARE(log.linhas,
        QStringList { QStringLiteral("E: O arquivo de cache \"%1\" não era um banco de dados: movido para \"%2\" e "
                                     "criado um novo.")
                          .arg(QDir::toNativeSeparators(caminho), QDir::toNativeSeparators(separado)) });
    for (const auto &[sufixo, bytes] :
        { std::pair { QString(), conteudo }, std::pair { QStringLiteral("-wal"), QByteArray("wal antigo") },
            std::pair { QStringLiteral("-shm"), QByteArray("shm antigo") } }) {
        QFile f(separado + sufixo);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QCOMPARE(f.readAll(), bytes);
    }
    // The journal, the counts and the caps work again on the new file.
    ConexaoCacheIDs c(caminho, ConexaoCacheIDs::Modo::LeituraEscrita);
    QVERIFY(c.aberta());
    QVERIFY2(c.CriarTabelaCompleta(), qPrintable(c.erro()));
    QString erro;
    QVERIFY2(ConexaoCacheIDs::Executar(c.db(), QStringLiteral("INSERT INTO WHATSAPP_IDS VALUES (?, ?, ?, ?)"),
                 { QStringLiteral("5511999990002"), QStringLiteral("id2"), QString(), QVariant() }, erro),
        qPrintable(erro));
    QVERIFY(c.TelefoneConhecido(QStringLiteral("5511999990002")));
}

QTEST_GUILESS_MAIN(TestCacheIDs)
