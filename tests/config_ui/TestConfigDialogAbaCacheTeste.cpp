/*
 * Works the dialog's cache tab, its connection test and the widget file picker from outside,
 * through control names and visible texts. The cache cases build a SQLite file at
 * ObterCaminhoCache first and then compare grid and labels with it. The connection case types
 * values without saving them and reads the scripted message box. The picker cases check how
 * filters are turned into Qt's form, and look into the modal file dialog while it is open.
 */
#include "config_ui/TestConfigDialog.h"

#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config_ui/FilePickerWidget.h"
#include "config_ui/TFrmConfigBanco.h"
#include "database/CriacaoBase.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

void TestConfigDialog::abaCacheIDs_data()
{
    QTest::addColumn<int>("fixture"); // 0 no cache file, 1 empty table, 2 table of the three-column layout
    QTest::addColumn<QStringList>("telefones"); // grid's first column, top to bottom
    QTest::addColumn<QString>("total");

    // Both empty cases expect one blank grid row rather than none; only the label tells a missing
    // file from an empty table.
    QTest::newRow("nothing learned yet") << 0 << QStringList { "" }
                                         << "Total de IDs Mapeados: 0 (Aguardando aprendizado)";
    QTest::newRow("empty table") << 1 << QStringList { "" } << "Total de IDs Mapeados: 0";
    QTest::newRow("earlier layout, newest first")
        << 2 << QStringList { "5511922222222", "5511911111111" } << "Total de IDs Mapeados: 2";
}

