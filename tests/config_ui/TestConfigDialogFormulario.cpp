// Over 500 lines on purpose: this is already the dialog's form part of TestConfigDialog; its cases
// share that program's dialog and data folder.

#include "config_ui/TestConfigDialog.h"

#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "config/Senha.h"
#include "config_ui/TFrmConfigBanco.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

namespace {

// Picks a driver by its visible text, so the dialog's own reaction to the change runs. Picking the
// entry that is already current changes nothing and sets off no reaction. A failed QVERIFY2 leaves
// this helper alone: the failure is recorded, but the calling test goes on.
void selecionarDriver(QObject *dialogo, const QString &driver)
{
    auto *cb = controle<QComboBox>(dialogo, "cbDriver");
    const int indice = cb->findText(driver);
    QVERIFY2(indice >= 0, qPrintable(driver));
    cb->setCurrentIndex(indice);
}

// host, port, user, password as the fields show them
QStringList camposConexao(QObject *dialogo)
{
    // The order here is the one used by the expected lists and by preencherCamposConexao; changing
    // it in one place breaks the others.
    return { controle<QLineEdit>(dialogo, "edtHost")->text(), controle<QLineEdit>(dialogo, "edtPorta")->text(),
        controle<QLineEdit>(dialogo, "edtUser")->text(), controle<QLineEdit>(dialogo, "edtPass")->text() };
}

// Sets the four fields from a list that must hold at least four entries, since at() does not
// accept an index past the end. An empty entry clears its field.
void preencherCamposConexao(QObject *dialogo, const QStringList &valores)
{
    const char *nomes[] = { "edtHost", "edtPorta", "edtUser", "edtPass" };
    for (int i = 0; i < 4; ++i)
        controle<QLineEdit>(dialogo, nomes[i])->setText(valores.at(i));
}

// Writes one key straight into Config.ini, without the dialog. Tests use it before abrirDialogo to
// set up what an earlier run would have saved.
void gravar(const QString &secao, const QString &chave, const QString &valor)
{
    IniFile ini(ObterCaminhoConfig());
    ini.WriteString(secao, chave, valor);
}

// Opens the file anew on each call, so it sees what the dialog has just saved. The marker text
// separates a missing key from one saved with an empty value, which an empty default would hide.
QString ler(const QString &secao, const QString &chave)
{
    return IniFile(ObterCaminhoConfig()).ReadString(secao, chave, QStringLiteral("<ausente>"));
}

// Compared with the memo as a whole, so blanks, line breaks and the lack of a final line break all
// count. The last line ends in a visible backslash and n, not in a line break.
const QString kModeloIni = QStringLiteral("--- MODELO DE ARQUIVO INI ---\n"
                                          "Salve arquivos .ini na pasta configurada.\n"
                                          "O sistema processa e APAGA o arquivo após o envio.\n"
                                          "\n"
                                          "[ENVIO]\n"
                                          "DESTINO=5511999998888\n"
                                          "TEXTO=Ola, seu boleto vence hoje.\n"
                                          "ARQUIVO=C:\\Sistema\\Boletos\\Boleto123.pdf\n"
                                          "\n"
                                          "; O nome do arquivo INI pode ser qualquer um (ex: 001.ini)\n"
                                          "se voce quer uma quebra de linha, use \\n");

} // namespace

// The rows pin down what a change of driver may overwrite. Leaving FB replaces 3050, and going to
// FB replaces 3306 and 1521, but 5432 stays in both directions. User and password are filled when
// empty and kept when typed, as long as the new driver is a server one; the file drivers clear
// them.
void TestConfigDialog::ajustePorDriver_data()
{
    QTest::addColumn<QStringList>("passos"); // drivers chosen in turn; the fields are set after the first
    QTest::addColumn<QStringList>("antes"); // host, port, user, password
    QTest::addColumn<QStringList>("depois");
    QTest::addColumn<bool>("busca");
    QTest::addColumn<bool>("editaveis");
    QTest::addColumn<QString>("legendaCriar"); // empty: btnCriarBase hidden
    QTest::addColumn<bool>("mapeamento");
    QTest::addColumn<QString>("dica");

    // Shared by PG, MySQL and MSSQL, where the field holds a name and not a path.
    const QString nomeBanco = QStringLiteral("Nome do Banco");
    // The path hints in the form of the system the program runs on.
#ifdef Q_OS_WIN
    const QString fdb = QStringLiteral("C:\\Caminho\\Banco.fdb");
    const QString sqliteDica = QStringLiteral("C:\\Dados\\banco.db");
    const QString pastaDica = QStringLiteral("C:\\Pasta\\Dos\\Arquivos");
#else
    const QString fdb = QStringLiteral("/caminho/banco.fdb");
    const QString sqliteDica = QStringLiteral("/dados/banco.db");
    const QString pastaDica = QStringLiteral("/pasta/dos/arquivos");
#endif
    const QString h = QStringLiteral("10.0.0.5");

    // Two steps: 3050 becomes 5432 on the way to PG, and 5432 then survives the return to FB. The
    // typed login passes through both unchanged.
    QTest::newRow("FB->PG->FB keeps the PG port")
        << QStringList { "FB", "PG", "FB" } << QStringList { h, "3050", "sysdba", "segredo" }
        << QStringList { h, "5432", "sysdba", "segredo" } << true << true << QString() << true << fdb;
    // The empty user becomes "postgres" while the password stays empty, because PG has no default
    // for it.
    QTest::newRow("FB->PG fills port and user")
        << QStringList { "FB", "PG" } << QStringList { h, "3050", "", "" } << QStringList { h, "5432", "postgres", "" }
        << false << true << QString() << true << nomeBanco;
    // The port of another server driver is no reason for a change here: 3306 stays although the
    // default for PG is 5432.
    QTest::newRow("MySQL->PG keeps 3306")
        << QStringList { "MySQL", "PG" } << QStringList { h, "3306", "root", "x" }
        << QStringList { h, "3306", "root", "x" } << false << true << QString() << true << nomeBanco;
    // FB is the one driver in these rows that fills the password as well as the user.
    QTest::newRow("MySQL->FB resets 3306 and fills the login")
        << QStringList { "MySQL", "FB" } << QStringList { h, "3306", "", "" }
        << QStringList { h, "3050", "sysdba", "pindorabe" } << true << true << QString() << true << fdb;
    // The port is reset, but "u" and "p" are kept: the port and login rules work independently.
    QTest::newRow("ORA->FB resets 1521") << QStringList { "ORA", "FB" } << QStringList { h, "1521", "u", "p" }
                                         << QStringList { h, "3050", "u", "p" } << true << true << QString() << true
                                         << fdb;
    // Oracle gets a port and no default user, so both login fields stay empty.
    QTest::newRow("FB->ORA") << QStringList { "FB", "ORA" } << QStringList { h, "3050", "", "" }
                             << QStringList { h, "1521", "", "" } << false << true << QString() << true
                             << QStringLiteral("Nome do Serviço ou SID (Ex: XE)");
    QTest::newRow("PG->ORA keeps 5432") << QStringList { "PG", "ORA" } << QStringList { h, "5432", "postgres", "p" }
                                        << QStringList { h, "5432", "postgres", "p" } << false << true << QString()
                                        << true << QStringLiteral("Nome do Serviço ou SID (Ex: XE)");
    QTest::newRow("FB->MySQL") << QStringList { "FB", "MySQL" } << QStringList { h, "3050", "", "" }
                               << QStringList { h, "3306", "root", "" } << false << true << QString() << true
                               << nomeBanco;
    // An empty port is filled like a left-over 3050: it becomes 1433.
    QTest::newRow("FB->MSSQL with empty fields")
        << QStringList { "FB", "MSSQL" } << QStringList { h, "", "", "" } << QStringList { h, "1433", "sa", "" }
        << false << true << QString() << true << nomeBanco;
    // SQLite drops port, user and password but leaves the host and keeps the fields enabled. The
    // DBF, Paradox and INI rows below clear all four and disable them.
    QTest::newRow("FB->SQLite keeps the host")
        << QStringList { "FB", "SQLite" } << QStringList { h, "3050", "sysdba", "p" } << QStringList { h, "", "", "" }
        << true << true << QStringLiteral("Criar Base de Dados SQLite Vazia") << true << sqliteDica;
    QTest::newRow("PG->DBF clears the host too")
        << QStringList { "PG", "DBF" } << QStringList { h, "5432", "u", "p" } << QStringList { "", "", "", "" } << true
        << false << QStringLiteral("Criar Tabela DBF na Pasta") << true << pastaDica;
    QTest::newRow("FB->Paradox") << QStringList { "FB", "Paradox" } << QStringList { h, "3050", "sysdba", "p" }
                                 << QStringList { "", "", "", "" } << true << false
                                 << QStringLiteral("Criar Tabela Paradox na Pasta") << true << pastaDica;
    // INI is the one driver without a table to map, so the mapping box gives way to the model
    // text.
    QTest::newRow("SQLite->INI hides the mapping")
        << QStringList { "SQLite", "INI" } << QStringList { h, "", "", "" } << QStringList { "", "", "", "" } << true
        << false << QStringLiteral("Gerar Modelo de Arquivo INI") << false << pastaDica;
    // The way back must undo the hiding and the disabling. The host stays empty, since no driver
    // change fills it.
    QTest::newRow("INI->PG brings the mapping back")
        << QStringList { "INI", "PG" } << QStringList { "", "", "", "" } << QStringList { "", "5432", "postgres", "" }
        << false << true << QString() << true << nomeBanco;
}

