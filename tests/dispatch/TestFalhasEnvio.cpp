#include "common/SqlTeste.h"
#include "common/TestServers.h"
#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/FonteConfigurada.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/FalhasEnvio.h"
#include "dispatch/TentativasEnvio.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QSqlQuery>
#include <QtTest>

namespace {

constexpr int Prazo = 20000;
const QString Numero = QStringLiteral("+5511999990000");
const QString Endereco = QStringLiteral("5511999990000@c.us");
const QString NaoExiste = QStringLiteral("Número de destino não existe no WhatsApp");

// Why a row fails, as the data tables name it.
enum Causa {
    Destino, // the number has no WhatsApp: WhatsApp's error result
    TextoEmBranco, // refused by the component
    NomeAnexo, // an attachment name no file can have: the pass's own error
    AnexoVazio, // an empty attachment file in the folder: refused by the component
    DestinoRecusado, // a destination that is no phone number: refused by the pass before its claim
};

const QString Recusado = QStringLiteral("destino \"+55 11 9ABC-0001\" recusado: contém caracteres que não são de um "
                                        "número de telefone (aceitos: dígitos, espaços e + ( ) - . /)");

} // namespace

// The give-up of a record after MaxTentativas failures of its own, the reason in CampoErro, refusals
// settled at once, the counts in the cache across a restart and a resend, and the drop folder's
// give-up; on real data sources with the sandbox engine.
class TestFalhasEnvio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void abandono_data();
    void abandono();
    void recusaLiquidaNaHora_data();
    void recusaLiquidaNaHora();
    void destinoRecusadoUmaVezPorExecucao();
    void campoErroCortadoELimpo_data();
    void campoErroCortadoELimpo();
    void contagemSobreviveReinicioEReenvio();
    void statusFalhaInvalido();
    void pastaINI_data();
    void pastaINI();

private:
    struct Montagem
    {
        std::unique_ptr<Bancada> bancada;
        std::unique_ptr<BancoEnvio> banco;
    };
    // A bench on `driver` with `config` (lines of section Config) and `mapeamento` (lines after Tabela),
    // the error column ERRO of `tamanhoErro` characters (0: none) and one row of `causa`.
    static bool montar(Montagem &m, const QString &driver, Causa causa, const QString &config,
        const QString &mapeamento = {}, int tamanhoErro = 0);
    static QVariant erroGravado(const BancoEnvio &banco, qint64 id);
    static int contagem(Bancada &b, qint64 id);
};

bool TestFalhasEnvio::montar(
    Montagem &m, const QString &driver, Causa causa, const QString &config, const QString &mapeamento, int tamanhoErro)
{
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    simulador.DestinosComErro = { Numero };
    m.bancada = std::make_unique<Bancada>(simulador);
    try {
        m.banco = std::make_unique<BancoEnvio>(m.bancada->pastaDados(), driver,
            QDir(m.bancada->pastaDados()).filePath(QStringLiteral("base.db")),
            mapeamento + QStringLiteral("\r\n[Config]\r\n") + config);
        if (tamanhoErro > 0)
            m.banco->executar(
                QStringLiteral("ALTER TABLE %1 ADD ERRO VARCHAR(%2)").arg(m.banco->tabela()).arg(tamanhoErro));
    } catch (const DravolenError &e) {
        qWarning().noquote() << e.message();
        return false;
    }
    BancoEnvio::Linha linha { 1, Numero, QStringLiteral("Mensagem 1") };
    switch (causa) {
    case Destino:
        break;
    case TextoEmBranco:
        linha.destino = QStringLiteral("+5511988887777");
        linha.texto = QStringLiteral("   ");
        break;
    case NomeAnexo:
        linha.destino = QStringLiteral("+5511988887777");
        // Longer than a file name may be in bytes, within the column's characters.
        linha.nomeArquivo = QString(QString(130, QChar(0xE7)) + QStringLiteral(".pdf"));
        linha.arquivo = QByteArray("%PDF");
        break;
    case AnexoVazio: {
        linha.destino = QStringLiteral("+5511988887777");
        linha.nomeArquivo = QStringLiteral("vazio.pdf");
        QFile vazio(QDir(m.bancada->pastaAnexos()).filePath(QStringLiteral("vazio.pdf")));
        if (!vazio.open(QIODevice::WriteOnly))
            return false;
        break;
    }
    case DestinoRecusado:
        linha.destino = QStringLiteral("+55 11 9ABC-0001");
        break;
    }
    m.banco->inserir(linha);
    return m.bancada->conectar();
}

