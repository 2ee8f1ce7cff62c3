// Over 500 lines on purpose: the component's cases (queue, look-ups, events) share the sandbox engine
// and the event recorder, and test one class.

#include "whatsapp/TestComponenteWPP.h"
#include "common/ArquivosTeste.h"
#include "config/IniFile.h"
#include "platform/DravolenError.h"
#include "whatsapp/GravadorEventos.h"
#include "whatsapp/SimuladorEngine.h"
#include "whatsapp/WPPEnvio.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QtTest/QTest>
#include <atomic>

namespace {

const QString Destino = QStringLiteral("5511999998888@c.us");
const QString Opcoes = QStringLiteral("createChat: true");
constexpr int Prazo = 10000; // ms; generous, machines are shared

// One component with a sandbox engine and a recorder; destroyed component first, recorder after.
struct Montagem
{
    QTemporaryDir pasta;
    std::unique_ptr<GravadorEventos> eventos;
    std::unique_ptr<TWPPConnect> wpp;
    SimuladorEngine *motor = nullptr;
    QString saida;

    QList<QJsonObject> linhasSaida() const { return lerLinhasJson(saida); }

    bool esperar(const std::function<bool()> &condicao) { return QTest::qWaitFor(condicao, Prazo); }

    bool esperarEvento(const QString &evento, int quantos = 1)
    {
        return esperar([&] { return eventos->eventosDe(evento).size() >= quantos; });
    }

    // Links the sandbox account and forgets the events of the link.
    bool conectar()
    {
        const int antes = int(eventos->eventosDe(QStringLiteral("OnConnected")).size());
        wpp->FormQrCodeStart(true);
        if (!esperarEvento(QStringLiteral("OnConnected"), antes + 1) || !esperarEvento(QStringLiteral("OnGetMyNumber")))
            return false;
        eventos->limpar();
        return true;
    }
};

std::unique_ptr<Montagem> montar(SimuladorConfig config = {}, int autoDelay = 0)
{
    auto m = std::make_unique<Montagem>();
    m->saida = m->pasta.filePath(QStringLiteral("SimuladorSaida.jsonl"));
    config.Saida = m->saida;
    config.ConectarAposMs = 20;
    config.AckAposMs = 0;
    m->wpp = std::make_unique<TWPPConnect>();
    m->wpp->Config.AutoDelay = autoDelay;
    auto motor = std::make_unique<SimuladorEngine>(config);
    m->motor = motor.get();
    m->wpp->setEngine(std::move(motor));
    m->eventos = std::make_unique<GravadorEventos>(*m->wpp);
    return m;
}

QStringList semStatus(const QStringList &eventos)
{
    QStringList lista;
    for (const QString &e : eventos) {
        if (!e.startsWith(QStringLiteral("OnGetStatus|")))
            lista.append(e);
    }
    return lista;
}

} // namespace

void TestComponenteWPP::initTestCase()
{
    QVERIFY(m_pasta.isValid());
    QFile vazio(m_pasta.filePath(QStringLiteral("vazio.pdf")));
    QVERIFY(vazio.open(QIODevice::WriteOnly));
}

void TestComponenteWPP::loginEmOrdem()
{
    auto m = montar();
    QVERIFY(!m->wpp->Auth(false));
    QCOMPARE(m->wpp->Status(), TStatusType::Server_Disconnected);

    m->wpp->setFormQrCodeType(TFormQrCodeType::Ft_None);
    m->wpp->FormQrCodeStart(true);
    QVERIFY(m->esperarEvento(QStringLiteral("OnGetMyNumber")));

    const QStringList esperado {
        "OnGetStatus|Inject_Initializing|false",
        "OnGetStatus|Server_Connecting|false",
        "OnGetStatus|Server_ConnectingReaderCode|false",
        "OnGetQrCode|codigo",
        "OnGetQrCode|vazio",
        "OnGetStatus|Inject_Initialized|true",
        "OnConnected|Server_Connected|true",
        "OnGetStatus|Server_Connected|true",
        "OnGetMyNumber|+55 (11) 9.0000-0000",
    };
    QCOMPARE(m->eventos->eventos(), esperado);
    QVERIFY(m->wpp->Auth(true));
    QCOMPARE(m->wpp->MyNumber(), QStringLiteral("+55 (11) 9.0000-0000"));

    // Raised on the sandbox's own thread, never on the caller's.
    for (QThread *t : m->eventos->threads()) {
        QCOMPARE(t, m->motor->thread());
        QVERIFY(t != QThread::currentThread());
    }
    QVERIFY(!m->eventos->qrCodes().constFirst().AQrCodeImage.isNull());
}

void TestComponenteWPP::desconexao_data()
{
    QTest::addColumn<bool>("peloAparelho");
    QTest::addColumn<QStringList>("esperado");

    QTest::newRow("logout") << false
                            << QStringList { "OnDisconnected|Server_Disconnected|false",
                                   "OnGetStatus|Server_Disconnected|false" };
    QTest::newRow("phone removed the link")
        << true
        << QStringList { "OnDisconnectedBrute|Server_Connected|true", "OnDisconnected|Server_Disconnected|false",
               "OnGetStatus|Server_Disconnected|false" };
}