void TestConfigDialog::abaCacheIDs()
{
    QFETCH(int, fixture);
    QFETCH(QStringList, telefones);
    QFETCH(QString, total);

    const QString cache = ObterCaminhoCache();
    const QString nomeConexao = QStringLiteral("fixture-cache");
    // Looks the connection up by name on each call, so no QSqlDatabase handle stays alive to
    // hinder removeDatabase at the end.
    const auto executar = [&](const QString &sql) {
        QSqlDatabase db = QSqlDatabase::database(nomeConexao);
        QSqlQuery query(db);
        QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
    };
    // Fixture 0 must not get here: opening a SQLite connection creates the missing file, and that
    // case checks that the file stays absent.
    if (fixture > 0) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nomeConexao);
        db.setDatabaseName(cache);
        QVERIFY(db.open());
        if (fixture == 1) {
            executar("CREATE TABLE WHATSAPP_IDS (TELEFONE VARCHAR(30) PRIMARY KEY, WHATSAPP_ID VARCHAR(100), "
                     "NOME_PERFIL VARCHAR(100), DATA_ATUALIZACAO DATETIME)");
        } else {
            // NOME_PERFIL is left out, so the listing has to add it before the four-column INSERT
            // further down can succeed.
            executar("CREATE TABLE WHATSAPP_IDS (TELEFONE VARCHAR(30) PRIMARY KEY, WHATSAPP_ID VARCHAR(100), "
                     "DATA_ATUALIZACAO DATETIME)");
            executar("INSERT INTO WHATSAPP_IDS VALUES ('5511911111111', '111@lid', '2024-01-05 10:00:00')");
            // Inserted second but dated March against January, so it is expected in the top row.
            executar("INSERT INTO WHATSAPP_IDS VALUES ('5511922222222', '222@lid', '2024-03-05 10:00:00')");
        }
    }

    // Opened only after the fixture is complete, because the grid and labels are compared straight
    // away, without a refresh.
    auto dialogo = abrirDialogo();
    QCOMPARE(controle<QLabel>(dialogo.get(), "lblPathIniInfo")->text(), "Configurações: " + caminhoConfig());
    QCOMPARE(controle<QLabel>(dialogo.get(), "lblPathCacheInfo")->text(), "Banco Cache IDs: " + cache);
    QCOMPARE(controle<QLabel>(dialogo.get(), "lblTotalIDs")->text(), total);

    auto *grid = controle<QTableView>(dialogo.get(), "gridIDs");
    // This pointer is used again after the refresh, so the dialog has to refill the same model
    // rather than replace it.
    const QAbstractItemModel *modelo = grid->model();
    const auto texto = [modelo](int linha, int coluna) { return modelo->index(linha, coluna).data().toString(); };
    QCOMPARE(modelo->columnCount(), 4);
    QStringList titulos;
    QList<int> larguras;
    for (int c = 0; c < 4; ++c) {
        titulos.append(modelo->headerData(c, Qt::Horizontal).toString());
        larguras.append(grid->columnWidth(c));
    }
    QCOMPARE(titulos, QStringList({ "Telefone", "WhatsApp ID (LID)", "Nome do Perfil", "Data Registro" }));
    // The designed 110, 130, 140 and 120 do not fit the grid inside the tab: the phone and the date keep
    // theirs, the two middle columns give up the difference (colunasDaAbaCache).
    QCOMPARE(larguras.first(), 110);
    QCOMPARE(larguras.last(), 120);
    QVERIFY(larguras.at(1) < 130 && larguras.at(2) < 140);
    QStringList primeiraColuna;
    for (int r = 0; r < modelo->rowCount(); ++r)
        primeiraColuna.append(texto(r, 0));
    QCOMPARE(primeiraColuna, telefones);

    if (fixture == 0) {
        QVERIFY2(!QFile::exists(cache), "the listing must not create the cache");
    } else {
        // The listing added NOME_PERFIL where it was missing; a new mapping shows after a refresh.
        executar("INSERT INTO WHATSAPP_IDS (TELEFONE, WHATSAPP_ID, NOME_PERFIL, DATA_ATUALIZACAO) "
                 "VALUES ('5511933333333', '333@lid', 'Maria', '2025-01-01 08:00:00')");
        clicar(dialogo.get(), "btnAtualizarIDs");
        // The blank row of an empty table gives way to the new mapping: 1 + 0 = 1 row. The earlier
        // layout had two real rows: 2 + 1 = 3.
        QCOMPARE(modelo->rowCount(), int(telefones.size()) + (fixture == 1 ? 0 : 1));
        // The 2025 date is the newest in either fixture, so the new mapping comes first.
        QCOMPARE(texto(0, 0), QStringLiteral("5511933333333"));
        QCOMPARE(texto(0, 1), QStringLiteral("333@lid"));
        QCOMPARE(texto(0, 2), QStringLiteral("Maria"));
        // Only presence is checked, which leaves the display format of the date open.
        QVERIFY(!texto(0, 3).isEmpty());
        QCOMPARE(controle<QLabel>(dialogo.get(), "lblTotalIDs")->text(),
            QStringLiteral("Total de IDs Mapeados: %1").arg(fixture == 1 ? 1 : 3));
        QSqlDatabase::database(nomeConexao).close();
    }
    // The handle from the fixture block is out of scope by now; Qt warns about a connection still
    // in use if one is alive when it is removed. Removal frees the name for the next row.
    if (fixture > 0)
        QSqlDatabase::removeDatabase(nomeConexao);
}

void TestConfigDialog::colunasDaAbaCache_data()
{
    QTest::addColumn<int>("mapeamentos");

    // With 0 no cache file is made, and the grid shows its single blank row.
    QTest::newRow("one blank row") << 0;
    // Enough rows for the vertical scroll bar, which takes its width from the columns.
    QTest::newRow("with a vertical scroll bar") << 60;
}

