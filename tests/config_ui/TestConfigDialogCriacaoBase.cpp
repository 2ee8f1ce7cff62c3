/*
 * Checks what CriarBaseIntegracao returns, tells the user and leaves on disk, first called
 * directly and then through the dialog's btnCriarBase. Paths lie in the scratch folder, and the
 * outcome is read from three places: the ResultadoCriacaoBase, the boxes recorded in m_boxes, and
 * the files or tables themselves. The SQLite tests reopen the new file over a connection of their
 * own, so the schema is judged independently of the code that made it. Boxes pile up in m_boxes,
 * so a test that creates twice clears it in between or looks at the last box.
 */
#include "config_ui/TestConfigDialog.h"

#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config_ui/TFrmConfigBanco.h"
#include "database/CriacaoBase.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// Test columns travel through Qt's meta-type system, which has to know these two types before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(ResultadoCriacaoBase)
Q_DECLARE_METATYPE(ScriptedMessageBoxes::Kind)

void TestConfigDialog::criacaoMensagens_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("caminho"); // %1: the scratch folder
    QTest::addColumn<ResultadoCriacaoBase>("resultado");
    QTest::addColumn<ScriptedMessageBoxes::Kind>("caixa");
    QTest::addColumn<QString>("texto"); // %1: the scratch folder
    QTest::addColumn<bool>("soInicio"); // the box carries the data-access layer's message after the text
    QTest::addColumn<QString>("pastaCriada"); // relative; must exist afterwards
    QTest::addColumn<QString>("pastaAusente"); // relative; must not exist afterwards

    using K = ScriptedMessageBoxes::Kind;
    using R = ResultadoCriacaoBase;
    // Three blanks count as no path. The result is CaminhoVazio, not NaoCriada, so a caller can
    // tell a missing entry from a failed creation.
    QTest::newRow("blanks only") << "SQLite"
                                 << "   " << R::CaminhoVazio << K::Message
                                 << "Informe o caminho (Pasta ou Arquivo) no campo Banco." << false << ""
                                 << "";
    // A missing parent folder is not made for SQLite: opening the file fails, the box is an Error,
    // and "falta" must still be absent.
    QTest::newRow("SQLite in a missing folder")
        << "SQLite"
        << "%1/falta/base.db" << R::NaoCriada << K::Error << "Erro ao criar base: " << true << ""
        << "falta";
    // Just the last folder of the path may be made. With "a" missing, "a/b" is refused, and "a"
    // must not be left behind half done.
    QTest::newRow("DBF two levels down") << "DBF"
                                         << "%1/a/b" << R::NaoCriada << K::Message
                                         << "Não foi possível criar a pasta: %1/a/b" << false << ""
                                         << "a";
    // The path carries blanks on both sides, yet the message must show it without them, which the
    // exact comparison proves.
    QTest::newRow("INI two levels down") << "INI"
                                         << "  %1/x/y  " << R::NaoCriada << K::Message
                                         << "Não foi possível criar a pasta: %1/x/y" << false << ""
                                         << "x";
    // The Windows desktop ODBC drivers are not here: the folder is made, then opening fails.
    QTest::newRow("DBF one level down") << "DBF"
                                        << "%1/dbf" << R::NaoCriada << K::Error << "Erro ao criar base: " << true
                                        << "dbf"
                                        << "";
    QTest::newRow("Paradox one level down")
        << "Paradox"
        << "%1/px" << R::NaoCriada << K::Error << "Erro ao criar base: " << true << "px"
        << "";
    // A server driver is turned down before the disk is touched, so no "erp" folder appears even
    // though the path was usable.
    QTest::newRow("server driver") << "PG"
                                   << "%1/erp" << R::NaoCriada << K::Message
                                   << "Criação automática disponível apenas para SQLite, DBF, Paradox e INI." << false
                                   << ""
                                   << "erp";
}

