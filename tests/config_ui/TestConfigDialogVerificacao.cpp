#include "config_ui/TestConfigDialog.h"

#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config_ui/TFrmConfigBanco.h"
#include "config_ui/VerificacaoFonteDados.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

struct Linha
{
    QString texto;
    bool erro;
    bool operator==(const Linha &o) const { return texto == o.texto && erro == o.erro; }
};

// QCOMPARE finds this overload through the argument's namespace and uses it to print a mismatch.
// The returned buffer is heap memory that QtTest frees, so it has to come from QTest::toString and
// not from a temporary.
char *toString(const Linha &l)
{
    return QTest::toString((l.erro ? QStringLiteral("[ERRO] ") : QStringLiteral("[INFO] ")) + l.texto);
}

// What the console would see of one run of the check.
struct Console
{
    QList<Linha> linhas;
    int dialogos = 0;
    int terminacoes = 0;

    LogConsoleFn log()
    {
        // The callback keeps a pointer to this Console, so the object must not be copied or moved
        // after log() is called, and must outlive the check. The tests declare it before the check
        // for that reason.
        return [this](const QString &msg, bool erro) { linhas.append({ msg, erro }); };
    }
};

// kFalha and kPergunta are built from this text at start-up. Statics in one source file are
// initialised in order of definition, so it must stay above them.
const QString kFalhaIni = QStringLiteral("Pasta de arquivos INI não encontrada.");
const Linha kTestando { QStringLiteral("Testando conexão com a fonte de dados..."), false };
const Linha kFalha { QStringLiteral("Falha na conexão: ") + kFalhaIni, true };
const Linha kOk { QStringLiteral("Conexão OK! Sistema Operacional."), false };
const QString kPergunta = QStringLiteral("Não foi possível conectar!\r\nErro: ") + kFalhaIni
    + QStringLiteral("\r\nDeseja configurar agora?");

// A drop-folder data source whose folder is missing: fails without any server.
void configurarFonteQueFalha(const QString &pastaAusente)
{
    IniFile ini(ObterCaminhoConfig());
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("INI"));
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), pastaAusente);
}

} // namespace

void TestConfigDialog::verificacaoFalhaENao()
{
    configurarFonteQueFalha(pasta(QStringLiteral("ausente")));
    Console console;
    // The comma expression counts the opening of the dialog and then returns false, which the
    // check takes as a cancelled dialog.
    VerificacaoFonteDados verificacao(
        console.log(), m_boxes, [&] { return ++console.dialogos, false; }, [&] { ++console.terminacoes; });
    m_boxes.setNextAnswer(false);

    verificacao.TestarConexaoInicial();

    // QCOMPARE leaves the test function on a mismatch, so a wrong count here or in the next line
    // stops the test before first() could touch an empty list.
    QCOMPARE(console.linhas, QList<Linha>({ kTestando, kFalha }));
    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown().first().kind, ScriptedMessageBoxes::Kind::ErrorQuestion);
    QCOMPARE(m_boxes.shown().first().text, kPergunta);
    QCOMPARE(console.terminacoes, 1);
    QCOMPARE(console.dialogos, 0);
}

void TestConfigDialog::verificacaoSimECancelar()
{
    configurarFonteQueFalha(pasta(QStringLiteral("ausente")));
    Console console;
    VerificacaoFonteDados verificacao(
        console.log(), m_boxes, [&] { return ++console.dialogos, false; }, [&] { ++console.terminacoes; });
    m_boxes.setNextAnswer(true);
    // Answers are used in the order queued: Yes opens the dialog, and this No replies to the
    // question that returns after the cancel.
    m_boxes.setNextAnswer(false);

    verificacao.TestarConexaoInicial();

    // The cancelled dialog leads back to the same failure and the same question.
    QCOMPARE(console.linhas, QList<Linha>({ kTestando, kFalha, kFalha }));
    // kTestando is logged once per run while the failure is logged per attempt, so two failures
    // give three lines and two questions.
    QCOMPARE(m_boxes.shown().size(), 2);
    QCOMPARE(m_boxes.shown().at(1).text, kPergunta);
    QCOMPARE(console.dialogos, 1);
    QCOMPARE(console.terminacoes, 1);
}

