/*
 * Checks that the settings structures kept in Config.ini read back the right values, defaults and
 * derived answers. init() points the common-folder variable at a fresh temporary folder, arquivo()
 * resolves the ini path from it, and the tests seed that file as raw bytes or through IniFile,
 * read it with a structure's Ler() and compare. A slot ending in _data fills the table whose rows
 * drive the slot of the same name. Qt Test runs init() and cleanup() around each row, so no row
 * sees the file another one left.
 */
#include "config/TestConfiguracaoIni.h"

#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/DriverBanco.h"

#include <QFile>
#include <QSet>
#include <QTest>

// Runs before each test row. Replacing m_dir also deletes the folder of the previous row, because
// QTemporaryDir removes its tree when destroyed.
void TestConfiguracaoIni::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Saved before the next line overwrites it. The variable must be set before arquivo() is first
    // called in a test, or the path would come from the machine's own settings.
    m_savedCommon = qgetenv("DRAVOLEN_COMMON_APPDATA");
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(m_dir->filePath(QStringLiteral("common"))));
}

// The environment belongs to the whole process, so the value read by init() is put back after each
// row.
void TestConfiguracaoIni::cleanup()
{
    qputenv("DRAVOLEN_COMMON_APPDATA", m_savedCommon);
}

// Resolves the path on each call, so it follows the variable set by init(). The call also makes
// the parent folder, which the tests that open the file with QFile depend on: QFile creates a file
// but not its directories.
QString TestConfiguracaoIni::arquivo() const
{
    return ObterCaminhoConfig();
}

// What the dialog writes must lead every reader back to the same row, and no two rows may answer
// the same identifier.
void TestConfiguracaoIni::driversListadosVoltamAoIdentificador()
{
    // Identifiers must be unique and already in upper case; a second row with the same one would
    // make the lookup below ambiguous.
    QSet<QString> vistos;
    for (const DriverBanco &driver : DriversBanco()) {
        QVERIFY2(!vistos.contains(driver.identificador), qPrintable(QString(driver.identificador)));
        vistos.insert(driver.identificador);
        QCOMPARE(QString(driver.identificador), QString(driver.identificador).toUpper());
    }
    // The list is in display order and its first name must be the default driver's.
    const QStringList nomes = NomesListaDrivers();
    QVERIFY(!nomes.isEmpty());
    QCOMPARE(nomes.first(), QString(DriverPadrao().nomeLista));
    for (const QString &nome : nomes) {
        // The name as listed, in lower case and in upper case must all find a driver, and line by
        // line the same one: the row whose nomeLista is the name the loop started from.
        for (const QString &forma : { nome, nome.toLower(), nome.toUpper() }) {
            const DriverBanco *driver = DriverPorIdentificador(forma);
            QVERIFY2(driver, qPrintable(forma));
            QCOMPARE(QString(driver->nomeLista), nome);
        }
    }
    // An empty or unknown identifier gives a null pointer, not the default driver, so callers have
    // to test the result.
    QVERIFY(!DriverPorIdentificador(QString()));
    QVERIFY(!DriverPorIdentificador(QStringLiteral("XYZ")));
}

// Writes a full database section, looks at the raw file, then reads it back. The accented letters
// in Database and Password show that neither the file encoding nor the password's stored form
// loses characters.
void TestConfiguracaoIni::bancoIdaEVolta()
{
    ConfigBanco escrito;
    escrito.DriverID = QStringLiteral("MySQL");
    escrito.Server = QStringLiteral("db.local");
    escrito.Port = QString();
    escrito.Database = QStringLiteral("Pedidos Ação");
    escrito.User_Name = QStringLiteral("root");
    escrito.Password = QStringLiteral("segredo-Ç");
    {
        // The writer is confined to its own block, and everything after it works from the file on
        // disk instead of this object's memory.
        IniFile ini(arquivo());
        escrito.Gravar(ini);
    }

    // The password must not appear in readable form. Only its ASCII part is searched for, so the
    // check does not depend on how the Ç would be encoded.
    QFile bruto(arquivo());
    QVERIFY(bruto.open(QIODevice::ReadOnly));
    QVERIFY(!QString::fromLocal8Bit(bruto.readAll()).contains(QStringLiteral("segredo")));

    const IniFile ini(arquivo());
    // Gravar() writes exactly these six keys in this order. Port is listed although its value is
    // empty, and the hand-set keys used in the next test are not added.
    QCOMPARE(ini.ReadSection(QStringLiteral("Banco")),
        QStringList({ QStringLiteral("DriverID"), QStringLiteral("Server"), QStringLiteral("Port"),
            QStringLiteral("Database"), QStringLiteral("User_Name"), QStringLiteral("Password") }));
    const ConfigBanco lido = ConfigBanco::Ler(ini);
    QCOMPARE(lido.DriverID, QStringLiteral("MySQL"));
    // DriverID keeps the spelling that was written, while identificador() folds it to upper case:
    // MySQL is read, MYSQL is compared.
    QCOMPARE(lido.identificador(), QStringLiteral("MYSQL"));
    QCOMPARE(lido.Server, std::optional<QString>(QStringLiteral("db.local")));
    QCOMPARE(lido.Port, std::optional<QString>(QString())); // present and empty: no default
    QCOMPARE(lido.Database, escrito.Database);
    QCOMPARE(lido.User_Name, escrito.User_Name);
    QCOMPARE(lido.Password, escrito.Password);
}