QVariant TestFalhasEnvio::erroGravado(const BancoEnvio &banco, qint64 id)
{
    return SqlTeste::valor(
        QStringLiteral("SELECT ERRO FROM ") + banco.tabela() + QStringLiteral(" WHERE ID = ?"), { id });
}

int TestFalhasEnvio::contagem(Bancada &b, qint64 id)
{
    const auto fonte = FonteConfigurada::Atual();
    return b.confirmacao->tentativas().Contar(
        TentativasEnvio::DoRegistro(fonte->banco, fonte->mapeamento.Tabela, id), {});
}

void TestFalhasEnvio::abandono_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("causa");
    QTest::addColumn<int>("maximo");
    QTest::addColumn<int>("statusFalha");
    QTest::addColumn<QString>("campoErro"); // ERRO: the table has it; FALTA: it does not; empty: none mapped
    QTest::addColumn<QString>("motivo"); // how the reason begins

    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") }) {
        const QByteArray d = driver.toLatin1();
        QTest::addRow("%s: number not on WhatsApp, with CampoErro", d.data())
            << driver << int(Destino) << 3 << -1 << "ERRO" << NaoExiste;
        QTest::addRow("%s: number not on WhatsApp, without CampoErro", d.data())
            << driver << int(Destino) << 2 << 9 << "" << NaoExiste;
        QTest::addRow("%s: CampoErro naming a missing column", d.data())
            << driver << int(Destino) << 2 << -1 << "FALTA" << NaoExiste;
        QTest::addRow("%s: blank text refused", d.data()) << driver << int(TextoEmBranco) << 2 << -7 << "ERRO"
                                                          << "Mensagem em branco - 5511988887777@c.us";
        QTest::addRow("%s: attachment name no file can have", d.data()) << driver << int(NomeAnexo) << 2 << -1 << "ERRO"
                                                                        << "Não foi possível criar o arquivo";
        QTest::addRow("%s: destination that is no phone number", d.data())
            << driver << int(DestinoRecusado) << 3 << -1 << "ERRO" << Recusado;
    }
}