void TestConfigDialog::verificacaoSimESalvarFonteQueFunciona()
{
    configurarFonteQueFalha(pasta(QStringLiteral("ausente")));
    const QString pastaDrop = pasta(QStringLiteral("drop"));
    // The INI source fails when its folder is missing, so the folder must exist before the dialog
    // saves it.
    QVERIFY(QDir().mkpath(pastaDrop));

    Console console;
    const auto salvarNoDialogo = [&] {
        ++console.dialogos;
        TFrmConfigBanco dialogo(m_boxes, m_picker);
        // show() returns at once, unlike exec(), so the lambda can fill in the fields and press
        // the button itself.
        dialogo.show();
        auto *driver = controle<QComboBox>(&dialogo, "cbDriver");
        driver->setCurrentIndex(driver->findText(QStringLiteral("INI")));
        controle<QLineEdit>(&dialogo, "edtBanco")->setText(pastaDrop);
        controle<QPushButton>(&dialogo, "btnSalvar")->click();
        // click() runs the save handler before it returns, so the result is already final here.
        return dialogo.result() == QDialog::Accepted;
    };
    VerificacaoFonteDados verificacao(console.log(), m_boxes, salvarNoDialogo, [&] { ++console.terminacoes; });
    m_boxes.setNextAnswer(true);

    verificacao.TestarConexaoInicial();

    // The save runs a nested check; the outer one then tests once more.
    const QList<Linha> esperado { kTestando, kFalha, { QString(50, QLatin1Char('-')), false },
        { QStringLiteral("Configurações alteradas pelo usuário."), false }, kTestando, kOk, kOk };
    // The first kOk belongs to the nested check, which logs its own kTestando. The last comes from
    // the outer check, which tests again without repeating that line.
    QCOMPARE(console.linhas, esperado);
    QCOMPARE(console.dialogos, 1);
    QCOMPARE(console.terminacoes, 0);
    // Box 0 is the question answered with Yes; box 1 only reports the save, so one queued answer
    // is enough.
    QCOMPARE(m_boxes.shown().size(), 2);
    QCOMPARE(m_boxes.shown().at(1).text, QStringLiteral("Configurações salvas com sucesso!"));
}

void TestConfigDialog::verificacaoPastaDeDadosImpossivel()
{
    // The common folder is a file, so the data folder cannot be created below it.
    const QString arquivo = pasta(QStringLiteral("nao-e-pasta"));
    QFile bloqueio(arquivo);
    // Opening for writing creates the empty file that takes the place of the folder.
    QVERIFY(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(arquivo));

    Console console;
    VerificacaoFonteDados verificacao(
        console.log(), m_boxes, [&] { return ++console.dialogos, false; }, [&] { ++console.terminacoes; });
    m_boxes.setNextAnswer(false);

    verificacao.TestarConexaoInicial();

    QCOMPARE(console.linhas.size(), 2);
    QVERIFY(console.linhas.at(1).erro);
    QVERIFY(console.linhas.at(1).texto.startsWith(QStringLiteral("Falha na conexão: ")));
    // The reason itself is not compared, only that some text follows the prefix.
    QVERIFY(console.linhas.at(1).texto.size() > QStringLiteral("Falha na conexão: ").size());
    QCOMPARE(m_boxes.shown().first().kind, ScriptedMessageBoxes::Kind::ErrorQuestion);
    QCOMPARE(console.terminacoes, 1);
}

void TestConfigDialog::verificacaoSemFonteConfigurada_data()
{
    QTest::addColumn<QByteArray>("conteudo"); // Config.ini's bytes; null: no file

    QTest::newRow("no Config.ini") << QByteArray();
    // The length is explicit because the data begins with a zero byte: 4 bytes, 7 letters and 2
    // more bytes make 13. Without it the array would end at length 0.
    QTest::newRow("not settings") << QByteArray("\x00\x01\xFF\xFEgarbage\x00\x7F", 13);
    QTest::newRow("Banco without Database")
        << QByteArray("[Banco]\r\nDriverID=PG\r\nServer=127.0.0.1\r\nUser_Name=sysdba\r\n");
    QTest::newRow("empty Database") << QByteArray("[Banco]\r\nDriverID=SQLite\r\nDatabase=\r\n");
}