// Walks the dialog through the drivers of a row and then compares the state of the form after the
// last one.
void TestConfigDialog::ajustePorDriver()
{
    QFETCH(QStringList, passos);
    QFETCH(QStringList, antes);
    QFETCH(QStringList, depois);
    QFETCH(bool, busca);
    QFETCH(bool, editaveis);
    QFETCH(QString, legendaCriar);
    QFETCH(bool, mapeamento);
    QFETCH(QString, dica);

    auto dialogo = abrirDialogo();
    // The first driver comes before the fields, because choosing it may change them; set the other
    // way round, the starting values of the row could be lost.
    selecionarDriver(dialogo.get(), passos.first());
    preencherCamposConexao(dialogo.get(), antes);
    // Starts at 1, as the first driver is already chosen. Each step works on what the one before
    // it left in the fields.
    for (qsizetype i = 1; i < passos.size(); ++i)
        selecionarDriver(dialogo.get(), passos.at(i));

    QCOMPARE(camposConexao(dialogo.get()), depois);
    QCOMPARE(controle<QPushButton>(dialogo.get(), "btnBuscaBase")->isEnabled(), busca);
    for (const char *nome : { "edtHost", "edtPorta", "edtUser", "edtPass" })
        QCOMPARE(controle<QLineEdit>(dialogo.get(), nome)->isEnabled(), editaveis);
    QCOMPARE(controle<QLineEdit>(dialogo.get(), "edtBanco")->placeholderText(), dica);

    auto *criar = controle<QPushButton>(dialogo.get(), "btnCriarBase");
    // isHidden() asks about this widget alone. isVisible() would also be false whenever a parent,
    // such as a tab page in the background, is not showing.
    QCOMPARE(criar->isHidden(), legendaCriar.isEmpty());
    if (!legendaCriar.isEmpty())
        QCOMPARE(criar->text(), legendaCriar);

    // The mapping box and the memo take turns: one of them is hidden exactly when the other is
    // not.
    QCOMPARE(controle<QGroupBox>(dialogo.get(), "gbMapeamento")->isHidden(), !mapeamento);
    auto *memo = controle<QPlainTextEdit>(dialogo.get(), "Memo1");
    QCOMPARE(memo->isHidden(), mapeamento);
    if (!mapeamento)
        QCOMPARE(memo->toPlainText(), kModeloIni);
}

