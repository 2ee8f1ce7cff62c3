#include "database/TestTesteConexao.h"

#include "common/ScriptedMessageBoxes.h"
#include "common/TestServers.h"
#include "database/TesteConexao.h"

#include <QSqlDatabase>
#include <QTest>

Q_DECLARE_METATYPE(CamposConexaoTeste)

namespace {

CamposConexaoTeste Campos(const QString &driver, const TestServers::Servidor &s)
{
    return { driver, s.host, s.porta, s.database, s.usuario, s.senha };
}

} // namespace

void TestTesteConexao::initTestCase()
{
    QVERIFY(m_arquivos.isValid());
}

void TestTesteConexao::cleanup()
{
    QVERIFY2(QSqlDatabase::connectionNames().isEmpty(), qPrintable(QSqlDatabase::connectionNames().join(u',')));
}

void TestTesteConexao::resultado_data()
{
    QTest::addColumn<CamposConexaoTeste>("campos");
    QTest::addColumn<bool>("sucesso");
    QTest::addColumn<QString>("texto"); // the whole box text on success, its start on failure
    QTest::addColumn<bool>("cursor"); // whether the busy cursor is shown and restored

    TestServers::Servidor pgErrado = TestServers::postgres();
    pgErrado.senha = QStringLiteral("errada");

    QTest::newRow("INI existing folder") << CamposConexaoTeste { "INI", {}, {}, m_arquivos.path(), {}, {} } << true
                                         << "Diretório de arquivos INI encontrado com sucesso!" << false;
    QTest::newRow("INI missing folder") << CamposConexaoTeste { "INI", {}, {}, m_arquivos.path() + "/nao-existe", {},
        {} } << false << "Erro no caminho INI: O diretório informado não existe."
                                        << false;
    QTest::newRow("INI empty folder field") << CamposConexaoTeste { "INI", {}, {}, {}, {}, {} } << false
                                            << "Erro no caminho INI: O diretório informado não existe." << false;
    QTest::newRow("PG connects") << Campos("PG", TestServers::postgres()) << true << "CONECTADO COM SUCESSO!" << true;
    QTest::newRow("MySQL as listed connects")
        << Campos("MySQL", TestServers::mariadb()) << true << "CONECTADO COM SUCESSO!" << true;
    QTest::newRow("FB server connects") << Campos("FB", TestServers::firebird()) << true << "CONECTADO COM SUCESSO!"
                                        << true;
    QTest::newRow("PG wrong password") << Campos("PG", pgErrado) << false << "ERRO AO CONECTAR:\r\n\r\n" << true;
    QTest::newRow("Paradox without its ODBC driver") << CamposConexaoTeste { "Paradox", {}, {}, m_arquivos.path(), {},
        {} } << false << "ERRO AO CONECTAR:\r\n\r\n" << true;
}

void TestTesteConexao::resultado()
{
    QFETCH(CamposConexaoTeste, campos);
    QFETCH(bool, sucesso);
    QFETCH(QString, texto);
    QFETCH(bool, cursor);

    ScriptedMessageBoxes caixas;
    QList<bool> cursores;
    TestarConexao(campos, caixas, [&](bool espera) {
        // No box is ever shown under the busy cursor.
        QVERIFY(caixas.shown().isEmpty());
        cursores.append(espera);
    });

    QCOMPARE(caixas.shown().size(), 1);
    const auto &caixa = caixas.shown().first();
    QCOMPARE(caixa.kind, sucesso ? ScriptedMessageBoxes::Kind::Information : ScriptedMessageBoxes::Kind::Error);
    if (sucesso || campos.driver == QLatin1String("INI")) {
        QCOMPARE(caixa.text, texto);
    } else {
        QVERIFY2(caixa.text.startsWith(texto), qPrintable(caixa.text));
        QVERIFY2(caixa.text.size() > texto.size(), "the layer's message follows the two line breaks");
    }
    QCOMPARE(cursores, cursor ? (QList<bool> { true, false }) : QList<bool>());
}

QTEST_GUILESS_MAIN(TestTesteConexao)