void TestConfigDialog::verificacaoSemFonteConfigurada()
{
    QFETCH(QByteArray, conteudo);
    // isNull() and not isEmpty(): only the default-constructed array of the first row means that
    // no file is written.
    if (!conteudo.isNull()) {
        // The inner scope closes the file, which flushes its contents before the check reads them.
        QFile arquivo(caminhoConfig());
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        QCOMPARE(arquivo.write(conteudo), conteudo.size());
    }
    Console console;
    VerificacaoFonteDados verificacao(
        console.log(), m_boxes, [&] { return ++console.dialogos, false; }, [&] { ++console.terminacoes; });
    m_boxes.setNextAnswer(true);
    m_boxes.setNextAnswer(false);

    verificacao.TestarConexaoInicial();

    // No driver was asked, so no driver's error reaches the user; the flow is the usual one.
    const Linha falha {
        QStringLiteral("Falha na conexão: Nenhuma fonte de dados configurada (Config.ini, seção [Banco])."), true
    };
    QCOMPARE(console.linhas, QList<Linha>({ kTestando, falha, falha }));
    QCOMPARE(m_boxes.shown().size(), 2);
    for (const auto &caixa : m_boxes.shown()) {
        QCOMPARE(caixa.kind, ScriptedMessageBoxes::Kind::ErrorQuestion);
        QCOMPARE(caixa.text,
            QStringLiteral("Nenhuma fonte de dados configurada (Config.ini, seção [Banco]). Deseja configurar agora?"));
    }
    QCOMPARE(console.dialogos, 1);
    QCOMPARE(console.terminacoes, 1);
}

// The service: no question, a line per new reason, and the check again after the interval until the
// source answers.
void TestConfigDialog::verificacaoAutomaticaAteFuncionar()
{
    const QStringList erros { QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B") };
    int tentativas = 0;
    Console console;
    VerificacaoFonteDados verificacao(
        console.log(), m_boxes, [&] { return ++console.dialogos, false; }, [&] { ++console.terminacoes; },
        [&](TFDConnection *, QString &erro) {
            // The counter stops at the end of the list, so the fourth, successful attempt leaves
            // tentativas at 3.
            if (tentativas >= erros.size())
                return true;
            erro = erros.at(tentativas++);
            return false;
        });
    verificacao.DefinirNovaTentativaAutomatica(std::chrono::milliseconds(10));

    verificacao.TestarConexaoInicial();

    const Linha configure { QStringLiteral("Configure a fonte de dados em %1. Nova tentativa em 1 s.")
                                .arg(QDir::toNativeSeparators(caminhoConfig())),
        false };
    // The attempts fail with A, A, B and then succeed. The second A logs nothing because the
    // reason is unchanged, while B logs the failure and the hint again. The hint says 1 s although
    // the interval is 10 ms, so the figure is not cut down to 0.
    QCOMPARE(console.linhas,
        QList<Linha>({ kTestando, { QStringLiteral("Falha na conexão: A"), true }, configure,
            { QStringLiteral("Falha na conexão: B"), true }, configure, kOk }));
    QCOMPARE(tentativas, 3);
    QVERIFY(m_boxes.shown().isEmpty());
    QCOMPARE(console.dialogos, 0);
    QCOMPARE(console.terminacoes, 0);
}

// A request to quit (a signal) ends the wait at once; the quit itself is already under way.
void TestConfigDialog::verificacaoAutomaticaEncerrada()
{
    int tentativas = 0;
    Console console;
    VerificacaoFonteDados verificacao(
        console.log(), m_boxes, [&] { return ++console.dialogos, false; }, [&] { ++console.terminacoes; },
        [&](TFDConnection *, QString &erro) {
            ++tentativas;
            erro = kFalhaIni;
            return false;
        });
    verificacao.DefinirNovaTentativaAutomatica(std::chrono::hours(1));
    // The timer fires only while an event loop runs, which the wait has to provide. With an
    // interval of one hour, a wait that ignored exit() would hang the test.
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });

    verificacao.TestarConexaoInicial();

    // A single attempt shows that ending the wait does not trigger another check.
    QCOMPARE(tentativas, 1);
    QCOMPARE(console.linhas.size(), 3);
    QCOMPARE(console.linhas.at(1), kFalha);
    QVERIFY(m_boxes.shown().isEmpty());
    QCOMPARE(console.terminacoes, 0);
}

void TestConfigDialog::configBancoECancelar()
{
    // The source is set to fail so that an unwanted check after the cancel would show up as log
    // lines or a question.
    configurarFonteQueFalha(pasta(QStringLiteral("ausente")));
    Console console;
    VerificacaoFonteDados verificacao(
        console.log(), m_boxes, [&] { return ++console.dialogos, false; }, [&] { ++console.terminacoes; });

    verificacao.btnConfigBancoClick();

    QVERIFY(console.linhas.isEmpty());
    QVERIFY(m_boxes.shown().isEmpty());
    QCOMPARE(console.dialogos, 1);
    QCOMPARE(console.terminacoes, 0);
}