// Runs one creation per row and checks the result, the single box and the folders, in that order.
void TestConfigDialog::criacaoMensagens()
{
    QFETCH(QString, driver);
    QFETCH(QString, caminho);
    QFETCH(ResultadoCriacaoBase, resultado);
    QFETCH(ScriptedMessageBoxes::Kind, caixa);
    QFETCH(QString, texto);
    QFETCH(bool, soInicio);
    QFETCH(QString, pastaCriada);
    QFETCH(QString, pastaAusente);

    const QString raiz = m_rascunho->path();
    // The folder is put in with replace() because the blank row has no %1, and arg() would warn
    // about a missing marker.
    QCOMPARE(CriarBaseIntegracao(driver, QString(caminho).replace(QStringLiteral("%1"), raiz), m_boxes), resultado);

    // One box exactly: a failure must not be reported twice, nor pass in silence.
    QCOMPARE(m_boxes.shown().size(), 1);
    const ScriptedMessageBoxes::Shown mostrado = m_boxes.shown().first();
    QCOMPARE(mostrado.kind, caixa);
    // The layer's own wording differs between systems, so the fixed start is compared and then the
    // length: "Erro ao criar base: " has 20 characters, so the box needs at least 21.
    if (soInicio) {
        QVERIFY2(mostrado.text.startsWith(texto), qPrintable(mostrado.text));
        QVERIFY2(mostrado.text.size() > texto.size(), "the layer's message is missing");
    } else {
        QCOMPARE(mostrado.text, QString(texto).replace(QStringLiteral("%1"), raiz));
    }
    // An empty column means the row makes no claim about that folder.
    if (!pastaCriada.isEmpty())
        QVERIFY(QFileInfo(pasta(pastaCriada)).isDir());
    if (!pastaAusente.isEmpty())
        QVERIFY(!QFileInfo::exists(pasta(pastaAusente)));
    // The direct call leaves no Config.ini behind, unlike showing the dialog, which writes one.
    QVERIFY(!QFile::exists(ObterCaminhoConfig()));
}