void TestComponenteWPP::desconexao()
{
    QFETCH(bool, peloAparelho);
    QFETCH(QStringList, esperado);

    auto m = montar();
    QVERIFY(m->conectar());
    if (peloAparelho)
        m->motor->simularRemocaoPeloAparelho();
    else
        m->wpp->Logout();
    QVERIFY(m->esperarEvento(QStringLiteral("OnGetStatus")));
    QCOMPARE(m->eventos->eventos(), esperado);
    QVERIFY(!m->wpp->Auth(false));
    QVERIFY_THROWS_EXCEPTION(DravolenError, m->wpp->Auth(true));

    // A second logout reports nothing new; a new QR request links again.
    m->eventos->limpar();
    m->wpp->Logout();
    m->wpp->GetPnLidEntry(Destino); // refused while logged out: marks the end of the queue
    QVERIFY(m->esperarEvento(QStringLiteral("OnErroAndWarning")));
    QCOMPARE(semStatus(m->eventos->eventos()),
        QStringList { QStringLiteral("OnErroAndWarning|WhatsApp não autenticado|") + Destino });
    QVERIFY(m->conectar());
    QVERIFY(m->wpp->Auth(false));
}

void TestComponenteWPP::recusas_data()
{
    QTest::addColumn<int>("caso");
    QTest::addColumn<QString>("erro");
    QTest::addColumn<QString>("valor"); // {pasta}: the test's folder

    QTest::newRow("text ex, number without @") << 0 << "Número de telefone inválido"
                                               << "5511999998888";
    QTest::newRow("text ex, blank text") << 1 << "Mensagem em branco" << Destino;
    QTest::newRow("file ex, number without @") << 2 << "Número de telefone inválido"
                                               << "11999998888";
    QTest::newRow("file ex, missing file") << 3 << "Arquivo não encontrado"
                                           << "{pasta}/inexistente.pdf";
    QTest::newRow("file ex, empty file") << 4 << "Arquivo vazio"
                                         << "{pasta}/vazio.pdf";
    QTest::newRow("send, no digits") << 5 << "Número de telefone inválido"
                                     << "sem número";
    QTest::newRow("send, blank text") << 6 << "Mensagem em branco" << Destino;
    QTest::newRow("send file, empty file") << 7 << "Arquivo vazio"
                                           << "{pasta}/vazio.pdf";
    QTest::newRow("send file, no file named") << 8 << "Arquivo não encontrado"
                                              << "";
    QTest::newRow("lookup, no digits") << 9 << "Número de telefone inválido"
                                       << "";
}

void TestComponenteWPP::recusas()
{
    QFETCH(int, caso);
    QFETCH(QString, erro);
    QFETCH(QString, valor);
    valor.replace(QStringLiteral("{pasta}"), m_pasta.path());
    const QString vazio = m_pasta.filePath(QStringLiteral("vazio.pdf"));

    auto m = montar();
    QVERIFY(m->conectar());
    TWPPConnect &wpp = *m->wpp;
    // A send also hands its refusal back to its caller, which can settle what it sent at once.
    std::optional<TWPPRecusa> recusa;
    switch (caso) {
    case 0:
        recusa = wpp.SendTextMessageEx(
            QStringLiteral("5511999998888"), QStringLiteral("Olá"), Opcoes, QStringLiteral("1"));
        break;
    case 1:
        recusa = wpp.SendTextMessageEx(Destino, QStringLiteral(" \r\n\t "), Opcoes, QStringLiteral("1"));
        break;
    case 2:
        recusa
            = wpp.SendFileMessageEx(QStringLiteral("11999998888"), vazio, QStringLiteral("1"), QStringLiteral("Olá"));
        break;
    case 3:
        recusa = wpp.SendFileMessageEx(Destino, valor, QStringLiteral("1"), QStringLiteral("Olá"));
        break;
    case 4:
        recusa = wpp.SendFileMessageEx(Destino, vazio, QStringLiteral("1"), QStringLiteral("Olá"));
        break;
    case 5:
        recusa = wpp.Send(QStringLiteral("sem número"), QStringLiteral("Olá"));
        break;
    case 6:
        recusa = wpp.Send(QStringLiteral("(11) 99999-8888"), QString());
        break;
    case 7:
        recusa = wpp.SendFile(Destino, vazio, QStringLiteral("Olá"));
        break;
    case 8:
        recusa = wpp.SendFile(Destino, QString(), QStringLiteral("Olá"));
        break;
    case 9:
        wpp.GetPnLidEntry(QString()); // a look-up returns nothing
        break;
    }
    if (caso != 9) {
        QVERIFY(recusa);
        QCOMPARE(recusa->PError, erro);
        QCOMPARE(recusa->PInfoAdc, valor);
    }
    QVERIFY(!wpp.SendTextMessageEx(Destino, QStringLiteral("marcador"), Opcoes, QStringLiteral("marcador")));
    // The valid send after the refusal: once its result is in, anything the refusal caused is too.
    QVERIFY(m->esperarEvento(QStringLiteral("OnGet_sendTextMessageEx")));

    QCOMPARE(semStatus(m->eventos->eventos()),
        (QStringList { QStringLiteral("OnErroAndWarning|") + erro + u'|' + valor,
            QStringLiteral("OnGet_sendTextMessageEx|marcador") }));
    const QList<QJsonObject> linhas = m->linhasSaida();
    QCOMPARE(linhas.size(), 1); // nothing refused was handed over
    QCOMPARE(linhas.constFirst().value(QStringLiteral("seuID")).toString(), QStringLiteral("marcador"));
}

void TestComponenteWPP::correlacao_data()
{
    QTest::addColumn<bool>("comArquivo");
    QTest::addColumn<int>("ack");

    QTest::newRow("text, ack 1") << false << 1;
    QTest::newRow("file, ack 1") << true << 1;
    QTest::newRow("text, ack 3") << false << 3;
    QTest::newRow("file, ack -1") << true << -1;
}