// The first start: with no Config.ini the form must show usable defaults, and opening it may write
// the mapping but none of the other settings.
void TestConfigDialog::semArquivoDeConfiguracao()
{
    // Guards the starting point; a file left by another test would make the defaults below
    // meaningless.
    QVERIFY(!QFile::exists(caminhoConfig()));
    auto dialogo = abrirDialogo();

    auto *driver = controle<QComboBox>(dialogo.get(), "cbDriver");
    QStringList entradas;
    for (int i = 0; i < driver->count(); ++i)
        entradas.append(driver->itemText(i));
    // The order is part of the check, not just the set of names. FB, the first entry, is also the
    // one selected.
    QCOMPARE(entradas, QStringList({ "FB", "ORA", "MySQL", "PG", "MSSQL", "SQLite", "DBF", "Paradox", "INI" }));
    QCOMPARE(driver->currentText(), QStringLiteral("FB"));
    QCOMPARE(camposConexao(dialogo.get()), QStringList({ "127.0.0.1", "3050", "sysdba", "pindorabe" }));
    QCOMPARE(controle<QComboBox>(dialogo.get(), "cbModoLimpeza")->currentIndex(), 0);
    // The days field belongs to mode 2, so with mode 0 it has to be hidden.
    QVERIFY(controle<QLineEdit>(dialogo.get(), "edtDiasLimpeza")->isHidden());
    QVERIFY(controle<QCheckBox>(dialogo.get(), "chkAdd55")->isChecked());
    QCOMPARE(controle<QLineEdit>(dialogo.get(), "edtMapHoraProc")->text(), QStringLiteral("HORA_PROCESSADO"));

    // Showing the dialog wrote the mapping and nothing else.
    QVERIFY(QFile::exists(caminhoConfig()));
    const IniFile ini(caminhoConfig());
    QStringList chaves;
    // Gathers the keys in table order while checking that each was written with its default.
    for (const CampoMapeamento &campo : CamposMapeamento) {
        chaves.append(campo.chave);
        QCOMPARE(ini.ReadString(SecaoMapeamento, campo.chave, QString()), QString(campo.padrao));
    }
    // Equal lists mean no key is missing, none is extra, and the file keeps the order of the
    // table.
    QCOMPARE(ini.ReadSection(SecaoMapeamento), chaves);
    // The connection values are on screen at this point, yet showing them must not count as saving
    // them.
    QVERIFY(!ini.SectionExists(QStringLiteral("Banco")));
    QVERIFY(!ini.SectionExists(QStringLiteral("Config")));
    QVERIFY(m_boxes.shown().isEmpty());
}

// The Firebird password offered by default can be set in Config.ini and then takes the place of
// the built-in one.
void TestConfigDialog::senhaPadraoFirebirdVemDaConfiguracao()
{
    // No DriverID and no Password are written, so the form opens on FB with an empty password, the
    // case in which the default is used. The value is stored in its protected form, as the dialog
    // expects to read it.
    gravar(QStringLiteral("Banco"), QStringLiteral("SenhaPadraoFB"), ProtegerSenha(QStringLiteral("outra#Senha")));
    auto dialogo = abrirDialogo();
    QCOMPARE(controle<QLineEdit>(dialogo.get(), "edtPass")->text(), QStringLiteral("outra#Senha"));
    // A password typed by the user is never replaced by it.
    selecionarDriver(dialogo.get(), QStringLiteral("PG"));
    // Typed while PG is chosen, so the return to FB meets a field that is not empty and must leave
    // it alone.
    controle<QLineEdit>(dialogo.get(), "edtPass")->setText(QStringLiteral("minha"));
    selecionarDriver(dialogo.get(), QStringLiteral("FB"));
    QCOMPARE(controle<QLineEdit>(dialogo.get(), "edtPass")->text(), QStringLiteral("minha"));
}

// A saved driver is matched without regard to case, and a name not in the list falls back to FB.
void TestConfigDialog::driverGravado_data()
{
    QTest::addColumn<QString>("gravado");
    QTest::addColumn<QString>("entrada");

    QTest::newRow("MYSQL upper case") << "MYSQL"
                                      << "MySQL";
    QTest::newRow("sqlite lower case") << "sqlite"
                                       << "SQLite";
    QTest::newRow("unknown driver") << "Oracle9"
                                    << "FB";
}

void TestConfigDialog::driverGravado()
{
    QFETCH(QString, gravado);
    QFETCH(QString, entrada);

    gravar(QStringLiteral("Banco"), QStringLiteral("DriverID"), gravado);
    // Saving is refused while the database field is blank, so a value is needed for btnSalvar to
    // get through.
    gravar(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("erp"));
    auto dialogo = abrirDialogo();
    QCOMPARE(controle<QComboBox>(dialogo.get(), "cbDriver")->currentText(), entrada);

    clicar(dialogo.get(), "btnSalvar");
    QCOMPARE(dialogo->result(), int(QDialog::Accepted));
    // Saving writes the name as the list spells it: "MYSQL" becomes "MySQL", and "Oracle9" is
    // replaced by "FB".
    QCOMPARE(ler(QStringLiteral("Banco"), QStringLiteral("DriverID")), entrada);
}

// Saved values pass through the driver's rules too: a SQLite entry that still carries port, user
// and password is tidied on loading, and the next save makes that permanent.
void TestConfigDialog::sqliteGravadoComUsuario()
{
    gravar(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("SQLite"));
    gravar(QStringLiteral("Banco"), QStringLiteral("Server"), QStringLiteral("srv"));
    gravar(QStringLiteral("Banco"), QStringLiteral("Port"), QStringLiteral("3050"));
    gravar(QStringLiteral("Banco"), QStringLiteral("Database"), pasta(QStringLiteral("erp.db")));
    gravar(QStringLiteral("Banco"), QStringLiteral("User_Name"), QStringLiteral("joao"));
    // The password goes through ProtegerSenha, so that what is cleared is a stored password in its
    // normal form.
    gravar(QStringLiteral("Banco"), QStringLiteral("Password"), ProtegerSenha(QStringLiteral("s")));

    auto dialogo = abrirDialogo();
    // The same outcome as the "FB->SQLite" row of ajustePorDriver: the host is kept and the other
    // three are empty.
    QCOMPARE(camposConexao(dialogo.get()), QStringList({ "srv", "", "", "" }));

    clicar(dialogo.get(), "btnSalvar");
    QCOMPARE(dialogo->result(), int(QDialog::Accepted));
    // ler would return "<ausente>" for a missing key, so an empty result proves that the key was
    // written with no value and not removed.
    QCOMPARE(ler(QStringLiteral("Banco"), QStringLiteral("User_Name")), QString());
    QCOMPARE(ler(QStringLiteral("Banco"), QStringLiteral("Port")), QString());
    QCOMPARE(ler(QStringLiteral("Banco"), QStringLiteral("Password")), QString());
    QCOMPARE(ler(QStringLiteral("Banco"), QStringLiteral("Server")), QStringLiteral("srv"));
}

// The number is the position in the list. Values outside it, above or below, leave nothing
// selected, which a combo box reports as -1.
void TestConfigDialog::modoLimpeza_data()
{
    QTest::addColumn<QString>("gravado"); // empty: no CleanMode key
    QTest::addColumn<int>("indice");
    QTest::addColumn<bool>("diasVisiveis");

    // The missing key gives the same form as a stored "0".
    QTest::newRow("missing") << QString() << 0 << false;
    QTest::newRow("keep") << "0" << 0 << false;
    QTest::newRow("by days") << "2" << 2 << true;
    QTest::newRow("above the list") << "7" << -1 << false;
    QTest::newRow("negative") << "-3" << -1 << false;
}