void TestFalhasEnvio::abandono()
{
    QFETCH(QString, driver);
    QFETCH(int, causa);
    QFETCH(int, maximo);
    QFETCH(int, statusFalha);
    QFETCH(QString, campoErro);
    QFETCH(QString, motivo);

    Montagem m;
    QVERIFY(montar(m, driver, Causa(causa),
        QStringLiteral("MaxTentativas=%1\r\nStatusFalha=%2").arg(maximo).arg(statusFalha),
        campoErro.isEmpty() ? QString() : QStringLiteral("CampoErro=") + campoErro, 400));
    Bancada &b = *m.bancada;
    BancoEnvio &banco = *m.banco;

    for (int falha = 1; falha <= maximo; ++falha) {
        QVERIFY(b.passo());
        const int esperado = falha < maximo ? 0 : statusFalha;
        QTRY_COMPARE_WITH_TIMEOUT(banco.status(1), esperado, Prazo);
        QTRY_COMPARE_WITH_TIMEOUT(b.log.contar(QStringLiteral("E: ")) >= falha, true, Prazo);
        const QStringList linhas = b.log.linhas();
        if (falha < maximo) {
            // The usual line of the failure, with its count; the record is back in the queue.
            QVERIFY2(linhas.filter(QStringLiteral("(falha %1 de %2)").arg(falha).arg(maximo)).size() == 1,
                qPrintable(linhas.join('\n')));
            QCOMPARE(contagem(b, 1), falha);
        }
        if (campoErro == QLatin1String("ERRO"))
            QVERIFY2(erroGravado(banco, 1).toString().startsWith(motivo), qPrintable(erroGravado(banco, 1).toString()));
        else
            QCOMPARE(erroGravado(banco, 1), QVariant::fromValue(nullptr));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!b.log.linhas().filter(QStringLiteral("E: Envio do ID 1 abandonado")).isEmpty(), Prazo);
    const QStringList abandono = b.log.linhas().filter(QStringLiteral("E: Envio do ID 1 abandonado"));
    QCOMPARE(abandono.size(), 1);
    QVERIFY2(abandono.constFirst().startsWith(
                 QStringLiteral("E: Envio do ID 1 abandonado após %1 falhas: ").arg(maximo) + motivo),
        qPrintable(abandono.constFirst()));
    QVERIFY(abandono.constFirst().endsWith(QStringLiteral(". Registro marcado com o status %1.").arg(statusFalha)));
    // Settled: its count is gone, and no pass takes it again.
    QCOMPARE(contagem(b, 1), 0);
    if (causa != Destino)
        QVERIFY(b.saidas().isEmpty()); // nothing reached WhatsApp
    const int enviados = int(b.saidas().size());
    QVERIFY(b.passo());
    QCOMPARE(banco.status(1), statusFalha);
    QCOMPARE(int(b.saidas().size()), enviados);
    // A mapped column the table lacks is told once, and the records go on without it.
    QCOMPARE(b.log.contar(QStringLiteral("E: Campo de erro (CampoErro) \"FALTA\" não pode ser usado: a tabela ")),
        campoErro == QLatin1String("FALTA") ? 1 : 0);
    QCOMPARE(b.log.contar(QStringLiteral("E: Campo de erro")), campoErro == QLatin1String("FALTA") ? 1 : 0);
}

void TestFalhasEnvio::recusaLiquidaNaHora_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("causa");
    QTest::addColumn<QString>("linha");

    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") }) {
        const QByteArray d = driver.toLatin1();
        QTest::addRow("%s: blank text", d.data())
            << driver << int(TextoEmBranco)
            << "E: ID 1 recusado pelo componente do WhatsApp: Mensagem em branco - 5511988887777@c.us. Registro "
               "devolvido para a fila.";
        QTest::addRow("%s: empty attachment file", d.data())
            << driver << int(AnexoVazio)
            << "E: ID 1 recusado pelo componente do WhatsApp: Arquivo vazio - {anexos}/vazio.pdf. Registro devolvido "
               "para a fila.";
    }
}

void TestFalhasEnvio::recusaLiquidaNaHora()
{
    QFETCH(QString, driver);
    QFETCH(int, causa);
    QFETCH(QString, linha);

    // No give-up: the refused row goes back to the queue at once, not after its 90-second time-out.
    Montagem m;
    QVERIFY(montar(m, driver, Causa(causa), QString(), QStringLiteral("CampoErro=ERRO"), 100));
    Bancada &b = *m.bancada;
    linha.replace(QStringLiteral("{anexos}"), QDir(b.pastaAnexos()).path());
    QVERIFY(b.passo());
    QCOMPARE(m.banco->status(1), 0);
    QCOMPARE(b.confirmacao->agenda().pendentes(), 0);
    QVERIFY2(b.log.contem(linha), qPrintable(b.log.linhas().join('\n')));
    QVERIFY(!b.log.contem(QStringLiteral("I: ID 1 aguardando confirmação do WhatsApp...")));
    QVERIFY(b.saidas().isEmpty()); // nothing reached WhatsApp
    // The reason in the error column, cut to its 100 characters where the database keeps to them.
    const QString motivo = linha.section(QStringLiteral(": "), 2).chopped(33);
    QCOMPARE(erroGravado(*m.banco, 1).toString(), driver == QLatin1String("SQLITE") ? motivo : motivo.left(100));
    QCOMPARE(b.FHoraUltimoEnvio.load(), 0); // no hand-over for the pace or the caps
}

