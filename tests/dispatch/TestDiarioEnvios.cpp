#include "common/TestServers.h"
#include "database/FonteConfigurada.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/DiarioEnvios.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/StatusRegistro.h"
#include "dispatch/TentativasEnvio.h"
#include "platform/DravolenError.h"
#include "whatsapp/WPPEnvio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Prazo = 20000;
const QString Numero = QStringLiteral("+5511999990000");
const QString Endereco = QStringLiteral("5511999990000@c.us");

// What the previous run left behind for record 1, at status 2, when the program died.
enum class Queda {
    Entregue, // handed over and journaled; WhatsApp has the message with ack 1
    NaoEnviado, // journaled, but the component never had it
    SemDiario, // claimed, never journaled (the journal could not be written)
    OutroDestino, // journaled for another destination: the ID now names another message
};

DiarioEnvios::Chave chaveRegistro(qint64 id)
{
    const auto fonte = FonteConfigurada::Atual();
    return TentativasEnvio::DoRegistro(fonte->banco, fonte->mapeamento.Tabela, id);
}

int handOvers(const Bancada &b)
{
    int n = 0;
    for (const QJsonObject &s : b.saidas())
        n += s.value(QStringLiteral("erro")).toString().isEmpty() ? 1 : 0;
    return n;
}

} // namespace

// The journal of hand-overs and the question to WhatsApp before a record goes back to the queue
// without an answer: after a crash, at a time-out, for a drop file met again; on real data sources
// with the sandbox engine, whose look-ups find what it took.
class TestDiarioEnvios : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void partida_data();
    void partida();
    void timeout_data();
    void timeout();
    void pastaINI_data();
    void pastaINI();
    void reenvioEPoda();
    void reivindicacaoPerdida_data();
    void reivindicacaoPerdida();
    void entregaAntecipada();
    void gravacaoAoLado();

private:
    struct Montagem
    {
        std::unique_ptr<Bancada> bancada;
        std::unique_ptr<BancoEnvio> banco;
    };
    static bool montar(Montagem &m, const QString &driver, const SimuladorConfig &simulador);
};

bool TestDiarioEnvios::montar(Montagem &m, const QString &driver, const SimuladorConfig &simulador)
{
    m.bancada = std::make_unique<Bancada>(simulador);
    try {
        m.banco = std::make_unique<BancoEnvio>(
            m.bancada->pastaDados(), driver, QDir(m.bancada->pastaDados()).filePath(QStringLiteral("base.db")));
    } catch (const DravolenError &e) {
        qWarning().noquote() << e.message();
        return false;
    }
    m.banco->inserir({ 1, Numero, QStringLiteral("Boleto de dezembro") });
    return m.bancada->conectar();
}

void TestDiarioEnvios::partida_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Queda>("queda");
    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") }) {
        QTest::addRow("%s: delivered before the crash", qPrintable(driver)) << driver << Queda::Entregue;
        QTest::addRow("%s: never reached WhatsApp", qPrintable(driver)) << driver << Queda::NaoEnviado;
        QTest::addRow("%s: not journaled", qPrintable(driver)) << driver << Queda::SemDiario;
        QTest::addRow("%s: journaled to another destination", qPrintable(driver)) << driver << Queda::OutroDestino;
    }
}