// Separates three cases that are easy to merge: a key present but empty, a key absent from an
// existing section, and no file at all.
void TestConfiguracaoIni::bancoChavesAusentesEVazias()
{
    {
        IniFile ini(arquivo());
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QString());
        // A time limit of 0 is not accepted as a value; the check below expects PadraoSegundos in
        // its place.
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("TempoLimiteSegundos"), QStringLiteral("0"));
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("SenhaPadraoFB"), QStringLiteral("chave"));
    }
    const ConfigBanco lido = ConfigBanco::Ler(IniFile(arquivo()));
    QCOMPARE(lido.DriverID, QString()); // present and empty stays empty: the connection then fails
    // Absent keys leave these optionals without a value, unlike the empty Port of
    // bancoIdaEVolta(), which has one.
    QVERIFY(!lido.Server && !lido.Port && !lido.Database);
    QCOMPARE(lido.User_Name, QString());
    QCOMPARE(lido.Password, QString());
    QCOMPARE(lido.TempoLimiteSegundos, TempoLimiteBanco::PadraoSegundos);
    QCOMPARE(lido.SenhaPadraoFB, std::optional<QString>(QStringLiteral("chave")));

    // With the file gone there is no DriverID key, so the default driver applies. That differs
    // from the empty DriverID above, which stays empty.
    QFile::remove(arquivo());
    const ConfigBanco vazio = ConfigBanco::Ler(IniFile(arquivo()));
    QCOMPARE(vazio.identificador(), QString(DriverPadrao().identificador));
    QVERIFY(!vazio.SenhaPadraoFB);
}

// Columns: the lines below the [Config] header, then the expected CleanMode, CleanDays as text,
// the day count in use and Add55.
void TestConfiguracaoIni::geralLeitura_data()
{
    QTest::addColumn<QString>("conteudo");
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("diasTexto");
    QTest::addColumn<int>("dias");
    QTest::addColumn<bool>("add55");

    // geralLeitura() writes the [Config] header itself, so this row has the section with no keys
    // in it: mode 0, 30 days and Add55 on are the defaults.
    QTest::newRow("missing section") << QString() << 0 << QStringLiteral("30") << 30 << true;
    QTest::newRow("values") << QStringLiteral("CleanMode=2\r\nCleanDays=7\r\nAdd55=0\r\n") << 2 << QStringLiteral("7")
                            << 7 << false;
    // The dialog shows CleanDays as stored; the cycle counts anything that is not a number as 30.
    QTest::newRow("empty days") << QStringLiteral("CleanDays=\r\n") << 0 << QString() << 30 << true;
    // Add55=x is not a number either, so it falls back to its default of true instead of turning
    // the option off.
    QTest::newRow("text days") << QStringLiteral("CleanDays=abc\r\nAdd55=x\r\n") << 0 << QStringLiteral("abc") << 30
                               << true;
}

// Seeds the file with raw bytes, so the reader is tested apart from IniFile's own writing.
void TestConfiguracaoIni::geralLeitura()
{
    QFETCH(QString, conteudo);
    QFETCH(int, modo);
    QFETCH(QString, diasTexto);
    QFETCH(int, dias);
    QFETCH(bool, add55);

    QFile f(arquivo());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[Config]\r\n") + conteudo.toLatin1());
    // Closed before reading, so that buffered bytes are on disk when IniFile opens the path.
    f.close();

    const ConfigGeral lido = ConfigGeral::Ler(IniFile(arquivo()));
    QCOMPARE(lido.CleanMode, modo);
    QCOMPARE(lido.CleanDays, diasTexto);
    QCOMPARE(lido.diasLimpeza(), dias);
    QCOMPARE(lido.Add55, add55);
}