void TestConfigDialog::modoLimpeza()
{
    QFETCH(QString, gravado);
    QFETCH(int, indice);
    QFETCH(bool, diasVisiveis);

    // The empty column leaves the key out altogether; writing it with an empty value would be
    // another case.
    if (!gravado.isEmpty())
        gravar(QStringLiteral("Config"), QStringLiteral("CleanMode"), gravado);
    gravar(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("erp"));
    auto dialogo = abrirDialogo();
    auto *modo = controle<QComboBox>(dialogo.get(), "cbModoLimpeza");
    auto *dias = controle<QLineEdit>(dialogo.get(), "edtDiasLimpeza");
    auto *rotulo = controle<QLabel>(dialogo.get(), "Label8");
    QCOMPARE(modo->currentIndex(), indice);
    // The field and its label are checked separately, since one could be left showing without the
    // other.
    QCOMPARE(!dias->isHidden(), diasVisiveis);
    QCOMPARE(!rotulo->isHidden(), diasVisiveis);

    clicar(dialogo.get(), "btnSalvar");
    // What is saved is the current index, so "missing" is stored as "0", and "7" and "-3" are both
    // stored as "-1".
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("CleanMode")), QString::number(indice));

    // Goes to 2 twice, so that showing works again after hiding, and leaves it once for each other
    // mode. The check holds after the dialog has closed, because isHidden() reflects the widget's
    // own state.
    for (int escolha : { 2, 0, 2, 1 }) {
        modo->setCurrentIndex(escolha);
        QCOMPARE(!dias->isHidden(), escolha == 2);
        QCOMPARE(!rotulo->isHidden(), escolha == 2);
    }
}

// Fills the form with values that differ from the defaults, saves, and compares every group of
// keys in the file and then a second dialog that loads them.
void TestConfigDialog::salvarGravaTodasAsChaves()
{
    auto dialogo = abrirDialogo();
    // The driver goes first: chosen after the fields, it could replace what was typed into them.
    selecionarDriver(dialogo.get(), QStringLiteral("PG"));
    // Port 5433 is no driver's default, so finding it in the file shows that the typed value was
    // saved. The password has a symbol and a blank, which must survive the protected form.
    preencherCamposConexao(dialogo.get(), { "db.local", "5433", "dravolen", "s3nh@ forte" });
    controle<QLineEdit>(dialogo.get(), "edtBanco")->setText(QStringLiteral("erp"));
    controle<QComboBox>(dialogo.get(), "cbModoLimpeza")->setCurrentIndex(2);
    controle<QLineEdit>(dialogo.get(), "edtDiasLimpeza")->setText(QStringLiteral("45"));
    controle<QCheckBox>(dialogo.get(), "chkAdd55")->setChecked(false);
    controle<QLineEdit>(dialogo.get(), "edtMapTabela")->setText(QStringLiteral("ENVIOS"));
    controle<QLineEdit>(dialogo.get(), "edtMapArquivo")->clear(); // saved as typed, even empty

    clicar(dialogo.get(), "btnSalvar");
    QCOMPARE(dialogo->result(), int(QDialog::Accepted));
    // A successful save closes the dialog by itself, after the single message.
    QVERIFY(dialogo->isHidden());
    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown().first().text, QStringLiteral("Configurações salvas com sucesso!"));

    const IniFile ini(caminhoConfig());
    // A missing key yields the marker, so it cannot pass for an empty one.
    const auto banco = [&](const char *chave) { return ini.ReadString("Banco", chave, "<ausente>"); };
    QCOMPARE(banco("DriverID"), QStringLiteral("PG"));
    QCOMPARE(banco("Server"), QStringLiteral("db.local"));
    QCOMPARE(banco("Port"), QStringLiteral("5433"));
    QCOMPARE(banco("Database"), QStringLiteral("erp"));
    QCOMPARE(banco("User_Name"), QStringLiteral("dravolen"));
    // The stored text is not the password itself, so it is compared after RevelarSenha has turned
    // it back.
    QCOMPARE(RevelarSenha(banco("Password")), QStringLiteral("s3nh@ forte"));
    QFile bruto(caminhoConfig());
    QVERIFY(bruto.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the whole file, so the password would be noticed under a different
    // key as well.
    QVERIFY2(!bruto.readAll().contains("s3nh@"), "the password reached the file in the clear");

    QCOMPARE(ini.ReadString("Config", "CleanMode", ""), QStringLiteral("2"));
    QCOMPARE(ini.ReadString("Config", "CleanDays", ""), QStringLiteral("45"));
    // The unticked box is written as "0"; it is not expressed by leaving the key out.
    QCOMPARE(ini.ReadString("Config", "Add55", ""), QStringLiteral("0"));
    QCOMPARE(ini.ReadString(SecaoMapeamento, "Tabela", ""), QStringLiteral("ENVIOS"));
    // Empty, and not the marker: the cleared field was saved as an empty key.
    QCOMPARE(ini.ReadString(SecaoMapeamento, "CampoArquivo", "<ausente>"), QString());
    // A mapping field that was not touched keeps the default it got when the dialog opened.
    QCOMPARE(ini.ReadString(SecaoMapeamento, "CampoStatus", ""), QStringLiteral("STATUS"));

    // The next showing loads what was saved.
    auto reaberto = abrirDialogo();
    QCOMPARE(controle<QComboBox>(reaberto.get(), "cbDriver")->currentText(), QStringLiteral("PG"));
    QCOMPARE(camposConexao(reaberto.get()), QStringList({ "db.local", "5433", "dravolen", "s3nh@ forte" }));
    QCOMPARE(controle<QComboBox>(reaberto.get(), "cbModoLimpeza")->currentIndex(), 2);
    QVERIFY(!controle<QCheckBox>(reaberto.get(), "chkAdd55")->isChecked());
    // Opening completes missing mapping keys, but a key that is present and empty counts as set,
    // so the default does not come back.
    QCOMPARE(controle<QLineEdit>(reaberto.get(), "edtMapArquivo")->text(), QString());
}