void TestDiarioEnvios::partida()
{
    QFETCH(QString, driver);
    QFETCH(Queda, queda);

    SimuladorConfig simulador;
    simulador.Ack = 1;
    simulador.AckAposMs = 600000; // the acknowledgement never comes before the crash
    Montagem m;
    QVERIFY(montar(m, driver, simulador));
    Bancada &b = *m.bancada;

    QString mensagemId;
    if (queda == Queda::Entregue) {
        QVERIFY(b.passo());
        QTRY_COMPARE_WITH_TIMEOUT(handOvers(b), 1, Prazo);
        mensagemId = b.saidas().first().value(QStringLiteral("mensagemId")).toString();
        const std::optional<DiarioEnvios::Entrada> entrada = b.confirmacao->diario().Ler(chaveRegistro(1), {});
        QVERIFY(entrada);
        // The sandbox sent it under the journaled identifier, in WhatsApp Web's form.
        QCOMPARE(entrada->mensagemId, mensagemId);
        QVERIFY2(mensagemId.startsWith(QStringLiteral("true_") + Endereco + QStringLiteral("_3EB0")),
            qPrintable(mensagemId));
        QCOMPARE(entrada->destino, Endereco);
    } else {
        m.banco->executar(QStringLiteral("UPDATE %1 SET STATUS = 2").arg(m.banco->tabela()));
        if (queda != Queda::SemDiario) {
            const QString destino = queda == Queda::OutroDestino ? QStringLiteral("5511988887777@c.us") : Endereco;
            QVERIFY(
                b.confirmacao->diario().Registrar(chaveRegistro(1), { NovoIdMensagem(destino), destino, {}, 0 }, {}));
        }
    }
    QCOMPARE(m.banco->status(1), 2);

    // The program dies and starts again: its time-outs are gone, the journal is on disk.
    b.reiniciar();
    b.log.limpar();
    b.confirmacao->agenda().setDuracao(100);
    b.confirmacao->RecuperarNaPartida();
    switch (queda) {
    case Queda::Entregue:
        QCOMPARE(m.banco->status(1), 2); // until WhatsApp is asked
        QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 1, Prazo);
        QTRY_VERIFY2_WITH_TIMEOUT(b.log.contem(QStringLiteral("I: ID 1 já havia sido entregue ao WhatsApp (ACK 1, "
                                                              "mensagem %1): não será enviado de novo.")
                                                   .arg(mensagemId)),
            qPrintable(b.log.linhas().join('\n')), Prazo);
        // A send avoided; the start-up's look-up is no time-out of this run's.
        QCOMPARE(b.estado->retrato().reenviosEvitados, quint64(1));
        QCOMPARE(b.estado->retrato().timeouts, quint64(0));
        break;
    case Queda::NaoEnviado:
        QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 0, Prazo);
        QTRY_VERIFY2_WITH_TIMEOUT(b.log.contem(QStringLiteral("I: ID 1 não chegou ao WhatsApp antes do encerramento "
                                                              "anterior. Registro devolvido para a fila.")),
            qPrintable(b.log.linhas().join('\n')), Prazo);
        // Not the record's failure, nor the account's.
        QCOMPARE(b.confirmacao->tentativas().Contar(chaveRegistro(1), {}), 0);
        QVERIFY(!b.confirmacao->disjuntor().pausadoAte());
        break;
    case Queda::SemDiario:
    case Queda::OutroDestino:
        // As before the journal: back in the queue at once.
        QCOMPARE(m.banco->status(1), 0);
        QVERIFY(b.log.contem(QStringLiteral("I: 1 envio(s) sem confirmação recuperado(s) para a fila.")));
        break;
    }
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(handOvers(b), 1, Prazo);
    QCOMPARE(b.log.contar(QStringLiteral("E: ")), 0);
}

void TestDiarioEnvios::timeout_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("ack"); // the sandbox's acknowledgement level, what a look-up finds
    QTest::addColumn<bool>("desligar"); // the link is lost after the hand-over: WhatsApp cannot be asked
    QTest::addColumn<QString>("espera"); // the line of each period waited, empty: none
    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") }) {
        QTest::addRow("%s: delivered, result lost", qPrintable(driver)) << driver << 1 << false << QString();
        QTest::addRow("%s: WhatsApp holds it unacknowledged", qPrintable(driver))
            << driver << 0 << false << QStringLiteral("o WhatsApp tem a mensagem, mas ainda não a confirmou (ACK 0)");
        QTest::addRow("%s: link lost", qPrintable(driver))
            << driver << 1 << true
            << QStringLiteral("não foi possível consultar o WhatsApp (WhatsApp não autenticado)");
    }
}