// The order of the numbers is fixed by the list built in geralProtecao(); a new limit has to be
// added at the same position in both.
void TestConfiguracaoIni::geralProtecao_data()
{
    QTest::addColumn<QString>("conteudo");
    // LimitePorHora, LimitePorDia, PausaAposFalhas, PausaMinutos, MaxTentativas, StatusFalha
    QTest::addColumn<QList<int>>("numeros");
    QTest::addColumn<QString>("silencio");

    // Without keys both hourly and daily limits are 0, the pause is 15 minutes after 5 failures,
    // attempts are 0 and the failure status is -1.
    QTest::newRow("defaults") << QString() << QList<int> { 0, 0, 5, 15, 0, -1 } << QString();
    QTest::newRow("values") << QStringLiteral("LimitePorHora=30\r\nLimitePorDia=400\r\nHorarioSilencio=22:00-07:00\r\n"
                                              "PausaAposFalhas=3\r\nPausaMinutos=60\r\nMaxTentativas=4\r\n"
                                              "StatusFalha=9\r\n")
                            << QList<int> { 30, 400, 3, 60, 4, 9 } << QStringLiteral("22:00-07:00");
    // Stored as typed: the pass and the dialog judge the window.
    QTest::newRow("window as typed") << QStringLiteral("HorarioSilencio=25:00\r\nLimitePorHora=abc\r\n")
                                     << QList<int> { 0, 0, 5, 15, 0, -1 } << QStringLiteral("25:00");
}

void TestConfiguracaoIni::geralProtecao()
{
    QFETCH(QString, conteudo);
    QFETCH(QList<int>, numeros);
    QFETCH(QString, silencio);

    QFile f(arquivo());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[Config]\r\n") + conteudo.toLatin1());
    f.close();

    const ConfigGeral lido = ConfigGeral::Ler(IniFile(arquivo()));
    // The inner parentheses are required: the preprocessor would otherwise split the braced list
    // at its commas and hand QCOMPARE too many arguments.
    QCOMPARE((QList<int> { lido.LimitePorHora, lido.LimitePorDia, lido.PausaAposFalhas, lido.PausaMinutos,
                 lido.MaxTentativas, lido.StatusFalha }),
        numeros);
    QCOMPARE(lido.HorarioSilencio, silencio);
}

// An empty optional means that nothing is written, which is a different case from an empty engine
// name. Anything but the two known names must answer false to both questions.
void TestConfiguracaoIni::motor_data()
{
    QTest::addColumn<std::optional<QString>>("valor");
    QTest::addColumn<bool>("simulador");
    QTest::addColumn<bool>("navegador");

    QTest::newRow("missing") << std::optional<QString>() << false << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << false << false;
    QTest::newRow("upper") << std::optional<QString>(QStringLiteral("SIMULADOR")) << true << false;
    QTest::newRow("any case, blanks") << std::optional<QString>(QStringLiteral(" Simulador ")) << true << false;
    QTest::newRow("browser") << std::optional<QString>(QStringLiteral("NAVEGADOR")) << false << true;
    QTest::newRow("browser, any case, blanks")
        << std::optional<QString>(QStringLiteral(" navegador ")) << false << true;
    QTest::newRow("other") << std::optional<QString>(QStringLiteral("WPP")) << false << false;
}

void TestConfiguracaoIni::motor()
{
    QFETCH(std::optional<QString>, valor);
    QFETCH(bool, simulador);
    QFETCH(bool, navegador);

    // For the "missing" row no file is created, so Ler() works from a path that does not exist.
    if (valor) {
        IniFile ini(arquivo());
        ConfigWhatsApp { *valor }.Gravar(ini);
    }
    const ConfigWhatsApp lido = ConfigWhatsApp::Ler(IniFile(arquivo()));
    QCOMPARE(lido.simulador(), simulador);
    QCOMPARE(lido.navegador(), navegador);
}

void TestConfiguracaoIni::navegador_data()
{
    QTest::addColumn<QString>("conteudo");
    QTest::addColumn<QString>("executavel");
    QTest::addColumn<bool>("visivel");

    QTest::newRow("missing") << QString() << QString() << false;
    QTest::newRow("set") << QStringLiteral(
        "Navegador=C:\\Program Files\\Chromium\\chrome.exe\r\nNavegadorVisivel=1\r\n")
                         << QStringLiteral("C:\\Program Files\\Chromium\\chrome.exe") << true;
    QTest::newRow("hidden") << QStringLiteral("Navegador=chromium\r\nNavegadorVisivel=0\r\n")
                            << QStringLiteral("chromium") << false;
    QTest::newRow("empty values") << QStringLiteral("Navegador=\r\nNavegadorVisivel=\r\n") << QString() << false;
    QTest::newRow("not a number") << QStringLiteral("NavegadorVisivel=sim\r\n") << QString() << false;
}