void TestComponenteWPP::correlacao()
{
    QFETCH(bool, comArquivo);
    QFETCH(int, ack);

    SimuladorConfig config;
    config.Ack = ack;
    auto m = montar(config);
    QVERIFY(m->conectar());

    const QString texto = QStringLiteral("Olá, João!\r\nSegunda linha");
    QByteArray conteudo;
    if (comArquivo) {
        conteudo = QByteArray(1234, 'x');
        const QString caminho = m->pasta.filePath(QStringLiteral("boleto.pdf"));
        QFile arquivo(caminho);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(conteudo);
        arquivo.close();
        m->wpp->SendFileMessageEx(Destino, caminho, QStringLiteral("42"), texto, false, QStringLiteral("1"));
        // The caller deletes the file once the call returns: it must have been read already.
        QVERIFY(QFile::remove(caminho));
    } else {
        m->wpp->SendTextMessageEx(Destino, texto, Opcoes, QStringLiteral("42"), QStringLiteral("1"));
    }
    const QString evento
        = comArquivo ? QStringLiteral("OnGet_sendFileMessageEx") : QStringLiteral("OnGet_sendTextMessageEx");
    QVERIFY(m->esperarEvento(evento));

    QCOMPARE(semStatus(m->eventos->eventos()), QStringList { evento + QStringLiteral("|42") });
    const TResponsesendTextMessage r = m->eventos->resultados().constFirst();
    QCOMPARE(r.SeuID, QStringLiteral("42"));
    QCOMPARE(r.Seuid2, QStringLiteral("1"));
    QCOMPARE(r.Ack, double(ack));
    QVERIFY2(r.ID.startsWith(QStringLiteral("true_") + Destino + u'_'), qPrintable(r.ID));
    QCOMPARE(r.chatid, Destino);

    const QList<QJsonObject> linhas = m->linhasSaida();
    QCOMPARE(linhas.size(), 1);
    const QJsonObject linha = linhas.constFirst();
    QCOMPARE(linha.value(QStringLiteral("operacao")).toString(),
        comArquivo ? QStringLiteral("SendFileMessageEx") : QStringLiteral("SendTextMessageEx"));
    QCOMPARE(linha.value(QStringLiteral("destino")).toString(), Destino);
    QCOMPARE(linha.value(QStringLiteral("texto")).toString(), texto);
    QCOMPARE(linha.value(QStringLiteral("arquivo")).toString(), comArquivo ? QStringLiteral("boleto.pdf") : QString());
    QCOMPARE(linha.value(QStringLiteral("tamanho")).toInt(), int(conteudo.size()));
    QCOMPARE(linha.value(QStringLiteral("seuID")).toString(), QStringLiteral("42"));
    QCOMPARE(linha.value(QStringLiteral("seuID2")).toString(), QStringLiteral("1"));
    QCOMPARE(linha.value(QStringLiteral("mensagemId")).toString(), r.ID);
    QVERIFY(QDateTime::fromString(linha.value(QStringLiteral("hora")).toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(!linha.contains(QStringLiteral("erro")));
}

void TestComponenteWPP::destinosComErro()
{
    SimuladorConfig config;
    config.DestinosComErro = { QStringLiteral("5511911111111"), QStringLiteral(" 5521922222222 ") };
    auto m = montar(config);
    QVERIFY(m->conectar());

    m->wpp->SendTextMessageEx(
        QStringLiteral("5511911111111@c.us"), QStringLiteral("a"), Opcoes, QStringLiteral("7"), QStringLiteral("0"));
    m->wpp->Send(QStringLiteral("(21) 92222-2222"), QStringLiteral("b"));
    m->wpp->SendTextMessageEx(QStringLiteral("@c.us"), QStringLiteral("c"), Opcoes, QStringLiteral("9"));
    m->wpp->SendTextMessageEx(Destino, QStringLiteral("d"), Opcoes, QStringLiteral("8"));
    QVERIFY(m->esperar([&] { return m->eventos->erros().size() == 3 && m->eventos->resultados().size() == 1; }));

    const QList<TErrorResponseClass> erros = m->eventos->erros();
    QCOMPARE(erros[0].Seuid, QStringLiteral("7"));
    QCOMPARE(erros[0].Seuid2, QStringLiteral("0"));
    QCOMPARE(erros[0].RetEvent, QStringLiteral("sendTextMessageEx"));
    QCOMPARE(erros[0].chatid, QStringLiteral("5511911111111@c.us"));
    QVERIFY(!erros[0].Error.isEmpty());
    QCOMPARE(erros[1].Seuid, QString());
    QCOMPARE(erros[1].RetEvent, QStringLiteral("sendTextMessage"));
    QCOMPARE(erros[1].chatid, QStringLiteral("5521922222222@c.us"));
    QCOMPARE(erros[2].Seuid, QStringLiteral("9")); // an address without a number is not acknowledged
    QCOMPARE(m->eventos->resultados().constFirst().SeuID, QStringLiteral("8"));

    const QList<QJsonObject> linhas = m->linhasSaida();
    QCOMPARE(linhas.size(), 4); // every hand-over is written, failed ones with their error
    QCOMPARE(linhas[0].value(QStringLiteral("erro")).toString(), erros[0].Error);
    QCOMPARE(linhas[1].value(QStringLiteral("operacao")).toString(), QStringLiteral("Send"));
    QVERIFY(linhas[1].contains(QStringLiteral("erro")));
    QVERIFY(linhas[2].contains(QStringLiteral("erro")));
    QVERIFY(!linhas[3].contains(QStringLiteral("erro")));
}

void TestComponenteWPP::erroConta_data()
{
    QTest::addColumn<QString>("erroConta");
    QTest::addColumn<int>("codigo"); // 0: sends go as usual
    QTest::addColumn<bool>("aviso"); // the setting is told to be no code

    QTest::newRow("restricted account") << "463" << 463 << false;
    QTest::newRow("another code, blanks around") << " 429 " << 429 << false;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("not a number") << "restrita" << 0 << true;
    QTest::newRow("negative") << "-463" << 0 << true;
}

void TestComponenteWPP::erroConta()
{
    QFETCH(QString, erroConta);
    QFETCH(int, codigo);
    QFETCH(bool, aviso);
    SimuladorConfig config;
    config.ErroConta = erroConta.trimmed(); // as LerDoIni keeps it
    config.DestinosComErro = { QStringLiteral("5511911111111") };
    auto m = montar(config);
    m->wpp->FormQrCodeStart(true);
    QVERIFY(m->esperarEvento(QStringLiteral("OnConnected")));
    QCOMPARE(m->eventos->avisos().contains({ QStringLiteral("ErroConta do simulador não é um código de erro (ex: "
                                                            "463); ignorado"),
                 config.ErroConta }),
        aviso);
    m->eventos->limpar();

    // Every kind of send fails for the account, a destination that has its own error included.
    m->wpp->SendTextMessageEx(Destino, QStringLiteral("a"), Opcoes, QStringLiteral("7"), QStringLiteral("0"));
    m->wpp->SendTextMessageEx(QStringLiteral("5511911111111@c.us"), QStringLiteral("b"), Opcoes, QStringLiteral("8"));
    m->wpp->Send(Destino, QStringLiteral("c"));
    QVERIFY(m->esperar([&] { return m->linhasSaida().size() == 3; }));
    if (codigo) {
        QVERIFY(m->esperar([&] { return m->eventos->erros().size() == 3; }));
        const QString texto = QStringLiteral("Conta impedida de enviar pelo WhatsApp (erro %1)").arg(codigo);
        const QList<TErrorResponseClass> erros = m->eventos->erros();
        QCOMPARE(erros[0].Seuid, QStringLiteral("7"));
        QCOMPARE(erros[0].Seuid2, QStringLiteral("0"));
        QCOMPARE(erros[1].Seuid, QStringLiteral("8"));
        QCOMPARE(erros[2].RetEvent, QStringLiteral("sendTextMessage"));
        for (const TErrorResponseClass &erro : erros) {
            QCOMPARE(erro.statusCode, codigo);
            QCOMPARE(erro.Error, texto);
            // WhatsApp's own code, where the dispatch reads whom a failure points at.
            QCOMPARE(erro.Motivo, QString::number(codigo));
        }
        for (const QJsonObject &linha : m->linhasSaida())
            QCOMPARE(linha.value(QStringLiteral("erro")).toString(), texto);
        QVERIFY(m->eventos->resultados().isEmpty());
    } else {
        QVERIFY(m->esperar([&] { return m->eventos->erros().size() == 1 && m->eventos->resultados().size() == 1; }));
        QCOMPARE(m->eventos->erros().constFirst().statusCode, 404);
    }
}

void TestComponenteWPP::ackZeroNuncaConfirma()
{
    SimuladorConfig config;
    config.Ack = 0;
    config.DestinosComErro = { QStringLiteral("5511911111111") };
    auto m = montar(config);
    QVERIFY(m->conectar());

    m->wpp->SendTextMessageEx(Destino, QStringLiteral("a"), Opcoes, QStringLiteral("9"));
    m->wpp->SendTextMessageEx(QStringLiteral("5511911111111@c.us"), QStringLiteral("b"), Opcoes, QStringLiteral("10"));
    QVERIFY(m->esperarEvento(QStringLiteral("OnGet_ErrorResponse")));
    QCOMPARE(semStatus(m->eventos->eventos()), QStringList { QStringLiteral("OnGet_ErrorResponse|10") });
    QCOMPARE(m->linhasSaida().size(), 2);
}

void TestComponenteWPP::consultaMensagens()
{
    using Situacao = TWPPEstadoMensagem::Situacao;
    SimuladorConfig config;
    config.Ack = 2;
    auto m = montar(config);
    const QString escolhido = NovoIdMensagem(Destino);
    const QString desconhecido = NovoIdMensagem(Destino);
    // Not linked: nobody can tell.
    QCOMPARE(m->wpp->ConsultarMensagem(escolhido).situacao, Situacao::Indisponivel);
    QCOMPARE(m->wpp->ConsultarMensagem(escolhido).erro, QStringLiteral("WhatsApp não autenticado"));
    QVERIFY(m->conectar());

    // The caller's identifier is the message's; a number the component adjusts takes the identifier
    // to the address it was sent to.
    QVERIFY(
        !m->wpp->SendTextMessageEx(Destino, QStringLiteral("a"), Opcoes, QStringLiteral("1"), {}, {}, {}, escolhido));
    const QString ajustado = NovoIdMensagem(QStringLiteral("11988887777@c.us"));
    QVERIFY(!m->wpp->Send(QStringLiteral("(11) 98888-7777"), QStringLiteral("b"), {}, ajustado));
    QVERIFY(m->esperar([&] { return m->linhasSaida().size() == 2; }));
    QCOMPARE(m->linhasSaida().at(0).value(QStringLiteral("mensagemId")).toString(), escolhido);
    const QString enviadoAjustado = m->linhasSaida().at(1).value(QStringLiteral("mensagemId")).toString();
    QCOMPARE(enviadoAjustado, IdMensagemPara(ajustado, m->wpp->EnderecoEnvio(QStringLiteral("(11) 98888-7777"))));
    QVERIFY2(enviadoAjustado.startsWith(QStringLiteral("true_5511988887777@c.us_3EB0")), qPrintable(enviadoAjustado));

    const auto conferir = [&](TWPPConnect &wpp) {
        const TWPPEstadoMensagem achado = wpp.ConsultarMensagem(escolhido);
        QCOMPARE(achado.situacao, Situacao::Encontrada);
        QCOMPARE(achado.Ack, 2.0);
        QCOMPARE(wpp.ConsultarMensagem(enviadoAjustado).situacao, Situacao::Encontrada);
        QCOMPARE(wpp.ConsultarMensagem(desconhecido).situacao, Situacao::NaoEncontrada);
    };
    conferir(*m->wpp);
    if (QTest::currentTestFailed())
        return;

    // Restarted on the same output, whose last line a crash cut: what it sent before is still known.
    m->wpp.reset();
    {
        QFile saida(m->saida);
        QVERIFY(saida.open(QIODevice::Append));
        saida.write("{\"mensagemId\":\"" + desconhecido.toUtf8().left(20));
    }
    auto outra = std::make_unique<TWPPConnect>();
    outra->Config.AutoDelay = 0;
    config.Saida = m->saida;
    config.ConectarAposMs = 0;
    outra->setEngine(std::make_unique<SimuladorEngine>(config));
    outra->setFormQrCodeType(TFormQrCodeType::Ft_None);
    outra->FormQrCodeStart(true);
    QVERIFY(m->esperar([&] { return outra->Auth(false); }));
    conferir(*outra);

    // The program is ending: nobody waits on a look-up any more.
    outra->EncerrarConsultas();
    QCOMPARE(outra->ConsultarMensagem(escolhido).situacao, Situacao::Indisponivel);
}

void TestComponenteWPP::semLogin()
{
    auto m = montar();
    QVERIFY_THROWS_EXCEPTION(DravolenError, m->wpp->Auth(true));
    m->wpp->SendTextMessageEx(Destino, QStringLiteral("a"), Opcoes, QStringLiteral("5"), QStringLiteral("2"));
    m->wpp->Send(Destino, QStringLiteral("b"));
    QVERIFY(m->esperarEvento(QStringLiteral("OnErroAndWarning")));

    // The followed-up send is answered at once, so its record need not wait for a time-out.
    QCOMPARE(semStatus(m->eventos->eventos()),
        (QStringList { QStringLiteral("OnGet_ErrorResponse|5"),
            QStringLiteral("OnErroAndWarning|WhatsApp não autenticado|") + Destino }));
    const TErrorResponseClass erro = m->eventos->erros().constFirst();
    QCOMPARE(erro.Error, QStringLiteral("WhatsApp não autenticado"));
    QCOMPARE(erro.Seuid2, QStringLiteral("2"));
    QCOMPARE(m->linhasSaida().size(), 0);
}

void TestComponenteWPP::ordemDasOperacoes_data()
{
    QTest::addColumn<int>("autoDelay");
    QTest::newRow("no wait") << 0;
    QTest::newRow("random wait below 40 ms") << 40;
}

void TestComponenteWPP::ordemDasOperacoes()
{
    QFETCH(int, autoDelay);
    auto m = montar({}, autoDelay);
    QVERIFY(m->conectar());

    QStringList ids;
    for (int i = 1; i <= 8; ++i) {
        ids.append(QString::number(i));
        if (i % 2)
            m->wpp->SendTextMessageEx(Destino, QStringLiteral("texto"), Opcoes, ids.constLast());
        else
            m->wpp->Send(Destino, QStringLiteral("texto ") + ids.constLast());
        if (i == 4)
            m->wpp->Send(Destino, QStringLiteral(" ")); // a refusal in the middle keeps its place
    }
    m->wpp->SendTextMessageEx(Destino, QStringLiteral("fim"), Opcoes, QStringLiteral("fim"));
    QVERIFY(m->esperar([&] { return m->eventos->resultados().size() == 5; }));

    QStringList resultados;
    for (const TResponsesendTextMessage &r : m->eventos->resultados())
        resultados.append(r.SeuID);
    QCOMPARE(resultados, (QStringList { "1", "3", "5", "7", "fim" }));
    QStringList saida;
    for (const QJsonObject &linha : m->linhasSaida()) {
        const QString seuID = linha.value(QStringLiteral("seuID")).toString();
        saida.append(seuID.isEmpty() ? linha.value(QStringLiteral("texto")).toString().section(u' ', 1) : seuID);
    }
    QCOMPARE(saida, (QStringList { "1", "2", "3", "4", "5", "6", "7", "8", "fim" }));
    QCOMPARE(m->eventos->avisos().size(), 1);
}

void TestComponenteWPP::consultaPnLid_data()
{
    QTest::addColumn<QString>("numero");
    QTest::newRow("address") << Destino;
    QTest::newRow("local number adjusted") << "(11) 99999-8888";
}

void TestComponenteWPP::consultaPnLid()
{
    QFETCH(QString, numero);
    auto m = montar();
    QVERIFY(m->conectar());
    m->wpp->GetPnLidEntry(numero);
    m->wpp->GetPnLidEntry(Destino);
    QVERIFY(m->esperarEvento(QStringLiteral("OnGetPnLidEntry"), 2));

    const QList<TPnLidEntryResponseClass> entradas = m->eventos->entradas();
    const TPnLidEntryResponseClass &e = entradas[0];
    QVERIFY(e.hasLid && e.hasPhoneNumber && e.hasContact);
    QCOMPARE(e.phoneNumber._serialized, Destino);
    QCOMPARE(e.phoneNumber.id, QStringLiteral("5511999998888"));
    QCOMPARE(e.lid._serialized, e.lid.id + QStringLiteral("@lid"));
    QVERIFY(!e.contact.pushname.trimmed().isEmpty());
    QCOMPARE(entradas[1].lid._serialized, e.lid._serialized); // one number, one LID
}

void TestComponenteWPP::authDeOutrasThreads()
{
    auto m = montar();
    TWPPConnect *wpp = m->wpp.get();
    std::atomic<bool> parar { false };
    std::atomic<int> leituras { 0 };
    QList<QThread *> trabalhadores;
    for (int i = 0; i < 4; ++i) {
        trabalhadores.append(QThread::create([wpp, &parar, &leituras, i] {
            while (!parar.load()) {
                const bool autenticado = wpp->Auth(false);
                const TStatusType status = wpp->Status();
                const QString numero = wpp->MyNumber();
                if (autenticado && i == 0)
                    wpp->GetMe(); // operations from another thread while events arrive
                Q_UNUSED(status);
                Q_UNUSED(numero);
                leituras.fetch_add(1);
            }
        }));
        trabalhadores.constLast()->start();
    }
    for (int ciclo = 1; ciclo <= 3; ++ciclo) {
        QVERIFY(m->conectar());
        m->wpp->Logout();
        QVERIFY(m->esperarEvento(QStringLiteral("OnDisconnected")));
    }
    parar.store(true);
    for (QThread *t : trabalhadores) {
        QVERIFY(t->wait(Prazo)); // none blocked
        delete t;
    }
    QVERIFY(leituras.load() > 0);
    QVERIFY(!m->wpp->Auth(false));
}

void TestComponenteWPP::encerrarComPendencias()
{
    SimuladorConfig config;
    auto m = montar(config, 1000);
    QVERIFY(m->conectar());
    for (int i = 0; i < 5; ++i)
        m->wpp->SendTextMessageEx(Destino, QStringLiteral("texto"), Opcoes, QString::number(i));
    m->wpp->Logout();
    const QPointer<QThread> thread = m->motor->thread();
    QVERIFY(thread && thread != QThread::currentThread());
    // Destroyed with operations still waiting: returns, and the sandbox's thread ends with it.
    m->wpp.reset();
    QVERIFY(thread.isNull());
}

// A sender that outruns a busy engine waits for room instead of piling attachments up in memory;
// when the engine drains, every send goes through, in order.
void TestComponenteWPP::anexosNaFilaTemLimite()
{
    auto m = montar();
    QVERIFY(m->conectar());

    QFile grande(m_pasta.filePath(QStringLiteral("grande.bin")));
    QVERIFY(grande.open(QIODevice::WriteOnly));
    QVERIFY(grande.write(QByteArray(10 * 1024 * 1024, 'x')) > 0);
    grande.close();

    // The engine's thread stops inside an event handler until the test lets it go.
    QSemaphore liberar;
    connect(
        m->wpp.get(), &TWPPConnect::OnErroAndWarning, m->wpp.get(),
        [&liberar](const QString &erro, const QString &) {
            if (erro == QLatin1String("Mensagem em branco"))
                liberar.acquire();
        },
        Qt::DirectConnection);
    m->wpp->Send(Destino, QStringLiteral("   "));
    bool liberado = false;

    std::atomic<int> entregues { 0 };
    std::unique_ptr<QThread> remetente(QThread::create([&] {
        for (int i = 1; i <= 3; ++i) {
            m->wpp->SendFileMessageEx(Destino, grande.fileName(), QString::number(i), QStringLiteral("anexo"));
            ++entregues;
        }
    }));
    remetente->start();
    // Whatever the outcome, the engine's thread must be let go, or the component cannot end.
    auto esperarRemetente = qScopeGuard([&] {
        liberar.release(liberado ? 0 : 1);
        liberado = true;
        remetente->wait();
    });

    // The first file goes through alone, larger than the budget; the second waits while it is still queued.
    QTRY_COMPARE_WITH_TIMEOUT(entregues.load(), 1, Prazo);
    QTest::qWait(200);
    QCOMPARE(entregues.load(), 1);

    liberado = true;
    liberar.release();
    QVERIFY(remetente->wait(Prazo));
    QCOMPARE(entregues.load(), 3);
    QVERIFY(m->esperarEvento(QStringLiteral("OnGet_sendFileMessageEx"), 3));
    QCOMPARE(m->linhasSaida().size(), 3);
}

void TestComponenteWPP::retiradaDaFila_data()
{
    QTest::addColumn<int>("autoDelay");
    QTest::addColumn<int>("duracaoEnvioMs");
    QTest::addColumn<bool>("motorOcupado"); // the engine took the first message and is still sending it
    QTest::addColumn<int>("rodadas");

    QTest::newRow("engine busy with the first") << 0 << 3000 << true << 1;
    QTest::newRow("during the random wait") << 300 << 0 << false << 10;
    QTest::newRow("taken while withdrawn") << 0 << 0 << false << 60;
}

// A followed-up send is either taken by the engine or withdrawn from the queue, never both and never
// neither, whichever comes first; what was withdrawn never reaches the engine, later either.
void TestComponenteWPP::retiradaDaFila()
{
    QFETCH(int, autoDelay);
    QFETCH(int, duracaoEnvioMs);
    QFETCH(bool, motorOcupado);
    QFETCH(int, rodadas);
    SimuladorConfig config;
    config.DuracaoEnvioMs = duracaoEnvioMs;
    auto m = montar(config, autoDelay);
    QVERIFY(m->conectar());
    QMutex mutex;
    QStringList tomadas;
    connect(
        m->wpp.get(), &TWPPConnect::OnEnvioTomado, m->wpp.get(),
        [&](const QString &seuID, const QString &) {
            QMutexLocker trava(&mutex);
            tomadas.append(seuID);
        },
        Qt::DirectConnection);
    const auto foiTomada = [&](const QString &seuID) {
        QMutexLocker trava(&mutex);
        return tomadas.contains(seuID);
    };

    // With the engine busy, enough to fill the queue's room behind the one it took.
    const int PorRodada = motorOcupado ? TWPPConnect::MaximoEnviosNaFila + 1 : 6;
    QStringList todasRetiradas;
    for (int r = 0; r < rodadas; ++r) {
        QStringList enviadas;
        for (int i = 0; i < PorRodada; ++i) {
            enviadas.append(QStringLiteral("%1.%2").arg(r).arg(i));
            QVERIFY(!m->wpp->SendTextMessageEx(Destino, QStringLiteral("texto"), Opcoes, enviadas.last()));
            if (motorOcupado && i == 0)
                QVERIFY(m->esperar([&] { return foiTomada(enviadas.first()); }));
        }
        if (motorOcupado) {
            QCOMPARE(m->wpp->EnviosNaFila(), TWPPConnect::MaximoEnviosNaFila);
            QVERIFY(!m->wpp->AguardarVagaNaFila(50));
        }
        // A send without a result to wait for stays.
        QVERIFY(!m->wpp->Send(Destino, QStringLiteral("avulsa")));

        QStringList retiradas;
        for (const TWPPSendRequest &pedido : m->wpp->RetirarEnviosNaFila()) {
            QVERIFY(pedido.followedUp());
            retiradas.append(pedido.seuID);
        }
        if (motorOcupado) {
            QCOMPARE(retiradas, enviadas.mid(1));
            QVERIFY(m->wpp->AguardarVagaNaFila(0));
        }
        // Behind everything else in the queue: once it is out, nothing of this round can still come.
        const QString fim = QStringLiteral("%1.fim").arg(r);
        QVERIFY(!m->wpp->SendTextMessageEx(Destino, QStringLiteral("texto"), Opcoes, fim));
        QVERIFY(m->esperar([&] {
            for (const QJsonObject &linha : m->linhasSaida()) {
                if (linha.value(QStringLiteral("seuID")).toString() == fim)
                    return true;
            }
            return false;
        }));
        QCOMPARE(m->wpp->EnviosNaFila(), 0);
        for (const QString &seuID : std::as_const(enviadas))
            QVERIFY2(foiTomada(seuID) != retiradas.contains(seuID), qPrintable(seuID));
        todasRetiradas += retiradas;
    }

    QStringList enviadasAoMotor;
    for (const QJsonObject &linha : m->linhasSaida())
        enviadasAoMotor.append(linha.value(QStringLiteral("seuID")).toString());
    QCOMPARE(enviadasAoMotor.count(QString()), rodadas); // the sends without a result
    enviadasAoMotor.removeAll(QString());
    QMutexLocker trava(&mutex);
    tomadas.removeAll(QString());
    QCOMPARE(enviadasAoMotor, tomadas);
    for (const QString &seuID : std::as_const(todasRetiradas))
        QVERIFY2(!enviadasAoMotor.contains(seuID), qPrintable(seuID));
    qInfo().noquote() << QStringLiteral("%1 of %2 withdrawn").arg(todasRetiradas.size()).arg(rodadas * PorRodada);
}

void TestComponenteWPP::configuracaoDoIni_data()
{
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<int>("conectarAposMs");
    QTest::addColumn<int>("ackAposMs");
    QTest::addColumn<int>("ack");
    QTest::addColumn<QStringList>("destinosComErro");
    QTest::addColumn<QString>("saida"); // relative to the folder of Config.ini
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("erroConta");
    QTest::addColumn<int>("duracaoEnvioMs");

    QTest::newRow("defaults") << QByteArray("[Banco]\r\nDriverID=INI\r\n") << 3000 << 500 << 1 << QStringList()
                              << "SimuladorSaida.jsonl"
                              << "5511900000000"
                              << "" << 0;
    QTest::newRow("all set") << QByteArray("[Simulador]\r\nConectarAposMs=100\r\nAckAposMs=0\r\nAck=3\r\n"
                                           "DestinosComErro= 5511911111111, 5521922222222 ,\r\n"
                                           "Saida=saidas/envios.jsonl\r\nNumero=5531988887777\r\n"
                                           "ErroConta= 463 \r\nDuracaoEnvioMs=2000\r\n")
                             << 100 << 0 << 3 << QStringList { "5511911111111", "5521922222222" }
                             << "saidas/envios.jsonl"
                             << "5531988887777"
                             << "463" << 2000;
    QTest::newRow("negative times") << QByteArray(
        "[simulador]\r\nconectaraposms=-5\r\nAckAposMs=-1\r\nAck=-1\r\nDuracaoEnvioMs=-3\r\n")
                                    << 0 << 0 << -1 << QStringList() << "SimuladorSaida.jsonl"
                                    << "5511900000000"
                                    << "" << 0;
}

void TestComponenteWPP::configuracaoDoIni()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(int, conectarAposMs);
    QFETCH(int, ackAposMs);
    QFETCH(int, ack);
    QFETCH(QStringList, destinosComErro);
    QFETCH(QString, saida);
    QFETCH(QString, numero);
    QFETCH(QString, erroConta);
    QFETCH(int, duracaoEnvioMs);

    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Config.ini"));
    QFile arquivo(caminho);
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(conteudo);
    arquivo.close();

    const SimuladorConfig config = SimuladorConfig::LerDoIni(caminho);
    QCOMPARE(config.ConectarAposMs, conectarAposMs);
    QCOMPARE(config.AckAposMs, ackAposMs);
    QCOMPARE(config.Ack, ack);
    QCOMPARE(config.DestinosComErro, destinosComErro);
    QCOMPARE(config.Saida, QDir(pasta.path()).filePath(saida));
    QCOMPARE(config.Numero, numero);
    QCOMPARE(config.ErroConta, erroConta);
    QCOMPARE(config.DuracaoEnvioMs, duracaoEnvioMs);
}

void TestComponenteWPP::gravacaoDoIni_data()
{
    QTest::addColumn<SimuladorConfig>("config");
    QTest::addColumn<QString>("saidaLida"); // relative to the folder of Config.ini

    QTest::newRow("defaults") << SimuladorConfig() << "SimuladorSaida.jsonl";
    SimuladorConfig tudo;
    tudo.ConectarAposMs = 0;
    tudo.AckAposMs = 25;
    tudo.Ack = 3;
    tudo.DestinosComErro = { QStringLiteral("5511911111111"), QStringLiteral("5521922222222") };
    tudo.Saida = QStringLiteral("saidas/envios.jsonl");
    tudo.Numero = QStringLiteral("5531988887777");
    tudo.ErroConta = QStringLiteral("463");
    tudo.DuracaoEnvioMs = 1500;
    QTest::newRow("all set") << tudo << "saidas/envios.jsonl";
}

// What Gravar writes reads back as the same settings, and the rest of the file stays.
void TestComponenteWPP::gravacaoDoIni()
{
    QFETCH(SimuladorConfig, config);
    QFETCH(QString, saidaLida);

    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Config.ini"));
    {
        IniFile ini(caminho);
        ini.WriteString(QStringLiteral("WhatsApp"), QStringLiteral("Motor"), QStringLiteral("SIMULADOR"));
        config.Gravar(ini);
    }
    const SimuladorConfig lida = SimuladorConfig::LerDoIni(caminho);
    QCOMPARE(lida.ConectarAposMs, config.ConectarAposMs);
    QCOMPARE(lida.AckAposMs, config.AckAposMs);
    QCOMPARE(lida.Ack, config.Ack);
    QCOMPARE(lida.DestinosComErro, config.DestinosComErro);
    QCOMPARE(lida.Numero, config.Numero);
    QCOMPARE(lida.ErroConta, config.ErroConta);
    QCOMPARE(lida.DuracaoEnvioMs, config.DuracaoEnvioMs);
    QCOMPARE(lida.Saida, QDir(pasta.path()).filePath(saidaLida));
    QCOMPARE(IniFile(caminho).ReadString(QStringLiteral("WhatsApp"), QStringLiteral("Motor"), QString()),
        QStringLiteral("SIMULADOR"));
}

void TestComponenteWPP::memoriaDoNavegador()
{
    // The engine's reading reaches the component's listeners, from the engine's thread; the sandbox,
    // which has no browser, never reports one of its own.
    auto m = montar();
    std::atomic<qint64> lido { -1 };
    QObject::connect(
        m->wpp.get(), &TWPPConnect::OnMemoriaNavegador, m->wpp.get(), [&lido](qint64 bytes) { lido = bytes; },
        Qt::DirectConnection);
    QVERIFY(m->conectar());
    QCOMPARE(lido.load(), -1);
    constexpr qint64 bytes = 734003200;
    QMetaObject::invokeMethod(
        m->motor, [motor = m->motor] { Q_EMIT motor->memoryRead(bytes); }, Qt::QueuedConnection);
    QVERIFY(m->esperar([&lido] { return lido.load() == bytes; }));
}

void TestComponenteWPP::escolhaDoMotor_data()
{
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<bool>("simulador");

    QTest::newRow("sandbox") << QByteArray("[WhatsApp]\r\nMotor=SIMULADOR\r\n") << true;
    QTest::newRow("sandbox, any case") << QByteArray("[whatsapp]\r\nmotor=Simulador\r\n") << true;
    QTest::newRow("web") << QByteArray("[WhatsApp]\r\nMotor=WEB\r\n") << false;
    QTest::newRow("missing") << QByteArray("[Banco]\r\nDriverID=FB\r\n") << false;
}

void TestComponenteWPP::escolhaDoMotor()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, simulador);

    QTemporaryDir pasta;
    const QByteArray antes = qgetenv("DRAVOLEN_COMMON_APPDATA");
    qputenv("DRAVOLEN_COMMON_APPDATA", pasta.path().toLocal8Bit());
    QDir(pasta.path()).mkpath(QStringLiteral("Dravolen"));
    QFile arquivo(pasta.filePath(QStringLiteral("Dravolen/Config.ini")));
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(conteudo);
    arquivo.close();

    const bool escolhido = MotorSimuladorEscolhido();
    if (antes.isNull())
        qunsetenv("DRAVOLEN_COMMON_APPDATA");
    else
        qputenv("DRAVOLEN_COMMON_APPDATA", antes);
    QCOMPARE(escolhido, simulador);
}

QTEST_GUILESS_MAIN(TestComponenteWPP)