void TestFalhasEnvio::destinoRecusadoUmaVezPorExecucao()
{
    // No give-up: the row waits with its reason, and the passes that meet it again stay silent.
    Montagem m;
    QVERIFY(montar(m, QStringLiteral("SQLITE"), DestinoRecusado, QString(), QStringLiteral("CampoErro=ERRO"), 400));
    Bancada &b = *m.bancada;
    const QString linha
        = QStringLiteral("E: ID 1 não enviado: ") + Recusado + QStringLiteral(". Registro mantido na fila.");
    for (int passo = 1; passo <= 2; ++passo) {
        QVERIFY(b.passo());
        QCOMPARE(b.log.contar(linha), 1);
        QCOMPARE(m.banco->status(1), 0);
    }
    QCOMPARE(erroGravado(*m.banco, 1).toString(), Recusado);
    QCOMPARE(b.log.contar(QStringLiteral("E: ")), 1);
    // Neither looked up nor handed over, nor counted for the pace.
    QCOMPARE(b.log.contar(QStringLiteral("I: >>> Enviando")), 0);
    QCOMPARE(b.log.contar(QStringLiteral("I: [DEPURADOR]")), 0);
    QVERIFY(b.saidas().isEmpty());
    QCOMPARE(b.FHoraUltimoEnvio.load(), 0);

    // Once a run: a restarted program tells it again.
    b.reiniciar();
    QVERIFY(b.passo());
    QCOMPARE(b.log.contar(linha), 2);

    // The business system fixes the number: sent, and the reason goes.
    m.banco->executar(QStringLiteral("UPDATE %1 SET DESTINO = ? WHERE ID = 1").arg(m.banco->tabela()),
        { QStringLiteral("+55 (11) 97777-6666") });
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 1, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(erroGravado(*m.banco, 1), QVariant::fromValue(nullptr), Prazo);
    QCOMPARE(b.saidas().size(), 1);
    QCOMPARE(b.saidas().first().value("destino").toString(), QStringLiteral("5511977776666@c.us"));
}

void TestFalhasEnvio::campoErroCortadoELimpo_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<int>("gravados"); // characters kept

    const int inteiro = int(NaoExiste.size());
    // Sizes in characters, whatever the client library counts; SQLite keeps any length.
    QTest::newRow("SQLITE") << "SQLITE" << 20 << inteiro;
    QTest::newRow("PG") << "PG" << 20 << 20;
    QTest::newRow("MYSQL") << "MYSQL" << 20 << 20;
    QTest::newRow("FB") << "FB" << 20 << 20;
    QTest::newRow("PG, wide column") << "PG" << 200 << inteiro;
}

void TestFalhasEnvio::campoErroCortadoELimpo()
{
    QFETCH(QString, driver);
    QFETCH(int, tamanho);
    QFETCH(int, gravados);

    Montagem m;
    QVERIFY(montar(m, driver, Destino, QStringLiteral("MaxTentativas=5"), QStringLiteral("CampoErro=ERRO"), tamanho));
    Bancada &b = *m.bancada;
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(erroGravado(*m.banco, 1).toString(), NaoExiste.left(gravados), Prazo);
    QCOMPARE(m.banco->status(1), 0);
    QCOMPARE(b.log.contar(QStringLiteral("E: Campo de erro")), 0);

    // The business system fixes the number: the confirmed send clears the reason and the count.
    m.banco->executar(QStringLiteral("UPDATE %1 SET DESTINO = ? WHERE ID = 1").arg(m.banco->tabela()),
        { QStringLiteral("+5511977776666") });
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 1, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(erroGravado(*m.banco, 1), QVariant::fromValue(nullptr), Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(contagem(b, 1), 0, Prazo);
}

void TestFalhasEnvio::contagemSobreviveReinicioEReenvio()
{
    Montagem m;
    QVERIFY(montar(m, QStringLiteral("SQLITE"), Destino, QStringLiteral("MaxTentativas=3")));
    Bancada &b = *m.bancada;
    for (int falha = 1; falha <= 2; ++falha) {
        QVERIFY(b.passo());
        QTRY_COMPARE_WITH_TIMEOUT(contagem(b, 1), falha, Prazo);
        QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 0, Prazo);
    }
    {
        ConexaoCacheIDs cache(ObterCaminhoCache(), ConexaoCacheIDs::Modo::LeituraEscrita);
        QSqlQuery q(cache.db());
        QVERIFY(q.exec(QStringLiteral("SELECT TENTATIVAS, TABELA, REGISTRO FROM TENTATIVAS_ENVIO")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        QCOMPARE(q.value(1).toString(), m.banco->tabela());
        QCOMPARE(q.value(2).toString(), QStringLiteral("1"));
    }

    // The program restarts: the third failure of the record is the last.
    b.reiniciar();
    QCOMPARE(contagem(b, 1), 2);
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), -1, Prazo);
    QTRY_VERIFY_WITH_TIMEOUT(b.log.contar(QStringLiteral("E: Envio do ID 1 abandonado após 3 falhas: ")) == 1, Prazo);

    // Resent from the history: back at 0 with no failures counted.
    m.banco->executar(QStringLiteral("UPDATE %1 SET STATUS = 0").arg(m.banco->tabela()));
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(contagem(b, 1), 1, Prazo);
    const auto fonte = FonteConfigurada::Atual();
    b.confirmacao->Reenviados(fonte->banco, fonte->mapeamento.Tabela, { QVariant(qint64(1)) });
    QTRY_COMPARE_WITH_TIMEOUT(contagem(b, 1), 0, Prazo);
    b.reiniciar();
    QCOMPARE(contagem(b, 1), 0);
}