// A blank database field stops the save with a message, the focus in the field and nothing
// written. Once it is filled, the same dialog must save normally.
void TestConfigDialog::salvarRecusaBancoEmBranco()
{
    auto dialogo = abrirDialogo();
    auto *banco = controle<QLineEdit>(dialogo.get(), "edtBanco");
    selecionarDriver(dialogo.get(), QStringLiteral("INI"));
    // Blanks alone are treated as no entry, in line with the creation button.
    banco->setText(QStringLiteral("   "));
    controle<QLineEdit>(dialogo.get(), "edtMapTabela")->setFocus();

    clicar(dialogo.get(), "btnSalvar");
    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown().first().text, QStringLiteral("Informe o Banco de Dados (ou Pasta)."));
    QVERIFY(dialogo->isVisible());
    QCOMPARE(dialogo->focusWidget(), banco);
    // Checked while the dialog is still open, before the accepted save below writes this section.
    QVERIFY(!IniFile(caminhoConfig()).SectionExists(QStringLiteral("Banco")));

    // A folder that does not exist is no reason to refuse.
    banco->setText(pasta(QStringLiteral("ainda/nao/existe")));
    clicar(dialogo.get(), "btnSalvar");
    QCOMPARE(dialogo->result(), int(QDialog::Accepted));
    QCOMPARE(ler(QStringLiteral("Banco"), QStringLiteral("Database")), pasta(QStringLiteral("ainda/nao/existe")));
}

// The quiet period needs two valid and different times. A start later than the end is allowed and
// runs past midnight.
void TestConfigDialog::limitesDeEnvio_data()
{
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<bool>("aceito");
    QTest::addColumn<QString>("gravado");

    QTest::newRow("across midnight") << "22:00-07:00" << true << "22:00-07:00";
    // The blanks are dropped before saving, so the file holds the bare period.
    QTest::newRow("within a day, blanks around") << " 12:00-13:30 " << true << "12:00-13:30";
    // Leaving the field empty is valid and stores an empty key.
    QTest::newRow("none") << "" << true << "";
    QTest::newRow("hour 25") << "25:00-07:00" << false << "";
    // With both ends equal the period has no length to read from it, so it is refused and not
    // taken as a whole day.
    QTest::newRow("equal ends") << "22:00-22:00" << false << "";
    QTest::newRow("one time only") << "22:00" << false << "";
}

// Saves the two sending limits together with the typed quiet period. On a refusal none of them may
// reach the file.
void TestConfigDialog::limitesDeEnvio()
{
    QFETCH(QString, digitado);
    QFETCH(bool, aceito);
    QFETCH(QString, gravado);

    auto dialogo = abrirDialogo();
    // Fills the field that is mandatory, so that a refusal in these rows can be put down to the
    // quiet period.
    controle<QLineEdit>(dialogo.get(), "edtBanco")->setText(QStringLiteral("erp.fdb"));
    controle<QSpinBox>(dialogo.get(), "edtLimitePorHora")->setValue(30);
    controle<QSpinBox>(dialogo.get(), "edtLimitePorDia")->setValue(500);
    auto *silencio = controle<QLineEdit>(dialogo.get(), "edtHorarioSilencio");
    silencio->setText(digitado);

    clicar(dialogo.get(), "btnSalvar");
    QCOMPARE(m_boxes.shown().size(), 1);
    if (!aceito) {
        QCOMPARE(m_boxes.shown().first().text,
            QStringLiteral("Horário de silêncio inválido. Use HH:MM-HH:MM (ex: 22:00-07:00) ou deixe em branco."));
        QVERIFY(dialogo->isVisible());
        // The refusal has to bring the right page forward, otherwise the field that gets the focus
        // would be out of sight.
        QCOMPARE(controle<QTabWidget>(dialogo.get(), "PageControl1")->currentWidget()->objectName(),
            QStringLiteral("TabRegras"));
        QCOMPARE(dialogo->focusWidget(), silencio);
        QVERIFY(!IniFile(caminhoConfig()).SectionExists(QStringLiteral("Banco")));
        // The hourly limit itself was valid. Its absence shows that the check comes before
        // anything of the form is written.
        QVERIFY(!IniFile(caminhoConfig()).ValueExists(QStringLiteral("Config"), QStringLiteral("LimitePorHora")));
        // A refused row ends here, as there is nothing saved to compare or load.
        return;
    }
    QCOMPARE(dialogo->result(), int(QDialog::Accepted));
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("LimitePorHora")), QStringLiteral("30"));
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("LimitePorDia")), QStringLiteral("500"));
    // In the "none" row this expects an empty value and would get the marker if the key had been
    // skipped.
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("HorarioSilencio")), gravado);

    auto reaberto = abrirDialogo();
    QCOMPARE(controle<QSpinBox>(reaberto.get(), "edtLimitePorHora")->value(), 30);
    QCOMPARE(controle<QSpinBox>(reaberto.get(), "edtLimitePorDia")->value(), 500);
    QCOMPARE(controle<QLineEdit>(reaberto.get(), "edtHorarioSilencio")->text(), gravado);
}

// Rows with an empty "recusa" must be saved; the others name the exact message and the field that
// receives the focus.
void TestConfigDialog::falhasEDesistencia_data()
{
    QTest::addColumn<int>("pausaAposFalhas");
    QTest::addColumn<int>("pausaMinutos");
    QTest::addColumn<int>("maxTentativas");
    QTest::addColumn<int>("statusFalha");
    QTest::addColumn<QString>("campoErro");
    QTest::addColumn<QString>("recusa"); // the box's text; empty: saved
    QTest::addColumn<QString>("focado"); // the field the refusal puts the focus in

    QTest::newRow("defaults") << 5 << 15 << 0 << -1 << ""
                              << ""
                              << "";
    // The blanks around the column name are meant to vanish: " ERRO_ENVIO " is saved and shown
    // again as "ERRO_ENVIO".
    QTest::newRow("give-up with an error column") << 3 << 30 << 4 << 9 << " ERRO_ENVIO "
                                                  << ""
                                                  << "";
    // Square brackets make a name with a blank acceptable. The row also takes 0 as the pause count
    // and a second negative status.
    QTest::newRow("pause off, bracketed column") << 0 << 15 << 2 << -5 << "[Erro Envio]"
                                                 << ""
                                                 << "";
    // Status 2 already has a meaning in the sending itself, so a message given up on could not be
    // told from it.
    QTest::newRow("status 2 refused")
        << 5 << 15 << 3 << 2 << ""
        << "Status ao desistir inválido: 0, 1 e 2 são os status do próprio envio. Use outro valor (ex: -1)."
        << "edtStatusFalha";
    QTest::newRow("status 0 refused")
        << 5 << 15 << 3 << 0 << ""
        << "Status ao desistir inválido: 0, 1 e 2 são os status do próprio envio. Use outro valor (ex: -1)."
        << "edtStatusFalha";
    // The semicolon and the further statement make this no column name. The message repeats the
    // text so the user sees which entry is meant.
    QTest::newRow("column that could carry SQL refused")
        << 5 << 15 << 3 << -1 << "ERRO; DROP TABLE X"
        << "Nome de tabela ou campo inválido no mapeamento: \"ERRO; DROP TABLE X\"."
        << "edtCampoErro";
}