// The engine line is fixed and each row adds its own lines to the same section, so a missing or
// malformed browser key must not disturb navegador().
void TestConfiguracaoIni::navegador()
{
    QFETCH(QString, conteudo);
    QFETCH(QString, executavel);
    QFETCH(bool, visivel);

    QFile f(arquivo());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[WhatsApp]\r\nMotor=NAVEGADOR\r\n") + conteudo.toUtf8());
    f.close();

    ConfigWhatsApp lido = ConfigWhatsApp::Ler(IniFile(arquivo()));
    QVERIFY(lido.navegador());
    QCOMPARE(lido.Navegador, executavel);
    QCOMPARE(lido.NavegadorVisivel, visivel);

    // Set by hand only: saving the section leaves both as they are.
    lido.Navegador = QStringLiteral("/outro");
    // Both values now differ from what was read, so if Gravar() wrote either of them the second
    // read would show it.
    lido.NavegadorVisivel = !visivel;
    {
        IniFile ini(arquivo());
        lido.Gravar(ini);
    }
    const ConfigWhatsApp relido = ConfigWhatsApp::Ler(IniFile(arquivo()));
    QCOMPARE(relido.Navegador, executavel);
    QCOMPARE(relido.NavegadorVisivel, visivel);
}

// 0 is a real setting here and must not be replaced by the default, unlike the time limit of the
// database section. Only a missing key or text that is not a number gives LimiteMemoriaMBPadrao.
void TestConfiguracaoIni::limiteMemoria_data()
{
    QTest::addColumn<std::optional<QString>>("valor");
    QTest::addColumn<int>("limite");

    QTest::newRow("missing") << std::optional<QString>() << ConfigWhatsApp::LimiteMemoriaMBPadrao;
    QTest::newRow("set") << std::optional<QString>(QStringLiteral("2048")) << 2048;
    QTest::newRow("off") << std::optional<QString>(QStringLiteral("0")) << 0;
    QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("muito"))
                                  << ConfigWhatsApp::LimiteMemoriaMBPadrao;
}

// Saves the section first, then adds the hand-set key, so the second save runs over a section that
// already holds it.
void TestConfiguracaoIni::limiteMemoria()
{
    QFETCH(std::optional<QString>, valor);
    QFETCH(int, limite);

    IniFile ini(arquivo());
    ConfigWhatsApp { QStringLiteral("WEB") }.Gravar(ini);
    if (valor)
        ini.WriteString(ConfigWhatsApp::Secao, QStringLiteral("LimiteMemoriaMB"), *valor);
    QCOMPARE(ConfigWhatsApp::Ler(IniFile(arquivo())).LimiteMemoriaMB, limite);
    // Set by hand only: saving the section leaves it as it is.
    ConfigWhatsApp { QStringLiteral("WEB"), 99 }.Gravar(ini);
    // 99 is not an expected limit in any row. In the "missing" row this also shows that saving
    // does not add the key.
    QCOMPARE(ConfigWhatsApp::Ler(IniFile(arquivo())).LimiteMemoriaMB, limite);
}

// Off unless the key holds a number other than 0 in these rows; a word such as "sim" counts as no
// answer and gives the default, false.
void TestConfiguracaoIni::marcarComoLida_data()
{
    QTest::addColumn<std::optional<QString>>("valor");
    QTest::addColumn<bool>("marcar");

    QTest::newRow("missing") << std::optional<QString>() << false;
    QTest::newRow("on") << std::optional<QString>(QStringLiteral("1")) << true;
    QTest::newRow("off") << std::optional<QString>(QStringLiteral("0")) << false;
    QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("sim")) << false;
}

void TestConfiguracaoIni::marcarComoLida()
{
    QFETCH(std::optional<QString>, valor);
    QFETCH(bool, marcar);

    IniFile ini(arquivo());
    ConfigWhatsApp { QStringLiteral("WEB") }.Gravar(ini);
    if (valor)
        ini.WriteString(ConfigWhatsApp::Secao, QStringLiteral("MarcarComoLida"), *valor);
    ConfigWhatsApp lido = ConfigWhatsApp::Ler(IniFile(arquivo()));
    QCOMPARE(lido.MarcarComoLida, marcar);
    // Set by hand only: saving the section leaves it as it is.
    lido.MarcarComoLida = !marcar;
    // The object holds the opposite of the stored answer, so writing it would flip the result of
    // the read below.
    lido.Gravar(ini);
    QCOMPARE(ConfigWhatsApp::Ler(IniFile(arquivo())).MarcarComoLida, marcar);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestConfiguracaoIni)