void TestConfigDialog::colunasDaAbaCache()
{
    QFETCH(int, mapeamentos);

    if (mapeamentos > 0) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("colunas"));
        db.setDatabaseName(ObterCaminhoCache());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE WHATSAPP_IDS (TELEFONE VARCHAR(30) PRIMARY KEY, WHATSAPP_ID VARCHAR(100), "
                           "NOME_PERFIL VARCHAR(100), DATA_ATUALIZACAO DATETIME)"));
        for (int i = 0; i < mapeamentos; ++i) {
            // Counting from 10000000 gives phones 5511910000000 to 5511910000059: all distinct, as
            // the primary key requires, and all of the same length.
            QVERIFY(query.exec(QStringLiteral("INSERT INTO WHATSAPP_IDS VALUES ('55119%1', '%1987654321@lid', "
                                              "'Contato de nome comprido %1', '2025-01-01 08:00:00')")
                                   .arg(10000000 + i)));
        }
        // Ends the statement before its connection is closed.
        query.finish();
        db.close();
    }
    // Stands outside the block so that db and query are already destroyed. In the row without
    // mappings the name was never added and the call does nothing.
    QSqlDatabase::removeDatabase(QStringLiteral("colunas"));

    auto dialogo = abrirDialogo();
    // The cache page has to be the current one: on a hidden page isVisible() is false for the
    // scroll bar whatever the row count, and the widths may not be final.
    controle<QTabWidget>(dialogo.get(), "PageControl1")->setCurrentIndex(2);
    auto *grid = controle<QTableView>(dialogo.get(), "gridIDs");
    QCoreApplication::processEvents(); // the tab's layout, and the scroll bar with it
    QCOMPARE(grid->verticalScrollBar()->isVisible(), mapeamentos > 0);

    // Every column whole inside the visible grid: nothing is cut at its right edge, no sideways scroll.
    int soma = 0;
    for (int c = 0; c < 4; ++c)
        soma += grid->columnWidth(c);
    // The viewport is what remains of the grid after its frame and any vertical scroll bar. The
    // designed widths add up to 110 + 130 + 140 + 120 = 500, so the middle columns must shrink
    // when it is narrower.
    QVERIFY2(soma <= grid->viewport()->width(),
        qPrintable(QStringLiteral("%1 > %2").arg(soma).arg(grid->viewport()->width())));
    // A maximum of 0 means there is nothing to scroll to.
    QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    // A title row that shows, its titles unabridged; the phone and the date keep their designed widths.
    QVERIFY(grid->horizontalHeader()->height() >= grid->fontMetrics().height());
    for (int c = 0; c < 4; ++c) {
        const QString titulo = grid->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY2(grid->horizontalHeader()->fontMetrics().horizontalAdvance(titulo) < grid->columnWidth(c),
            qPrintable(titulo));
    }
    QCOMPARE(grid->columnWidth(0), 110);
    QCOMPARE(grid->columnWidth(3), 120);
}

void TestConfigDialog::testarPeloDialogo_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("banco"); // relative to the scratch folder
    QTest::addColumn<bool>("sucesso");
    QTest::addColumn<QString>("texto");

    QTest::newRow("INI folder found") << "INI"
                                      << "drop" << true << "Diretório de arquivos INI encontrado com sucesso!";
    // Nothing creates this folder, whereas the test makes "drop" and "base.db" for every row.
    QTest::newRow("INI folder missing") << "INI"
                                        << "ausente" << false
                                        << "Erro no caminho INI: O diretório informado não existe.";
    QTest::newRow("SQLite base") << "SQLite"
                                 << "base.db" << true << "CONECTADO COM SUCESSO!";
}

void TestConfigDialog::testarPeloDialogo()
{
    QFETCH(QString, driver);
    QFETCH(QString, banco);
    QFETCH(bool, sucesso);
    QFETCH(QString, texto);

    QVERIFY(QDir().mkpath(pasta(QStringLiteral("drop"))));
    // A real base is needed for the SQLite row, since the dialog is expected to report a
    // successful connection to it.
    QCOMPARE(CriarBaseIntegracao(QStringLiteral("SQLite"), pasta(QStringLiteral("base.db")), m_boxes),
        ResultadoCriacaoBase::Criada);
    // The creation was handed the same boxes; clearing them lets the count below cover only what
    // btnTestar shows.
    m_boxes.clear();

    // The test uses the fields as they stand, unsaved.
    auto dialogo = abrirDialogo();
    auto *cb = controle<QComboBox>(dialogo.get(), "cbDriver");
    // The driver is chosen before the path is typed, so whatever a driver change does to the
    // fields cannot overwrite that path.
    cb->setCurrentIndex(cb->findText(driver));
    controle<QLineEdit>(dialogo.get(), "edtBanco")->setText(pasta(banco));
    clicar(dialogo.get(), "btnTestar");

    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown().first().kind,
        sucesso ? ScriptedMessageBoxes::Kind::Information : ScriptedMessageBoxes::Kind::Error);
    QCOMPARE(m_boxes.shown().first().text, texto);
    // An override cursor must be gone after a failure as well as after a success.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(dialogo->isVisible());
    // Reads the file afresh: with no Banco section in it, the values typed above were tested but
    // not stored.
    QVERIFY(!IniFile(caminhoConfig()).SectionExists(QStringLiteral("Banco")));
}