void TestDiarioEnvios::timeout()
{
    QFETCH(QString, driver);
    QFETCH(int, ack);
    QFETCH(bool, desligar);
    QFETCH(QString, espera);

    SimuladorConfig simulador;
    simulador.Ack = ack;
    simulador.AckAposMs = 600000; // no result within the time-out
    Montagem m;
    QVERIFY(montar(m, driver, simulador));
    Bancada &b = *m.bancada;
    b.confirmacao->agenda().setDuracao(100);
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(handOvers(b), 1, Prazo);
    if (desligar)
        b.wpp->Logout();

    if (espera.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 1, Prazo);
        QTRY_VERIFY_WITH_TIMEOUT(
            b.log.contar(QStringLiteral("I: ID 1 já havia sido entregue ao WhatsApp (ACK 1")) == 1, Prazo);
        QCOMPARE(b.log.contar(QStringLiteral("E: Timeout na confirmação")), 0);
        QCOMPARE(b.estado->retrato().timeouts, quint64(1));
        QCOMPARE(b.estado->retrato().reenviosEvitados, quint64(1));
        return;
    }
    // Asked again each period, a bounded number of times, then back in the queue as before.
    QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 0, Prazo);
    for (int n = 1; n <= ConfirmacaoEnvio::EsperasMaximas; ++n) {
        QVERIFY2(b.log.contem(QStringLiteral("I: ID 1 aguardando: %1. Nova consulta em 1 s (%2 de %3).")
                                  .arg(espera)
                                  .arg(n)
                                  .arg(ConfirmacaoEnvio::EsperasMaximas)),
            qPrintable(b.log.linhas().join('\n')));
    }
    QVERIFY2(b.log.contar(QStringLiteral("I: ID 1 aguardando: ")) == ConfirmacaoEnvio::EsperasMaximas,
        qPrintable(b.log.linhas().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(
        b.log.contem(QStringLiteral("E: Timeout na confirmação do ID 1. Registro devolvido para a fila.")), Prazo);
    // One hand-over, one time-out, however often it was asked about.
    QCOMPARE(b.estado->retrato().timeouts, quint64(1));
    QCOMPARE(b.estado->retrato().reenviosEvitados, quint64(0));
}

void TestDiarioEnvios::pastaINI_data()
{
    QTest::addColumn<bool>("enviadaAntes"); // WhatsApp has the journaled message
    QTest::addColumn<int>("diarioS"); // when the hand-over was journaled, in seconds from now; the file is a minute old
    QTest::addColumn<bool>("mesmoConteudo");
    QTest::addColumn<bool>("enviaDeNovo");

    QTest::newRow("delivered, file not deleted") << true << 0 << true << false;
    QTest::newRow("never reached WhatsApp") << false << 0 << true << true;
    QTest::newRow("written again since") << true << -120 << true << true;
    QTest::newRow("other content under the name") << true << 0 << false << true;
}

void TestDiarioEnvios::pastaINI()
{
    QFETCH(bool, enviadaAntes);
    QFETCH(int, diarioS);
    QFETCH(bool, mesmoConteudo);
    QFETCH(bool, enviaDeNovo);

    SimuladorConfig simulador;
    simulador.Ack = 1;
    simulador.AckAposMs = 0;
    Bancada b(simulador);
    QTemporaryDir drop;
    QVERIFY(TestServers::escreverBanco(b.pastaDados(), "INI", { {}, {}, {}, {}, drop.path() }));
    QVERIFY(b.conectar());

    const QString caminho = QDir(drop.path()).filePath(QStringLiteral("pedido.ini"));
    const QByteArray conteudo = "[ENVIO]\r\nDESTINO=5511999990000\r\nTEXTO=Boleto de dezembro\r\n";
    // The previous run's hand-over, as it reached WhatsApp and the journal before the program died.
    const QString mensagemId = NovoIdMensagem(Endereco);
    if (enviadaAntes) {
        QVERIFY(!b.wpp->Send(Numero, QStringLiteral("Boleto de dezembro"), {}, mensagemId));
        QTRY_COMPARE_WITH_TIMEOUT(handOvers(b), 1, Prazo);
    }
    const DiarioEnvios::Chave chave = TentativasEnvio::DoArquivo(drop.path(), QStringLiteral("pedido.ini"));
    const qint64 registrado = QDateTime::currentMSecsSinceEpoch() + diarioS * 1000LL;
    b.confirmacao->diario().setRelogio({ [registrado] { return registrado; } });
    QVERIFY(b.confirmacao->diario().Registrar(
        chave, { mensagemId, Endereco, DiarioEnvios::Resumo(mesmoConteudo ? conteudo : QByteArray("outro")), 0 }, {}));
    b.confirmacao->diario().setRelogio({});
    {
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(conteudo), conteudo.size());
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    const int antes = handOvers(b);

    QVERIFY(b.passo());
    QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(caminho), qPrintable(b.log.linhas().join('\n')), Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(handOvers(b), antes + (enviaDeNovo ? 1 : 0), Prazo);
    if (!enviaDeNovo) {
        QVERIFY2(b.log.contem(QStringLiteral("I: Arquivo INI pedido.ini já havia sido entregue ao WhatsApp (ACK 1, "
                                             "mensagem %1): excluído sem novo envio.")
                                  .arg(mensagemId)),
            qPrintable(b.log.linhas().join('\n')));
    } else {
        QVERIFY(b.log.contem(QStringLiteral("I: Arquivo INI processado e excluído.")));
    }
    QCOMPARE(b.estado->retrato().reenviosEvitados, quint64(enviaDeNovo ? 0 : 1));
    // Settled: nothing of it is left in the journal.
    QVERIFY(!b.confirmacao->diario().Ler(chave, {}));
    QCOMPARE(b.log.contar(QStringLiteral("E: ")), 0);
}

void TestDiarioEnvios::reenvioEPoda()
{
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    Montagem m;
    QVERIFY(montar(m, QStringLiteral("SQLITE"), simulador));
    Bancada &b = *m.bancada;
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(m.banco->status(1), 1, Prazo);
    QVERIFY(b.confirmacao->diario().Ler(chaveRegistro(1), {}));

    // Sent again on purpose from the history: the first send must not stand in for it.
    const auto fonte = FonteConfigurada::Atual();
    b.confirmacao->Reenviados(fonte->banco, fonte->mapeamento.Tabela, { QVariant(qint64(1)) });
    QTRY_VERIFY_WITH_TIMEOUT(!b.confirmacao->diario().Ler(chaveRegistro(1), {}), Prazo);

    // Entries older than a week go when the journal is next used.
    const QString cache = QDir(b.pastaDados()).filePath(QStringLiteral("diario.db"));
    qint64 agora = QDateTime::currentMSecsSinceEpoch();
    DiarioEnvios diario(cache);
    diario.setRelogio({ [&agora] { return agora; } });
    QVERIFY(diario.Registrar(chaveRegistro(7), { NovoIdMensagem(Endereco), Endereco, {}, 0 }, {}));
    agora += DiarioEnvios::ValidadeMs - 1000;
    QVERIFY(diario.Ler(chaveRegistro(7), {}));
    DiarioEnvios depois(cache);
    agora += 2000;
    depois.setRelogio({ [&agora] { return agora; } });
    QVERIFY(!depois.Ler(chaveRegistro(7), {}));
}

void TestDiarioEnvios::reivindicacaoPerdida_data()
{
    QTest::addColumn<bool>("emCurso"); // the record's earlier hand-over is still waiting for WhatsApp
    QTest::newRow("hand-over in flight") << true;
    QTest::newRow("record already settled") << false;
}

void TestDiarioEnvios::reivindicacaoPerdida()
{
    // The journal's entry is written while the record is claimed; a claim that finds the record taken
    // must not leave the new, never sent identifier where a restart would ask about it.
    QFETCH(bool, emCurso);
    SimuladorConfig simulador;
    Montagem m;
    QVERIFY(montar(m, QStringLiteral("SQLITE"), simulador));
    ConfirmacaoEnvio &confirmacao = *m.bancada->confirmacao;
    const StatusRegistro status({});

    QString primeira;
    if (emCurso) {
        ConfirmacaoEnvio::EntregaEmCurso entrega(confirmacao, FonteConfigurada::Atual(), 1, Endereco);
        QVERIFY(status.AtualizarStatusRegistro(1, 2, 0));
        primeira = confirmacao.RegistrarEntrega(confirmacao.ReservarTimeoutConfirmacao(1), entrega);
    } else {
        QVERIFY(status.AtualizarStatusRegistro(1, 1, 0));
    }
    {
        // The same ID listed again (a table that repeats it): its claim changes nothing.
        ConfirmacaoEnvio::EntregaEmCurso entrega(confirmacao, FonteConfigurada::Atual(), 1, Endereco);
        QVERIFY(!status.AtualizarStatusRegistro(1, 2, 0));
    }
    const std::optional<DiarioEnvios::Entrada> entrada = confirmacao.diario().Ler(chaveRegistro(1), {});
    if (emCurso) {
        QVERIFY(entrada);
        QCOMPARE(entrada->mensagemId, primeira);
        QCOMPARE(entrada->destino, Endereco);
    } else {
        QVERIFY(!entrada);
    }
}

void TestDiarioEnvios::entregaAntecipada()
{
    // The entries of the rows ahead are written while the pass hands over the rows before them, a
    // window of them refilled as the pass goes. Each message must go out with the identifier journaled
    // for its own record, and the rows the pass does not reach (here the hour's cap ends it) must
    // leave no entry behind.
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    Bancada b(simulador);
    QVERIFY(b.valida());
    constexpr int Linhas = 40;
    constexpr int Limite = 20;
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(b.pastaDados(), QStringLiteral("SQLITE"),
            QDir(b.pastaDados()).filePath(QStringLiteral("base.db")),
            QStringLiteral("[Config]\r\nLimitePorHora=%1").arg(Limite));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    const auto endereco = [](int id) { return QStringLiteral("55119999%1@c.us").arg(id, 5, 10, QLatin1Char('0')); };
    QList<qint64> semDestino;
    for (int id = 1; id <= Linhas; ++id) {
        if (id % 5 == 2) {
            banco->inserir({ id, QVariant(), QStringLiteral("Sem destino") }); // passed over in silence
            semDestino.append(id);
        } else {
            banco->inserir({ id, QStringLiteral("+55119999%1").arg(id, 5, 10, QLatin1Char('0')),
                QStringLiteral("Mensagem %1").arg(id) });
        }
    }
    QVERIFY(b.conectar());
    QVERIFY(b.passo());

    const QList<QJsonObject> saidas = b.saidas();
    QCOMPARE(saidas.size(), Limite);
    QSet<qint64> enviados;
    for (const QJsonObject &saida : saidas) {
        const qint64 id = saida.value(QStringLiteral("seuID")).toString().toLongLong();
        enviados.insert(id);
        const std::optional<DiarioEnvios::Entrada> entrada = b.confirmacao->diario().Ler(chaveRegistro(id), {});
        QVERIFY2(entrada, qPrintable(QString::number(id)));
        QCOMPARE(entrada->mensagemId, saida.value(QStringLiteral("mensagemId")).toString());
        QCOMPARE(entrada->destino, endereco(id));
    }
    for (qint64 id = 1; id <= Linhas; ++id) {
        if (enviados.contains(id))
            continue;
        QVERIFY2(!b.confirmacao->diario().Ler(chaveRegistro(id), {}), qPrintable(QString::number(id)));
        QCOMPARE(banco->status(id), 0);
    }
    QCOMPARE(Linhas - enviados.size() - semDestino.size(), 12); // kept back by the cap, most begun ahead
}

void TestDiarioEnvios::gravacaoAoLado()
{
    // Entries given while the journal's thread writes others go to disk together: each caller still
    // gets its own answer, a record given twice keeps the later entry, and the journal's destruction
    // leaves no caller waiting.
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString arquivo = pasta.filePath(QStringLiteral("DravolenCache.db"));
    const auto chave = [](int i) {
        return DiarioEnvios::Chave { QStringLiteral("fonte"), QStringLiteral("T"), QString::number(i) };
    };
    const auto entrada = [](int i, int vez) {
        return DiarioEnvios::Entrada { QStringLiteral("msg-%1-%2").arg(i).arg(vez), QStringLiteral("dest-%1").arg(i),
            {}, 0 };
    };
    {
        DiarioEnvios diario(arquivo);
        QList<QFuture<bool>> futuros;
        for (int vez = 1; vez <= 3; ++vez)
            for (int i = 1; i <= 30; ++i)
                futuros.append(diario.RegistrarAoLado(chave(i), entrada(i, vez), {}));
        for (QFuture<bool> &f : futuros) {
            f.waitForFinished();
            QVERIFY(!f.isCanceled());
            QVERIFY(f.result());
        }
        for (int i = 1; i <= 30; ++i) {
            const std::optional<DiarioEnvios::Entrada> lida = diario.Ler(chave(i), {});
            QVERIFY(lida);
            QCOMPARE(lida->mensagemId, entrada(i, 3).mensagemId);
            QCOMPARE(lida->destino, entrada(i, 3).destino);
        }
    }
    QList<QFuture<bool>> futuros;
    {
        DiarioEnvios diario(arquivo);
        for (int i = 1; i <= 200; ++i)
            futuros.append(diario.RegistrarAoLado(chave(i), entrada(i, 4), {}));
    }
    for (QFuture<bool> &f : futuros) {
        f.waitForFinished();
        QVERIFY(f.isCanceled() || f.result());
    }
}

QTEST_GUILESS_MAIN(TestDiarioEnvios)
#include "TestDiarioEnvios.moc"