// Checks the defaults on opening, then enters the row's values and follows either the refusal or
// the save and reload.
void TestConfigDialog::falhasEDesistencia()
{
    QFETCH(int, pausaAposFalhas);
    QFETCH(int, pausaMinutos);
    QFETCH(int, maxTentativas);
    QFETCH(int, statusFalha);
    QFETCH(QString, campoErro);
    QFETCH(QString, recusa);
    QFETCH(QString, focado);

    auto dialogo = abrirDialogo();
    // Shown with their defaults; opening completes the mapping's nine keys, never CampoErro.
    QCOMPARE(controle<QSpinBox>(dialogo.get(), "edtPausaAposFalhas")->value(), 5);
    QCOMPARE(controle<QSpinBox>(dialogo.get(), "edtPausaMinutos")->value(), 15);
    QCOMPARE(controle<QSpinBox>(dialogo.get(), "edtMaxTentativas")->value(), 0);
    // At 0 the spin box shows a word in place of the number, while value() still gives 0; the two
    // are therefore checked apart.
    QCOMPARE(controle<QSpinBox>(dialogo.get(), "edtMaxTentativas")->text(), QStringLiteral("Nunca"));
    QCOMPARE(controle<QSpinBox>(dialogo.get(), "edtStatusFalha")->value(), -1);
    QCOMPARE(controle<QLineEdit>(dialogo.get(), "edtCampoErro")->text(), QString());
    QCOMPARE(ler(SecaoMapeamento, QStringLiteral("CampoStatus")), QStringLiteral("STATUS"));
    // The marker shows that the error column was not written on opening, unlike CampoStatus just
    // above.
    QCOMPARE(ler(SecaoMapeamento, QStringLiteral("CampoErro")), QStringLiteral("<ausente>"));

    controle<QLineEdit>(dialogo.get(), "edtBanco")->setText(QStringLiteral("erp.fdb"));
    controle<QSpinBox>(dialogo.get(), "edtPausaAposFalhas")->setValue(pausaAposFalhas);
    controle<QSpinBox>(dialogo.get(), "edtPausaMinutos")->setValue(pausaMinutos);
    controle<QSpinBox>(dialogo.get(), "edtMaxTentativas")->setValue(maxTentativas);
    // A spin box pulls setValue into its range, so it has to admit 0, 2 and -5: the refusal of 0
    // and 2 must come from the save and not from the field.
    controle<QSpinBox>(dialogo.get(), "edtStatusFalha")->setValue(statusFalha);
    controle<QLineEdit>(dialogo.get(), "edtCampoErro")->setText(campoErro);

    clicar(dialogo.get(), "btnSalvar");
    QCOMPARE(m_boxes.shown().size(), 1);
    if (!recusa.isEmpty()) {
        QCOMPARE(m_boxes.shown().first().text, recusa);
        QVERIFY(dialogo->isVisible());
        // All refusals in these rows concern the same page, whichever of its two fields is at
        // fault.
        QCOMPARE(controle<QTabWidget>(dialogo.get(), "PageControl1")->currentWidget()->objectName(),
            QStringLiteral("TabRegras"));
        QCOMPARE(dialogo->focusWidget()->objectName(), focado);
        // A refused rule also holds back the connection settings: the form is saved as a whole or
        // not at all.
        QVERIFY(!IniFile(caminhoConfig()).SectionExists(QStringLiteral("Banco")));
        return;
    }
    QCOMPARE(dialogo->result(), int(QDialog::Accepted));
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("PausaAposFalhas")), QString::number(pausaAposFalhas));
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("PausaMinutos")), QString::number(pausaMinutos));
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("MaxTentativas")), QString::number(maxTentativas));
    QCOMPARE(ler(QStringLiteral("Config"), QStringLiteral("StatusFalha")), QString::number(statusFalha));
    // The expected value is trimmed here because the row holds the text as typed. For an empty
    // column the key must exist with an empty value.
    QCOMPARE(ler(SecaoMapeamento, QStringLiteral("CampoErro")), campoErro.trimmed());

    auto reaberto = abrirDialogo();
    QCOMPARE(controle<QSpinBox>(reaberto.get(), "edtPausaAposFalhas")->value(), pausaAposFalhas);
    QCOMPARE(controle<QSpinBox>(reaberto.get(), "edtPausaMinutos")->value(), pausaMinutos);
    QCOMPARE(controle<QSpinBox>(reaberto.get(), "edtMaxTentativas")->value(), maxTentativas);
    QCOMPARE(controle<QSpinBox>(reaberto.get(), "edtStatusFalha")->value(), statusFalha);
    QCOMPARE(controle<QLineEdit>(reaberto.get(), "edtCampoErro")->text(), campoErro.trimmed());
}

// Both ways out must have the same effect, so the rows differ in nothing but how the dialog is
// left.
void TestConfigDialog::cancelarGravaSoMapeamento_data()
{
    QTest::addColumn<bool>("pelaBarraDeTitulo");
    QTest::newRow("Cancelar") << false;
    QTest::newRow("close button") << true;
}