// Creates a base, puts a row in it, then asks for the same file again and expects a refusal that
// leaves every byte as it was.
void TestConfigDialog::criacaoSqliteNovaENuncaRecriada()
{
    const QString arquivo = pasta(QStringLiteral("nova.db"));
    QCOMPARE(CriarBaseIntegracao(QStringLiteral("SQLite"), arquivo, m_boxes), ResultadoCriacaoBase::Criada);
    QCOMPARE(m_boxes.shown().last().text, QStringLiteral("Sucesso! Base SQLite criada."));

    {
        // A named connection leaves the default one alone. The inner block matters too: db and
        // query must be gone before removeDatabase, or Qt warns that the connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("verifica-base"));
        db.setDatabaseName(arquivo);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA table_info(INTEGRACAO)")));
        QStringList colunas;
        // In the answer of table_info, column 1 is the name and column 2 the declared type, giving
        // entries such as "ID INTEGER".
        while (query.next())
            colunas.append(query.value(1).toString() + u' ' + query.value(2).toString());
        // Order and declared types count as well as names, so moving a column fails here.
        QCOMPARE(colunas,
            QStringList({ "ID INTEGER", "DESTINO VARCHAR(20)", "TEXTO TEXT", "ARQUIVO BLOB",
                "NOME_ARQUIVO VARCHAR(255)", "STATUS INTEGER", "DATA_PROCESSADO DATE", "HORA_PROCESSADO TIME" }));
        // ID is left out on purpose of the statement, so the table has to accept a row without it.
        // The row also makes the file differ from a freshly created base.
        QVERIFY(query.exec(QStringLiteral("INSERT INTO INTEGRACAO (DESTINO, TEXTO) VALUES ('5511999998888', 'x')")));
        // Ends the statement before the connection is closed, so nothing holds the file when its
        // bytes are read.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("verifica-base"));
    // Taken after closing, when the row is in the file. A failed open gives an empty array, which
    // the last comparison would then expose.
    const QByteArray conteudo = [&] {
        QFile f(arquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    m_boxes.clear();
    // The lower-case driver name must reach the SQLite branch too: the answer is that the file
    // exists, not that the driver is unsupported.
    QCOMPARE(CriarBaseIntegracao(QStringLiteral("sqlite"), arquivo, m_boxes), ResultadoCriacaoBase::NaoCriada);
    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown().first().kind, ScriptedMessageBoxes::Kind::Message);
    QCOMPARE(m_boxes.shown().first().text, QStringLiteral("O arquivo já existe. Não é possível recriar."));
    QFile depois(arquivo);
    QVERIFY(depois.open(QIODevice::ReadOnly));
    QCOMPARE(depois.readAll(), conteudo);
}

// Generates the sample INI twice in one folder and expects the second run to succeed, in contrast
// to SQLite, where an existing file is refused.
void TestConfigDialog::criacaoIniDuasVezes()
{
    const QString drop = pasta(QStringLiteral("drop"));
    // The line ends are part of the check: the file is read without text translation, so each line
    // must end in CR LF on every system.
    const QByteArray esperado = "[ENVIO]\r\nDESTINO=5511999998888\r\nTEXTO=Mensagem de Teste Gerada pelo Dravolen\r\n"
                                "ARQUIVO=\r\n";
    const QString aviso = QStringLiteral("Arquivo \"EXEMPLO_TESTE.INI\" criado na pasta!\r\n"
                                         "O sistema irá ler e APAGAR este arquivo quando processar.");

    // Blanks around the path, then a trailing separator: the same file both times, simply rewritten.
    for (const QString &caminho :
        QStringList { QStringLiteral("  ") + drop + QStringLiteral(" "), drop + QDir::separator() }) {
        // Without this the second pass would count two boxes.
        m_boxes.clear();
        QCOMPARE(CriarBaseIntegracao(QStringLiteral("INI"), caminho, m_boxes), ResultadoCriacaoBase::Criada);
        QCOMPARE(m_boxes.shown().size(), 1);
        QCOMPARE(m_boxes.shown().first().text, aviso);
        // The whole listing is compared, so a second copy under another name would fail.
        QCOMPARE(QDir(drop).entryList(QDir::Files), QStringList { QStringLiteral("EXEMPLO_TESTE.INI") });
        QFile exemplo(QDir(drop).filePath(QStringLiteral("EXEMPLO_TESTE.INI")));
        QVERIFY(exemplo.open(QIODevice::ReadOnly));
        QCOMPARE(exemplo.readAll(), esperado);
    }
    // What the intake reads back from it.
    const IniFile ini(QDir(drop).filePath(QStringLiteral("EXEMPLO_TESTE.INI")));
    // Reads through IniFile as well, since right bytes alone do not show that the section and key
    // can be found.
    QCOMPARE(ini.ReadString("ENVIO", "DESTINO", ""), QStringLiteral("5511999998888"));
}

// Takes the same creation through the form: the button must pass on the chosen driver and path,
// and put the focus back when the path is blank.
void TestConfigDialog::criacaoPeloBotaoDoDialogo()
{
    auto dialogo = abrirDialogo();
    auto *driver = controle<QComboBox>(dialogo.get(), "cbDriver");
    auto *banco = controle<QLineEdit>(dialogo.get(), "edtBanco");
    driver->setCurrentIndex(driver->findText(QStringLiteral("SQLite")));
    const QString arquivo = pasta(QStringLiteral("pelo-botao.db"));
    banco->setText(QStringLiteral(" ") + arquivo + QStringLiteral(" "));
    controle<QPushButton>(dialogo.get(), "btnCriarBase")->click();
    QVERIFY(QFileInfo(arquivo).isFile());
    // Through the button the text has a second line about the status table; the direct call ends
    // after the first.
    QCOMPARE(m_boxes.shown().last().text,
        QStringLiteral("Sucesso! Base SQLite criada.\r\nTabela de estado ESTADO_WPP criada (Config.ini, seção "
                       "[Monitor], TabelaEstado=ESTADO_WPP)."));

    banco->setText(QStringLiteral("  "));
    // Moves the focus elsewhere first, otherwise the check that it lands in edtBanco would pass
    // without the dialog doing anything.
    controle<QLineEdit>(dialogo.get(), "edtHost")->setFocus();
    controle<QPushButton>(dialogo.get(), "btnCriarBase")->click();
    QCOMPARE(m_boxes.shown().last().text, QStringLiteral("Informe o caminho (Pasta ou Arquivo) no campo Banco."));
    QCOMPARE(dialogo->focusWidget(), banco);
    QVERIFY(dialogo->isVisible());
    // The creation works on the fields as they stand and never saves them.
    QVERIFY(!IniFile(ObterCaminhoConfig()).SectionExists(QStringLiteral("Banco")));
}

void TestConfigDialog::criacaoTabelaEstado_data()
{
    QTest::addColumn<QString>("configurada"); // Monitor/TabelaEstado; null: no Config.ini
    QTest::addColumn<QString>("criada");
    // Null and empty are two cases here: QString() leaves the file out, while "" writes the key
    // with no value. Both end in the default name.
    QTest::newRow("no Config.ini") << QString() << "ESTADO_WPP";
    QTest::newRow("not set") << ""
                             << "ESTADO_WPP";
    QTest::newRow("set") << "ERP_ESTADO"
                         << "ERP_ESTADO";
    // This text cannot serve as a table name, so the default is used and the creation still
    // reports success.
    QTest::newRow("refused name") << "ESTADO; DROP TABLE INTEGRACAO"
                                  << "ESTADO_WPP";
}

// The button makes the status table beside the integration table, under the name the dispatch writes to.
void TestConfigDialog::criacaoTabelaEstado()
{
    QFETCH(QString, configurada);
    QFETCH(QString, criada);
    // isNull, not isEmpty, or the "not set" row would turn into a repeat of "no Config.ini".
    if (!configurada.isNull()) {
        IniFile ini(ObterCaminhoConfig());
        ini.WriteString(QStringLiteral("Monitor"), QStringLiteral("TabelaEstado"), configurada);
    }
    auto dialogo = abrirDialogo();
    auto *driver = controle<QComboBox>(dialogo.get(), "cbDriver");
    driver->setCurrentIndex(driver->findText(QStringLiteral("SQLite")));
    const QString arquivo = pasta(QStringLiteral("com-estado.db"));
    controle<QLineEdit>(dialogo.get(), "edtBanco")->setText(arquivo);
    controle<QPushButton>(dialogo.get(), "btnCriarBase")->click();
    // One arg() call fills both %1 markers, so the name must agree in the two places of the
    // message.
    QCOMPARE(m_boxes.shown().last().text,
        QStringLiteral("Sucesso! Base SQLite criada.\r\nTabela de estado %1 criada (Config.ini, seção [Monitor], "
                       "TabelaEstado=%1).")
            .arg(criada));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("verifica-estado"));
        db.setDatabaseName(arquivo);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // An identifier cannot be bound as a query value, hence arg(). If the table were missing
        // the list would be empty and the comparison would fail.
        QVERIFY(query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(criada)));
        QStringList colunas;
        while (query.next())
            colunas.append(query.value(1).toString());
        QCOMPARE(colunas,
            QStringList({ "INSTANCIA", "ESTADO", "WHATSAPP", "ULT_PASSO", "ULT_ENVIO", "PENDENTES", "PAUSA_ATE",
                "VERSAO", "ATUALIZADO" }));
        // One row per instance.
        QVERIFY(query.exec(QStringLiteral("INSERT INTO %1 (INSTANCIA) VALUES ('a')").arg(criada)));
        // The second "a" must be rejected by the database itself, which shows that INSTANCIA is
        // unique.
        QVERIFY(!query.exec(QStringLiteral("INSERT INTO %1 (INSTANCIA) VALUES ('a')").arg(criada)));
        // Succeeds just when INTEGRACAO is in the same file, so the status table came in addition
        // to it and not in its place.
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM INTEGRACAO")));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("verifica-estado"));
}