void TestFalhasEnvio::statusFalhaInvalido()
{
    // A status of the protocol's own would put the row back in the queue, or mark it sent.
    Montagem m;
    QVERIFY(montar(m, QStringLiteral("SQLITE"), Destino, QStringLiteral("MaxTentativas=1\r\nStatusFalha=2")));
    Bancada &b = *m.bancada;
    for (int passo = 1; passo <= 3; ++passo) {
        QVERIFY(b.passo());
        QTRY_COMPARE_WITH_TIMEOUT(
            b.log.contar(QStringLiteral("E: Erro retornado pelo WhatsApp para o ID 1")), passo, Prazo);
        QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 0, Prazo);
    }
    QCOMPARE(b.log.contar(QStringLiteral("E: StatusFalha inválido no Config.ini (2): 0, 1 e 2 são os status do próprio "
                                         "envio. Nenhum registro será abandonado.")),
        1);
    QCOMPARE(b.log.contar(QStringLiteral("E: Envio do ID 1 abandonado")), 0);
}

void TestFalhasEnvio::pastaINI_data()
{
    QTest::addColumn<int>("maximo");
    QTest::addColumn<QString>("destino");
    QTest::addColumn<bool>("anexoVazio"); // else a blank text without attachment, unless the destination is refused
    QTest::addColumn<QString>("motivo");

    const QString numero = QStringLiteral("5511999990000");
    const QString curto = QStringLiteral("999-8888");
    const QString curtoRecusado
        = QStringLiteral("destino \"999-8888\" recusado: tem 7 dígitos, e um número de telefone tem de 8 a 15");
    QTest::newRow("no give-up: blank text deleted") << 0 << numero << false << "texto em branco e nenhum anexo";
    QTest::newRow("no give-up: empty attachment deleted") << 0 << numero << true << "Arquivo vazio - {pasta}/vazio.pdf";
    QTest::newRow("no give-up: letters in the destination, deleted")
        << 0 << QStringLiteral("+55 11 9ABC-0001") << false << Recusado;
    QTest::newRow("give-up: blank text set aside") << 2 << numero << false << "texto em branco e nenhum anexo";
    QTest::newRow("give-up: empty attachment set aside") << 3 << numero << true << "Arquivo vazio - {pasta}/vazio.pdf";
    QTest::newRow("give-up: 7-digit destination set aside") << 2 << curto << false << curtoRecusado;
}