// Leaving without saving drops the edits, but the mapping completed on opening stays in the file.
void TestConfigDialog::cancelarGravaSoMapeamento()
{
    QFETCH(bool, pelaBarraDeTitulo);
    // Prepares a short file with just three keys, so that any key added by the dialog stands out
    // in the comparisons.
    gravar(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("PG"));
    gravar(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("erp"));
    gravar(QStringLiteral("Config"), QStringLiteral("CleanMode"), QStringLiteral("1"));

    auto dialogo = abrirDialogo();
    controle<QLineEdit>(dialogo.get(), "edtHost")->setText(QStringLiteral("outro"));
    controle<QLineEdit>(dialogo.get(), "edtMapTabela")->setText(QStringLiteral("OUTRA"));
    // close() asks the window to close as its title bar button would; the dialog must treat it as
    // a rejection.
    if (pelaBarraDeTitulo)
        dialogo->close();
    else
        clicar(dialogo.get(), "btnCancelar");
    QCOMPARE(dialogo->result(), int(QDialog::Rejected));
    QVERIFY(dialogo->isHidden());

    const IniFile ini(caminhoConfig());
    // The complete key list is compared. The edited host would show up here as a Server key.
    QCOMPARE(ini.ReadSection(QStringLiteral("Banco")), QStringList({ "DriverID", "Database" }));
    QCOMPARE(ini.ReadString("Banco", "DriverID", ""), QStringLiteral("PG"));
    QCOMPARE(ini.ReadSection(QStringLiteral("Config")), QStringList({ "CleanMode" }));
    // The nine keys come from opening the dialog, not from leaving it.
    QCOMPARE(ini.ReadSection(SecaoMapeamento).size(), 9);
    // "INTEGRACAO" is the default written on opening; "OUTRA", typed later, must not have replaced
    // it.
    QCOMPARE(ini.ReadString(SecaoMapeamento, "Tabela", ""), QStringLiteral("INTEGRACAO"));
    // The dialog asks nothing about the unsaved edits.
    QVERIFY(m_boxes.shown().isEmpty());
}

// Folder drivers keep just the folder of the chosen file, while SQLite and Firebird keep the full
// path. Title and suggested name are set for the folder drivers alone.
void TestConfigDialog::buscaBase_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("confirma");
    QTest::addColumn<QString>("escolhido");
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("filtro");
    QTest::addColumn<QString>("nomeArquivo");
    QTest::addColumn<QString>("titulo");

    // A filter is a chain of description and pattern separated by bars, and alternative patterns
    // within one entry are separated by semicolons.
    const QString todos = QStringLiteral("Todos (*.*)|*.*");
    const QString nomePasta = QStringLiteral("Selecione_Qualquer_Arquivo_Na_Pasta");
    const QString tituloPasta = QStringLiteral("Selecione a PASTA onde ficarão os arquivos");
    const QString sqlite = QStringLiteral("Banco SQLite (*.db;*.sqlite)|*.db;*.sqlite|Todos (*.*)|*.*");
    const QString firebird = QStringLiteral("Banco Firebird (*.fdb;*.gdb)|*.fdb;*.gdb|Todos (*.*)|*.*");

    // The file name suggested to the user need not exist. The path is cut behind its last
    // separator, leaving "/dados/erp/".
    QTest::newRow("DBF takes the folder") << "DBF" << true << "/dados/erp/Selecione_Qualquer_Arquivo_Na_Pasta"
                                          << "/dados/erp/" << todos << nomePasta << tituloPasta;
    // Choosing a real file works the same way: "001.ini" is dropped and "/dados/drop/" remains.
    QTest::newRow("INI folder of a real file") << "INI" << true << "/dados/drop/001.ini"
                                               << "/dados/drop/" << todos << nomePasta << tituloPasta;
    QTest::newRow("SQLite file") << "SQLite" << true << "/dados/banco.db"
                                 << "/dados/banco.db" << sqlite << QString() << QString();
    QTest::newRow("FB file") << "FB" << true << "/dados/ERP.FDB"
                             << "/dados/ERP.FDB" << firebird << QString() << QString();
    // The expected field is the text put there beforehand, so a cancelled picker must not clear
    // it.
    QTest::newRow("cancel changes nothing")
        << "Paradox" << false << QString() << "anterior" << todos << nomePasta << tituloPasta;
}

// Plays one use of the browse button against the scripted picker and checks both the field and the
// request that was made.
void TestConfigDialog::buscaBase()
{
    QFETCH(QString, driver);
    QFETCH(bool, confirma);
    QFETCH(QString, escolhido);
    QFETCH(QString, campo);
    QFETCH(QString, filtro);
    QFETCH(QString, nomeArquivo);
    QFETCH(QString, titulo);

    auto dialogo = abrirDialogo();
    selecionarDriver(dialogo.get(), driver);
    controle<QLineEdit>(dialogo.get(), "edtBanco")->setText(QStringLiteral("anterior"));
    // The answer has to be prepared before the click, because the picker is asked during it.
    if (confirma)
        m_picker.setNextPath(escolhido);
    else
        m_picker.setNextCancel();

    clicar(dialogo.get(), "btnBuscaBase");
    QCOMPARE(controle<QLineEdit>(dialogo.get(), "edtBanco")->text(), campo);
    // One request for one click, and the comparisons below can then rely on first().
    QCOMPARE(m_picker.requests().size(), 1);
    QCOMPARE(m_picker.requests().first().filter, filtro);
    QCOMPARE(m_picker.requests().first().fileName, nomeArquivo);
    QCOMPARE(m_picker.requests().first().title, titulo);
}

// The rows follow one pattern: an existing folder opens as it is, otherwise its parent does, and
// if that is missing as well the request carries no folder.
void TestConfigDialog::seletorAbreNaPastaConfigurada_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("banco"); // the database field; "@" stands for the scratch folder
    QTest::addColumn<QString>("pasta"); // where the picker opens; "@" as above, empty: the picker's choice

    QTest::newRow("SQLite file") << "SQLite"
                                 << "@/dados/erp.db"
                                 << "@/dados";
    // "nova.db" does not exist, but its folder does, so a file still to be created opens in the
    // right place.
    QTest::newRow("SQLite file not made yet") << "SQLite"
                                              << "@/dados/nova.db"
                                              << "@/dados";
    QTest::newRow("Firebird file") << "FB"
                                   << "@/dados/ERP.FDB"
                                   << "@/dados";
    QTest::newRow("drop folder") << "INI"
                                 << "@/dados"
                                 << "@/dados";
    // The final separator must not change the answer or appear in it.
    QTest::newRow("drop folder with separator") << "INI"
                                                << "@/dados/"
                                                << "@/dados";
    // The folder itself is missing, so the picker opens one level up, where it can be created.
    QTest::newRow("dBase folder not made yet") << "DBF"
                                               << "@/dados/dbf"
                                               << "@/dados";
    // As the connection takes it: from the working folder, which is the program's.
    QTest::newRow("relative to the program folder") << "SQLite"
                                                    << "dados/erp.db"
                                                    << "@/dados";
    // Neither the file nor "servidor" exists here, as with a path that is valid on another
    // machine. An empty folder is passed on instead of a dead path.
    QTest::newRow("folder missing on this machine") << "FB"
                                                    << "@/servidor/ERP.FDB"
                                                    << "";
    QTest::newRow("nothing configured") << "SQLite"
                                        << ""
                                        << "";
}