void TestConfigDialog::filtrosDoSeletor_data()
{
    QTest::addColumn<QString>("filtro");
    QTest::addColumn<QStringList>("qt");

    // The pattern *.* becomes a plain *, because as a wildcard *.* would demand a dot in the name.
    QTest::newRow("folder") << "Todos (*.*)|*.*" << QStringList { "Todos (*)" };
    // Descriptions and patterns alternate between the bars, so four parts make two filters.
    // Semicolons become blanks, and the patterns already in the description are not repeated.
    QTest::newRow("SQLite") << "Banco SQLite (*.db;*.sqlite)|*.db;*.sqlite|Todos (*.*)|*.*"
                            << QStringList { "Banco SQLite (*.db *.sqlite)", "Todos (*)" };
    // Here the description names no patterns, so they are appended to it in parentheses.
    QTest::newRow("description without patterns") << "Firebird|*.fdb;*.gdb" << QStringList { "Firebird (*.fdb *.gdb)" };
}

void TestConfigDialog::filtrosDoSeletor()
{
    QFETCH(QString, filtro);
    QFETCH(QStringList, qt);
    QCOMPARE(FilePickerWidget::filtrosQt(filtro), qt);
}

void TestConfigDialog::seletorDeArquivos_data()
{
    // Qt Test fills this table before init runs for its rows, so the scratch folder's path is not
    // known yet and is put in by the test itself.
    QTest::addColumn<QString>("pastaPedida"); // "@": the scratch folder
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QString>("abreEm");
    QTest::addColumn<QString>("nome"); // the name field as the picker opens

    QTest::newRow("the configured folder") << "@/a" << QString() << "@/a" << QString();
    // The folder drivers' pre-filled name stays, in the configured folder.
    QTest::newRow("a name in the configured folder") << "@/a"
                                                     << "Selecione_Qualquer_Arquivo_Na_Pasta"
                                                     << "@/a"
                                                     << "Selecione_Qualquer_Arquivo_Na_Pasta";
    // The configured folder wins over the folder of the file chosen last.
    QTest::newRow("configured folder over the last file") << "@/a"
                                                          << "@/b/x.db"
                                                          << "@/a"
                                                          << "x.db";
    // With no folder requested, the directory part of @/b/x.db decides where the picker opens, and
    // the name field shows just x.db.
    QTest::newRow("no folder: the last file's") << QString() << "@/b/x.db"
                                                << "@/b"
                                                << "x.db";
}

void TestConfigDialog::seletorDeArquivos()
{
    QFETCH(QString, pastaPedida);
    QFETCH(QString, arquivo);
    QFETCH(QString, abreEm);
    QFETCH(QString, nome);

    // Symbolic links in the temporary path are resolved first, because the folder is later
    // compared as text with the one the dialog reports.
    const QString rascunho = QDir(m_rascunho->path()).canonicalPath();
    QVERIFY(QDir().mkpath(rascunho + QStringLiteral("/a")) && QDir().mkpath(rascunho + QStringLiteral("/b")));
    FilePickerRequest pedido;
    pedido.filter = QStringLiteral("Todos (*.*)|*.*");
    pedido.folder = pastaPedida.replace(u'@', rascunho);
    pedido.fileName = arquivo.replace(u'@', rascunho);

    // The widget picker is modal: read it while it is open, then cancel it.
    QString aberta;
    QString nomeMostrado;
    // Must be queued before openFile, which blocks until the dialog closes. The timer fires inside
    // the dialog's own event loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *seletor = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(seletor);
        aberta = seletor->directory().absolutePath();
        // fileNameEdit is the object name of the name field in Qt's own file dialog; a native
        // dialog offers no such child.
        nomeMostrado = seletor->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        // Without this the modal loop would not end and openFile would never return.
        seletor->reject();
    });
    FilePickerWidget picker;
    QString escolhido;
    // Cancelling must give false. When the call returns, the lambda has already filled aberta and
    // nomeMostrado.
    QVERIFY(!picker.openFile(pedido, escolhido));
    QCOMPARE(aberta, abreEm.replace(u'@', rascunho));
    QCOMPARE(nomeMostrado, nome);
}