void TestFalhasEnvio::pastaINI()
{
    QFETCH(int, maximo);
    QFETCH(QString, destino);
    QFETCH(bool, anexoVazio);
    QFETCH(QString, motivo);
    const bool recusado = motivo.startsWith(QStringLiteral("destino "));

    Bancada b;
    QTemporaryDir drop;
    const QDir pasta(drop.path());
    motivo.replace(QStringLiteral("{pasta}"), pasta.path());
    QVERIFY(TestServers::escreverBanco(b.pastaDados(), "INI", { {}, {}, {}, {}, drop.path() }));
    {
        IniFile ini(b.caminhoConfig());
        ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("MaxTentativas"), maximo);
    }
    const auto escrever = [&] {
        QFile f(pasta.filePath(QStringLiteral("pedido.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ENVIO]\r\nDESTINO=" + destino.toUtf8() + "\r\n");
        if (anexoVazio)
            f.write("TEXTO=Segue\r\nARQUIVO=" + pasta.filePath(QStringLiteral("vazio.pdf")).toUtf8() + "\r\n");
        else if (recusado)
            f.write("TEXTO=Segue\r\n");
        f.close();
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    };
    QFile(pasta.filePath(QStringLiteral("vazio.pdf"))).open(QIODevice::WriteOnly);
    escrever();
    QVERIFY(b.conectar());

    if (maximo == 0) {
        // What cannot be sent is not kept, and the line says why.
        QVERIFY(b.passo());
        QVERIFY(!pasta.exists(QStringLiteral("pedido.ini")));
        QVERIFY2(b.log.contem(QStringLiteral("E: Arquivo INI pedido.ini excluído sem envio: ") + motivo + u'.'),
            qPrintable(b.log.linhas().join('\n')));
        QVERIFY(!b.log.contem(QStringLiteral("I: Arquivo INI processado e excluído.")));
        QVERIFY(b.saidas().isEmpty());
        return;
    }
    for (int falha = 1; falha < maximo; ++falha) {
        QVERIFY(b.passo());
        QVERIFY(pasta.exists(QStringLiteral("pedido.ini")));
        QVERIFY2(b.log.contem(QStringLiteral("E: Arquivo INI pedido.ini não enviado: ") + motivo
                     + QStringLiteral(". Fica na pasta para nova tentativa (falha %1 de %2).").arg(falha).arg(maximo)),
            qPrintable(b.log.linhas().join('\n')));
        // A file's count is on disk too: a restart does not give it more attempts.
        b.reiniciar();
    }
    QCOMPARE(b.log.contar(QStringLiteral("E: Não foi possível registrar")), 0);
    QVERIFY(b.passo());
    // Set aside, never deleted: the business system finds it with the reason.
    QVERIFY(!pasta.exists(QStringLiteral("pedido.ini")));
    QVERIFY(pasta.exists(QStringLiteral("pedido.ini.falha")));
    QVERIFY2(b.log.contem(QStringLiteral("E: Arquivo INI pedido.ini abandonado após %1 falhas: ").arg(maximo) + motivo
                 + QStringLiteral(". Renomeado para pedido.ini.falha.")),
        qPrintable(b.log.linhas().join('\n')));
    {
        const IniFile separado(pasta.filePath(QStringLiteral("pedido.ini.falha")));
        QCOMPARE(separado.ReadString(QStringLiteral("FALHA"), QStringLiteral("MOTIVO"), {}), motivo);
        QCOMPARE(separado.ReadInteger(QStringLiteral("FALHA"), QStringLiteral("TENTATIVAS"), 0), maximo);
        QCOMPARE(separado.ReadString(QStringLiteral("ENVIO"), QStringLiteral("DESTINO"), {}), destino);
    }
    QVERIFY(b.saidas().isEmpty());

    // The same name again: its count starts afresh, and it is set aside beside the first.
    escrever();
    for (int falha = 1; falha <= maximo; ++falha)
        QVERIFY(b.passo());
    QVERIFY(pasta.exists(QStringLiteral("pedido.ini.2.falha")));
    QVERIFY(pasta.exists(QStringLiteral("pedido.ini.falha")));
}

QTEST_GUILESS_MAIN(TestFalhasEnvio)
#include "TestFalhasEnvio.moc"