// Sets up a known folder, makes it the working folder, and reads from the recorded request where
// the picker would have opened.
void TestConfigDialog::seletorAbreNaPastaConfigurada()
{
    QFETCH(QString, driver);
    QFETCH(QString, banco);
    // This local name hides the pasta() helper, so the paths below are put together from the
    // scratch folder by hand.
    QFETCH(QString, pasta);

    // Takes the path with links resolved. The working folder may be reported in that form, and the
    // relative row would then differ from the expected text although the folder is the same.
    const QString rascunho = QDir(m_rascunho->path()).canonicalPath();
    QVERIFY(QDir().mkpath(rascunho + QStringLiteral("/dados")));
    // Just "erp.db" is made. The rows with "nova.db" and "ERP.FDB" depend on those files being
    // absent.
    QFile arquivo(rascunho + QStringLiteral("/dados/erp.db"));
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    const QString anterior = QDir::currentPath();
    // The working folder belongs to the whole process. It is needed for the relative row, and
    // "dados/erp.db" then stands for the file made above.
    QDir::setCurrent(rascunho);

    auto dialogo = abrirDialogo();
    selecionarDriver(dialogo.get(), driver);
    controle<QLineEdit>(dialogo.get(), "edtBanco")->setText(banco.replace(u'@', rascunho));
    // Cancelling is enough, since the test looks at the request and not at a chosen file.
    m_picker.setNextCancel();
    clicar(dialogo.get(), "btnBuscaBase");
    // Restored before the comparisons: a failed QCOMPARE leaves the function at once, and later
    // tests would run in the wrong folder.
    QDir::setCurrent(anterior);

    QCOMPARE(m_picker.requests().size(), 1);
    QCOMPARE(m_picker.requests().first().folder, pasta.replace(u'@', rascunho));
}

// The dialog is centred on the console when that is on screen, and on the primary screen
// otherwise.
void TestConfigDialog::centradoNoConsole_data()
{
    QTest::addColumn<bool>("console"); // opened from the console on screen; false: at start-up or from the tray

    QTest::newRow("over the console") << true;
    QTest::newRow("console hidden") << false;
}

// Compares the centre of the shown dialog with the centre it should have taken.
void TestConfigDialog::centradoNoConsole()
{
    QFETCH(bool, console);

    QWidget janela; // the console window, somewhere off the screen's centre
    // Off-centre on purpose: were the window in the middle of the screen, both rows would expect
    // the same point and prove nothing.
    janela.setGeometry(40, 30, 1024, 620);
    if (console) {
        janela.show();
        // The window must be on screen first, since its final position and frame are not settled
        // before that.
        QVERIFY(QTest::qWaitForWindowExposed(&janela));
    }
    // Built here and not through abrirDialogo, because the parent window is what the rows vary.
    // Without a console the parent is null.
    TFrmConfigBanco dialogo(m_boxes, m_picker, console ? &janela : nullptr);
    dialogo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogo));

    // Frame included: the title bar makes no difference of its own.
    const QPoint alvo
        = console ? janela.frameGeometry().center() : QGuiApplication::primaryScreen()->geometry().center();
    const QPoint centro = dialogo.frameGeometry().center();
    // Halving odd sizes can cost a pixel, so a total distance of 1 passes: an offset of (1,0) is
    // accepted, while (1,1) adds up to 2 and fails.
    QVERIFY2((centro - alvo).manhattanLength() <= 1,
        qPrintable(
            QStringLiteral("%1,%2 instead of %3,%4").arg(centro.x()).arg(centro.y()).arg(alvo.x()).arg(alvo.y())));
}

// Two habits of the keyboard are fixed here: Tab moves on from the model text, and Enter does not
// set off a button.
void TestConfigDialog::teclado_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("campo"); // where the key is pressed
    // Kept as an int so that the column needs no type of its own; the test turns it back into a
    // Qt::Key.
    QTest::addColumn<int>("tecla");
    QTest::addColumn<QString>("foco"); // where the focus ends

    // Tab leaves the model text like any other field; it is no text of the model.
    QTest::newRow("Tab out of the model text") << "INI"
                                               << "Memo1" << int(Qt::Key_Tab) << "btnTestar";
    // Enter in a field presses no button: creating a base or a sample file takes a click.
    QTest::newRow("Enter in the SQLite path") << "SQLite"
                                              << "edtBanco" << int(Qt::Key_Return) << "edtBanco";
    // Key_Enter is the key of the number pad and Key_Return the main one, so the two Enter rows
    // cover both.
    QTest::newRow("Enter in the drop folder") << "INI"
                                              << "edtBanco" << int(Qt::Key_Enter) << "edtBanco";
}

// Presses one key in the named field, then checks where the focus is and that the press had no
// other effect.
void TestConfigDialog::teclado()
{
    QFETCH(QString, driver);
    QFETCH(QString, campo);
    QFETCH(int, tecla);
    QFETCH(QString, foco);

    auto dialogo = abrirDialogo();
    // Keyboard focus belongs to the active window, so the dialog is made active before any field
    // is given the focus.
    QApplication::setActiveWindow(dialogo.get());
    selecionarDriver(dialogo.get(), driver);
    auto *banco = controle<QLineEdit>(dialogo.get(), "edtBanco");
    // Neither path exists in the scratch folder, so a creation set off by the key would leave
    // something to find.
    const QString caminho = pasta(driver == QLatin1String("INI") ? QStringLiteral("drop") : QStringLiteral("nova.db"));
    banco->setText(caminho);
    // Taken after the driver is chosen and before the key is pressed, so any difference later is
    // due to the key, such as a tab character typed into the text.
    const QString modelo = controle<QPlainTextEdit>(dialogo.get(), "Memo1")->toPlainText();

    auto *origem = controle<QWidget>(dialogo.get(), qPrintable(campo));
    origem->setFocus();
    // Makes sure the key goes out from the intended field; otherwise an unchanged focus at the end
    // would prove nothing.
    QCOMPARE(dialogo->focusWidget(), origem);
    QTest::keyClick(origem, Qt::Key(tecla));

    QCOMPARE(dialogo->focusWidget()->objectName(), foco);
    QCOMPARE(controle<QPlainTextEdit>(dialogo.get(), "Memo1")->toPlainText(), modelo);
    // No box, no file and a dialog still open: together they rule out that the key created a base,
    // saved the form or closed it.
    QVERIFY(m_boxes.shown().isEmpty());
    QVERIFY(!QFileInfo::exists(caminho));
    QVERIFY(dialogo->isVisible());
}
