// Over 500 lines on purpose: the history's listing, resend and tab are tested together on tables
// seeded for every driver, which a second program would seed again.

#include "common/ScriptedMessageBoxes.h"
#include "common/TestServers.h"
#include "database/FonteConfigurada.h"
#include "database/PoolConexoes.h"
#include "history/BaseHistorico.h"
#include "history/ConsultaHistorico.h"
#include "history/ReenvioHistorico.h"
#include "history_ui/TabHistorico.h"
#include "platform/DravolenError.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>
#include <ctime>

namespace {

using Kind = ScriptedMessageBoxes::Kind;

// The tab as the console holds it, with its log and boxes answered by the test.
struct Tela
{
    // caixas and log are declared before tab because tab takes a reference to the first and writes
    // to the second. They are thus built earlier and destroyed later than the tab that uses them.
    ScriptedMessageBoxes caixas;
    QStringList log;
    // Each line is stored with "E " for an error or "I " for information, so one string comparison
    // checks both the level and the text.
    TabHistorico tab { [this](const QString &msg, bool erro) { log.append((erro ? u"E " : u"I ") + msg); }, caixas };

    ModeloHistorico &modelo() { return tab.historico().listagem(); }
    QTableView *grade() { return tab.findChild<QTableView *>(QStringLiteral("DBGridHistorico")); }

    void filtrar(const QDate &inicio, const QDate &fim, int posicao = 0)
    {
        // Filtering goes through the real widgets, found by object name, and a real click, so the
        // wiring between them is tested as well. Renaming a widget breaks these lookups.
        tab.findChild<QDateEdit *>(QStringLiteral("dtpInicio"))->setDate(inicio);
        tab.findChild<QDateEdit *>(QStringLiteral("dtpFim"))->setDate(fim);
        auto *status = tab.findChild<QComboBox *>(QStringLiteral("cbStatusFiltro"));
        // An out-of-range position can only come from code; the combo itself refuses it.
        if (posicao >= 0 && posicao < status->count()) {
            status->setCurrentIndex(posicao);
            tab.findChild<QPushButton *>(QStringLiteral("btnFiltrar"))->click();
        } else {
            // Positions such as -1 and 5 skip the combo and reach the listing code directly with
            // the same dates.
            tab.historico().Filtrar(inicio, fim, posicao);
        }
    }

    // IDs of the whole listing, in its order.
    QList<int> ids()
    {
        // Reads the pages not yet loaded, so the result covers the whole listing and not only what
        // the grid shows. A failure is only warned about; the comparison that follows then fails
        // on the missing IDs. toInt suits the small IDs used here, while the test of 64-bit IDs
        // reads the model itself.
        QString erro;
        if (!modelo().lerRestante(erro))
            qWarning("listing failed: %s", qPrintable(erro));
        QList<int> lista;
        const int coluna = modelo().coluna(QStringLiteral("ID"));
        for (int linha = 0; linha < modelo().linhas(); ++linha)
            lista.append(modelo().valor(linha, coluna).toInt());
        return lista;
    }

    QStringList textos(Kind tipo) const
    {
        // Picks the boxes of one kind in the order shown, so a test can require exactly one error,
        // or none, whatever questions came before.
        QStringList lista;
        for (const auto &caixa : caixas.shown()) {
            if (caixa.kind == tipo)
                lista.append(caixa.text);
        }
        return lista;
    }
};

QString LinhaListagem(int linhas)
{
    // The leading "I " is the level that Tela puts before each logged line, so this matches a
    // whole log entry.
    return QStringLiteral("I Busca de histórico concluída: %1 registros.").arg(linhas);
}

QString PerguntaTodas(int linhas)
{
    // The number is the size of the full listing, even when the grid has loaded only its first
    // page at the time of the question.
    return QStringLiteral("Atenção! Deseja REENVIAR TODAS as %1 mensagens listadas nesta tela?\r\n"
                          "Isso fará o sistema disparar a lista inteira novamente.")
        .arg(linhas);
}

const QString kSucesso = QStringLiteral("Mensagem(ns) enviada(s) para a fila de disparo com sucesso!");
const QString kLogReenvio = QStringLiteral("I >>> REENVIO: Mensagens recolocadas na fila (STATUS = 0).");

} // namespace

// Exercises the history tab against real tables. Most slots run once per driver, take a fresh
// table through m_base, fill it, drive a Tela and then read the table back independently of the
// tab. Tests share m_base and its Config.ini but not a Tela, so each one starts with nothing
// listed. A setting changed with definir stays in that file until something writes the key again.
class TestHistorico : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form();
    void statusCondition_data();
    void statusCondition();
    void resendGroups_data();
    void resendGroups();

    void filter_data();
    void filter();
    void largeListingIsPaged_data();
    void largeListingIsPaged();
    void listingFailures_data();
    void listingFailures();
    void iniMode_data();
    void iniMode();
    void dataSourceChangeBetweenListings_data();
    void dataSourceChangeBetweenListings();
    void connectionKeptBetweenListings_data();
    void connectionKeptBetweenListings();
    void droppedConnectionReplaced_data();
    void droppedConnectionReplaced();

    void resendWholeListing_data();
    void resendWholeListing();
    void resendCurrentRow_data();
    void resendCurrentRow();
    void resend64BitId_data();
    void resend64BitId();
    void resendWithoutListing_data();
    void resendWithoutListing();
    void resendFailureChangesNothing_data();
    void resendFailureChangesNothing();
    void resendActsOnListedIds_data();
    void resendActsOnListedIds();
    void resendAfterDataSourceChange();
    void resendGivenUpRows_data();
    void resendGivenUpRows();
    void gridColumnsFitTheirContent();

private:
    void prepararDriver(const QString &driver);
    void driversData();

    BaseHistorico m_base;
    // Emptied whenever another test takes a new table, so filter never trusts rows that are gone.
    QString m_filtroPreparado; // driver whose filter fixture is in the table
};

void TestHistorico::prepararDriver(const QString &driver)
{
    // Cleared before the table is replaced, so that even a failed switch leaves no claim that the
    // filter rows are still there. filter sets the name again only after inserting them.
    m_filtroPreparado.clear();
    QString erro;
    // A failure message is passed through TestServers::falha together with the driver, so the test
    // output names the server concerned.
    if (!m_base.usar(driver, erro))
        QFAIL(qPrintable(TestServers::falha(driver, erro)));
}

void TestHistorico::driversData()
{
    QTest::addColumn<QString>("driver");
    for (const QString &driver : BaseHistorico::drivers())
        QTest::newRow(qPrintable(driver)) << driver;
}

// ---------------------------------------------------------------------------------------------------------------

void TestHistorico::form()
{
    Tela tela;
    auto *status = tela.tab.findChild<QComboBox *>(QStringLiteral("cbStatusFiltro"));
    QVERIFY(status && !status->isEditable());
    // The positions matter beyond the labels: the filter condition is chosen by index, so an item
    // inserted in the middle would shift the meaning of those after it.
    QCOMPARE(status->count(), 5);
    QCOMPARE(status->itemText(3), QStringLiteral("2 - Falhas / Timeout"));
    QCOMPARE(status->itemText(PosicaoFiltroAbandonados), QStringLiteral("Falhas Definitivas"));
    QCOMPARE(status->currentIndex(), 0);
    auto *reenviar = tela.tab.findChild<QPushButton *>(QStringLiteral("btnReenviar"));
    QVERIFY(reenviar && reenviar->font().bold());
    QCOMPARE(reenviar->text(), QStringLiteral("Reenviar "));
    QCOMPARE(tela.tab.findChild<QPushButton *>(QStringLiteral("btnFiltrar"))->text(), QStringLiteral("Filtrar"));
    QVERIFY(tela.tab.findChild<QWidget *>(QStringLiteral("pnlFiltros")));
    // With one selected row at most, "only the selected message" in the resend question has a
    // single meaning.
    QCOMPARE(tela.grade()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(tela.grade()->model(), &tela.modelo());

    // Today before the start-up sets the dates, rather than a date nobody chose.
    QCOMPARE(tela.tab.findChild<QDateEdit *>(QStringLiteral("dtpInicio"))->date(), QDate::currentDate());
    QCOMPARE(tela.tab.findChild<QDateEdit *>(QStringLiteral("dtpFim"))->date(), QDate::currentDate());
    // A leap day, which is neither today nor a date that every year has, shows that both editors
    // take exactly the date given.
    const QDate dia(2024, 2, 29);
    tela.tab.DefinirDatas(dia);
    QCOMPARE(tela.tab.findChild<QDateEdit *>(QStringLiteral("dtpInicio"))->date(), dia);
    QCOMPARE(tela.tab.findChild<QDateEdit *>(QStringLiteral("dtpFim"))->date(), dia);
    QCOMPARE(tela.modelo().rowCount(), 0); // nothing lists by itself
}

void TestHistorico::statusCondition_data()
{
    QTest::addColumn<int>("posicao");
    QTest::addColumn<int>("statusFalha");
    QTest::addColumn<QString>("condicao");
    // Negative statuses are left out of the general listing, so rows given up with -1 appear only
    // under the fifth item. A null status counts as pending and is kept.
    const QString todos = QStringLiteral(" AND (ST >= 0 OR ST IS NULL) ");
    QTest::newRow("Todos") << 0 << -1 << todos;
    QTest::newRow("0 - Pendentes") << 1 << -1 << QStringLiteral(" AND (ST = 0 OR ST IS NULL) ");
    QTest::newRow("1 - Sucesso") << 2 << -1 << QStringLiteral(" AND ST = 1 ");
    QTest::newRow("2 - Falhas") << 3 << -1 << QStringLiteral(" AND ST = 2 ");
    QTest::newRow("Abandonados, default status") << 4 << -1 << QStringLiteral(" AND ST = -1 ");
    // With the given-up status set to 9 the fifth item looks for 9. The general condition ST >= 0
    // would list such rows too, unlike those with -1.
    QTest::newRow("Abandonados, status of the ERP's choice") << 4 << 9 << QStringLiteral(" AND ST = 9 ");
    // A position outside 0 to 4 falls back to the general condition instead of producing an empty
    // or broken one.
    QTest::newRow("past the end") << 5 << -1 << todos;
    QTest::newRow("none selected") << -1 << -1 << todos;
}

void TestHistorico::statusCondition()
{
    QFETCH(int, posicao);
    QFETCH(int, statusFalha);
    QFETCH(QString, condicao);
    QCOMPARE(CondicaoFiltroStatus(posicao, QStringLiteral("ST"), statusFalha), condicao);
    // The brackets around the date test are essential: AND binds tighter than OR, so without them
    // the status condition would apply only to undated rows. Undated rows are listed whatever the
    // range, since a pending message has no processing date yet.
    QCOMPARE(MontarSqlHistorico(QStringLiteral("T"), QStringLiteral("DP"), condicao),
        QStringLiteral("SELECT * FROM T\nWHERE (DP BETWEEN :DtIn AND :DtFim OR DP IS NULL)\n") + condicao
            + QStringLiteral("\nORDER BY DP DESC"));
}

void TestHistorico::resendGroups_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("limite"); // what the database accepts in one statement
    // The name is in lower case here: the group size has to respect the limit of 1500 in this
    // spelling too.
    QTest::newRow("FB") << QStringLiteral("fb") << 1500;
    QTest::newRow("ORA") << QStringLiteral("ORA") << 1000;
    QTest::newRow("MSSQL") << QStringLiteral("MSSQL") << 2100;
    QTest::newRow("SQLITE") << QStringLiteral("SQLITE") << 999;
    QTest::newRow("PG") << QStringLiteral("PG") << 65535;
    QTest::newRow("MYSQL") << QStringLiteral("MYSQL") << 65535;
    QTest::newRow("DBF") << QStringLiteral("DBF") << 1000;
}

void TestHistorico::resendGroups()
{
    QFETCH(QString, driver);
    QFETCH(int, limite);
    const int tamanho = TamanhoLoteReenvio(driver);
    // Only the upper bound is fixed. The exact size may change freely as long as one statement
    // stays within what the database accepts.
    QVERIFY(tamanho > 0 && tamanho <= limite);

    // Every ID in exactly one group, in order, none larger than the size.
    for (const int quantos : { 0, 1, tamanho, tamanho + 1, 2 * tamanho + 3 }) {
        // The sizes cover nothing, one row, an exactly full group, one row over, and enough rows
        // to need at least three groups. IDs counting from 0 make a lost, repeated or moved one
        // visible when the groups are joined again.
        QVariantList ids;
        for (int i = 0; i < quantos; ++i)
            ids.append(i);
        const QList<QVariantList> lotes = DividirEmLotes(ids, tamanho);
        QVariantList juntos;
        for (const QVariantList &lote : lotes) {
            // Empty groups are refused as well, because one would produce "IN ()", which is not
            // valid in most databases. For no IDs the list of groups must itself be empty.
            QVERIFY(!lote.isEmpty() && lote.size() <= tamanho);
            juntos.append(lote);
        }
        QCOMPARE(juntos, ids);
    }
    // One placeholder per ID and a fixed new status of 0. No other column is set, which is why the
    // processing dates survive a resend.
    QCOMPARE(MontarSqlReenvio(QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("I"), 3),
        QStringLiteral("UPDATE T SET S = 0 WHERE I IN (?, ?, ?)"));
}

// ---------------------------------------------------------------------------------------------------------------

void TestHistorico::filter_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("posicao");
    QTest::addColumn<int>("inicio"); // days from today
    QTest::addColumn<int>("fim");
    QTest::addColumn<QList<int>>("esperados");

    // The fixture: one row per status (null, -1, 0, 1, 2) and processing date (today, 10 days ago,
    // none); id = 1 + 3 * status position + date position.
    const auto ids = [](QList<int> status, QList<int> datas) {
        // Turns status and date positions into the IDs of the matching rows. Status position 4
        // with date positions 0 and 2 gives 1 + 12 + 0 = 13 and 1 + 12 + 2 = 15. The result is
        // sorted because the test sorts what it read before comparing.
        QList<int> lista;
        for (int s : status)
            for (int d : datas)
                lista.append(1 + 3 * s + d);
        std::sort(lista.begin(), lista.end());
        return lista;
    };
    const QList<int> naoNegativos { 0, 2, 3, 4 }; // null, 0, 1, 2
    // Date position 2, the undated rows, is part of each expectation, because the query accepts a
    // null date for any range. With the start after the end, no date matches and only those
    // undated rows remain.
    for (const QString &driver : BaseHistorico::drivers()) {
        // Returns a pointer because QTestData cannot be copied, and a lambda with a deduced return
        // type would drop the reference.
        const auto linha
            = [&](const char *nome) { return &QTest::newRow(qPrintable(driver + u' ' + QLatin1String(nome))); };
        *linha("Todos, same day") << driver << 0 << 0 << 0 << ids(naoNegativos, { 0, 2 });
        *linha("0 - Pendentes") << driver << 1 << 0 << 0 << ids({ 0, 2 }, { 0, 2 });
        *linha("1 - Sucesso") << driver << 2 << 0 << 0 << ids({ 3 }, { 0, 2 });
        *linha("2 - Falhas / Timeout") << driver << 3 << 0 << 0 << ids({ 4 }, { 0, 2 });
        *linha("Abandonados (StatusFalha -1)") << driver << 4 << 0 << 0 << ids({ 1 }, { 0, 2 });
        *linha("Abandonados, range over both dates") << driver << 4 << -10 << 0 << ids({ 1 }, { 0, 1, 2 });
        *linha("position past the end") << driver << 5 << 0 << 0 << ids(naoNegativos, { 0, 2 });
        *linha("no position") << driver << -1 << 0 << 0 << ids(naoNegativos, { 0, 2 });
        *linha("range over both dates") << driver << 0 << -10 << 0 << ids(naoNegativos, { 0, 1, 2 });
        *linha("range between the dates") << driver << 0 << -9 << -1 << ids(naoNegativos, { 2 });
        *linha("start after end") << driver << 0 << 0 << -1 << ids(naoNegativos, { 2 });
        *linha("1 - Sucesso, older day only") << driver << 2 << -10 << -10 << ids({ 3 }, { 1, 2 });
    }
}

void TestHistorico::filter()
{
    QFETCH(QString, driver);
    QFETCH(int, posicao);
    QFETCH(int, inicio);
    QFETCH(int, fim);
    QFETCH(QList<int>, esperados);

    const QDate hoje = QDate::currentDate();
    // The fifteen rows are inserted once per driver and shared by its data rows, which only read
    // them. The data rows are grouped by driver, so the table is rebuilt only when the driver
    // changes.
    if (m_filtroPreparado != driver) {
        prepararDriver(driver);
        const QVariantList status { QVariant(), -1, 0, 1, 2 };
        const QVariantList datas { hoje, hoje.addDays(-10), QVariant() };
        // The loops give the ID formula its meaning: s and d are positions in the two lists above.
        // Reordering either list would require changing the expectations in filter_data too.
        for (int s = 0; s < status.size(); ++s)
            for (int d = 0; d < datas.size(); ++d)
                m_base.inserir(1 + 3 * s + d, status.at(s), datas.at(d));
        m_filtroPreparado = driver;
    }

    Tela tela;
    tela.filtrar(hoje.addDays(inicio), hoje.addDays(fim), posicao);
    QVERIFY2(tela.caixas.shown().isEmpty(), qPrintable(tela.caixas.shown().value(0).text));

    // Reading the IDs also brings the listing to its end, and that is the moment its size is
    // logged, so this has to come before the log is compared.
    QList<int> listados = tela.ids();
    QCOMPARE(tela.log, QStringList { LinhaListagem(int(esperados.size())) });
    // Newest processing dates first.
    const int colunaData = tela.modelo().coluna(QStringLiteral("DATA_PROCESSADO"));
    QDate anterior;
    for (int linha = 0; linha < tela.modelo().linhas(); ++linha) {
        const QVariant v = tela.modelo().valor(linha, colunaData);
        // Databases differ on whether nulls sort first or last, so undated rows are skipped and
        // only real dates are checked for order.
        if (v.isNull())
            continue;
        // SQLite stores the date as ISO text and may hand it back as a string, while the servers
        // return a date value.
        const QDate data = v.typeId() == QMetaType::QString ? QDate::fromString(v.toString(), Qt::ISODate) : v.toDate();
        QVERIFY2(!anterior.isValid() || data <= anterior, qPrintable(v.toString()));
        anterior = data;
    }
    // Rows with the same date have no fixed order among themselves, so the comparison is made on
    // sorted IDs.
    std::sort(listados.begin(), listados.end());
    QCOMPARE(listados, esperados);
    // Titled with the table's column names, in its order.
    QCOMPARE(tela.modelo().headerData(0, Qt::Horizontal).toString().toUpper(), QStringLiteral("ID"));
    // Upper case on both sides, because PostgreSQL folds unquoted column names to lower case.
    // Column 5 is the last of the six in the creation statement.
    QCOMPARE(tela.modelo().headerData(5, Qt::Horizontal).toString().toUpper(), QStringLiteral("HORA_PROCESSADO"));
}

void TestHistorico::largeListingIsPaged_data()
{
    driversData();
}

void TestHistorico::largeListingIsPaged()
{
    QFETCH(QString, driver);
    prepararDriver(driver);
    const QDate dia = QDate::currentDate();
    m_base.gerar(1, 100000, 1, dia);

    Tela tela;
    tela.filtrar(dia, dia);
    QVERIFY(tela.caixas.shown().isEmpty());
    // Only the first page is read before the listing appears; the rest follows as it is needed.
    QCOMPARE(tela.modelo().rowCount(), ModeloHistorico::TamanhoPagina);
    QVERIFY(tela.modelo().canFetchMore());
    // The size line comes only when the last row has been read. The test has not run the event
    // loop yet, so no idle reading can have moved the listing on by itself.
    QVERIFY(tela.log.isEmpty());
    tela.modelo().fetchMore();
    QCOMPARE(tela.modelo().rowCount(), 2 * ModeloHistorico::TamanhoPagina);

    // From here the tester watches the rows arriving in the background and reports a model whose
    // signals and row counts disagree, a fault that would only show as odd behaviour in the grid.
    QAbstractItemModelTester verificador(&tela.modelo(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Left alone, the listing is read to its end while idle, and its size is logged then.
    QTRY_COMPARE_WITH_TIMEOUT(tela.log, QStringList { LinhaListagem(100000) }, 120000);
    QCOMPARE(tela.modelo().rowCount(), 100000);
    // After the last page the model must say that nothing is left, or a view would keep asking for
    // more.
    QVERIFY(!tela.modelo().canFetchMore());
}

void TestHistorico::listingFailures_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("valor"); // %1: the test table
    // Two cases name something that does not exist, and two put SQL text where a plain name
    // belongs. All four must end in an error box with the table's single row intact, and %1
    // becomes the test table's name when the test runs.
    for (const QString &driver : BaseHistorico::drivers()) {
        QTest::newRow(qPrintable(driver + u" missing table")) << driver << "Tabela"
                                                              << "NAO_EXISTE_%1";
        QTest::newRow(qPrintable(driver + u" missing date column")) << driver << "CampoDataProc"
                                                                    << "NAO_EXISTE";
        QTest::newRow(qPrintable(driver + u" statement in table name")) << driver << "Tabela"
                                                                        << "%1; DELETE FROM %1";
        QTest::newRow(qPrintable(driver + u" condition in status column")) << driver << "CampoStatus"
                                                                           << "STATUS = 1) OR (1 = 1";
    }
}

void TestHistorico::listingFailures()
{
    QFETCH(QString, driver);
    QFETCH(QString, chave);
    QFETCH(QString, valor);
    prepararDriver(driver);
    const QDate hoje = QDate::currentDate();
    m_base.inserir(1, 1, hoje);

    Tela tela;
    // A listing that works comes first, so that the later check for zero rows proves that the
    // failure cleared the old rows and not that there never were any.
    tela.filtrar(hoje, hoje);
    QCOMPARE(tela.ids(), QList<int> { 1 });

    // Only the mapping in Config.ini changes. The open tab must pick it up at the next click,
    // without being built again.
    m_base.definir(QStringLiteral("Mapeamento"), chave, QString(valor).replace(QStringLiteral("%1"), m_base.tabela()));
    tela.filtrar(hoje, hoje);
    const QStringList erros = tela.textos(Kind::Error);
    QCOMPARE(erros.size(), 1);
    QVERIFY2(erros.first().startsWith(QStringLiteral("Erro ao buscar histórico: ")), qPrintable(erros.first()));
    // The prefix alone would tell the user nothing, so the database's own reason has to follow it.
    QVERIFY(erros.first().size() > QStringLiteral("Erro ao buscar histórico: ").size());
    QCOMPARE(tela.modelo().rowCount(), 0);
    QCOMPARE(tela.log.size(), 1); // only the first listing's line: failures go to the box alone
    // This count uses the table name that m_base holds and not the broken mapping, so it still
    // reads the real table. One row left means that the DELETE in the table name never ran.
    QCOMPARE(m_base.contar(), 1);
}

void TestHistorico::iniMode_data()
{
    QTest::addColumn<bool>("pastaExiste");
    QTest::addColumn<QString>("caixa"); // the whole text, or the beginning when it ends in ": "
    QTest::newRow("missing drop folder")
        << false << QStringLiteral("Erro ao conectar ao banco de dados: Pasta de arquivos INI não encontrada.");
    QTest::newRow("drop folder present") << true << QStringLiteral("Erro ao buscar histórico: ");
}

void TestHistorico::iniMode()
{
    QFETCH(bool, pastaExiste);
    QFETCH(QString, caixa);
    prepararDriver(QStringLiteral("SQLITE"));
    const QDate hoje = QDate::currentDate();
    // Pending and undated, so it is listed for any range of dates.
    m_base.inserir(1, 0, QVariant());

    Tela tela;
    tela.filtrar(hoje, hoje);
    QCOMPARE(tela.ids(), QList<int> { 1 });

    // A folder inside the temporary data folder, which is removed with it. In INI mode the
    // Database setting names a folder and not a database.
    const QString pasta = QDir(m_base.pasta()).filePath(QStringLiteral("entrada"));
    if (pastaExiste)
        QVERIFY(QDir().mkpath(pasta));
    m_base.definir(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("ini"));
    m_base.definir(QStringLiteral("Banco"), QStringLiteral("Database"), pasta);
    tela.filtrar(hoje, hoje);

    const QStringList erros = tela.textos(Kind::Error);
    QCOMPARE(erros.size(), 1);
    // The expected text itself tells how to compare: one ending in ": " is a prefix that some
    // detail must follow, the other is the whole message.
    if (caixa.endsWith(QStringLiteral(": "))) {
        QVERIFY2(erros.first().startsWith(caixa) && erros.first().size() > caixa.size(), qPrintable(erros.first()));
    } else {
        QCOMPARE(erros.first(), caixa);
    }
    QCOMPARE(tela.modelo().rowCount(), 0); // the previous listing went with the reconnect
    QCOMPARE(tela.log.size(), 1);

    // Nothing listed: the resend does nothing and says nothing.
    tela.caixas.clear();
    // The slot is called directly and without a prepared answer, so any question asked here would
    // show up in the list of boxes.
    tela.tab.btnReenviarClick();
    QVERIFY(tela.caixas.shown().isEmpty());
}

void TestHistorico::dataSourceChangeBetweenListings_data()
{
    driversData();
}

void TestHistorico::dataSourceChangeBetweenListings()
{
    QFETCH(QString, driver);
    const QDate hoje = QDate::currentDate();
    QString erro;
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro, QStringLiteral("primeira.db")), qPrintable(erro));
    m_filtroPreparado.clear();
    // ID 70 exists only in the first database and IDs 1 and 2 only in the second, so the IDs
    // listed tell which of the two was read.
    m_base.inserir(70, 1, hoje);

    Tela tela;
    tela.filtrar(hoje, hoje);
    QCOMPARE(tela.ids(), QList<int> { 70 });

    // The configuration dialog saves another data source; the window stays as it is.
    QVERIFY2(m_base.usar(driver, erro, QStringLiteral("segunda.db")), qPrintable(TestServers::falha(driver, erro)));
    m_base.inserir(1, 1, hoje);
    m_base.inserir(2, 0, QVariant());
    tela.filtrar(hoje, hoje);
    QVERIFY(tela.caixas.shown().isEmpty());
    QList<int> ids = tela.ids();
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<int> { 1, 2 }));
    // Beyond the rows, the source that the listing remembers must be the new one, since a resend
    // uses it to find its way back.
    QCOMPARE(tela.tab.historico().fonteListagem()->banco.identificador(), driver);
}

void TestHistorico::connectionKeptBetweenListings_data()
{
    driversData();
}

void TestHistorico::connectionKeptBetweenListings()
{
    QFETCH(QString, driver);
    prepararDriver(driver);
    const QDate hoje = QDate::currentDate();
    m_base.gerar(1, 1000, 1, hoje); // more than a page: the listing reads the rest on its connection

    PoolConexoes::FecharOciosas(QByteArrayLiteral("-")); // none kept from earlier tests
    // The counter of opened connections only grows, so each check uses the difference from this
    // point and is not disturbed by earlier tests.
    const quint64 antes = PoolConexoes::aberturas();
    Tela tela;
    for (int clique = 1; clique <= 5; ++clique) {
        tela.filtrar(hoje, hoje);
        QVERIFY(tela.caixas.shown().isEmpty());
        // Right after the click the rest of the rows is still unread, so the listing must be
        // holding its connection. If it were given back now, the remaining pages could not be
        // read.
        QVERIFY(tela.tab.historico().conexaoEmUso());
        // Waiting runs the event loop, which lets the idle reading finish and log one line per
        // click.
        QTRY_COMPARE(tela.log.size(), clique);
        // Read to its end, the listing gave its connection back to be kept.
        QVERIFY(!tela.tab.historico().conexaoEmUso());
        QCOMPARE(PoolConexoes::ociosas(), 1);
    }
    QCOMPARE(PoolConexoes::aberturas() - antes, 1u);

    // The resend and the refresh after it use the same connection.
    tela.caixas.setNextAnswer(false);
    // The first answer declines resending the whole listing and the second accepts resending the
    // current row alone. The order of these answers follows the order of the questions.
    tela.caixas.setNextAnswer(true);
    tela.tab.btnReenviarClick();
    QVERIFY(tela.textos(Kind::Error).isEmpty());
    QCOMPARE(tela.textos(Kind::Information), QStringList { kSucesso });
    // Five listings, the resend line and the refresh after it make seven lines.
    QTRY_COMPARE(tela.log.size(), 7);
    QCOMPARE(m_base.contar(QStringLiteral("STATUS = 0")), 1);
    QCOMPARE(PoolConexoes::aberturas() - antes, 1u);

    // Settings saved with another time limit: the next listing connects anew and the connection of
    // the old settings is closed.
    m_base.definir(QStringLiteral("Banco"), QStringLiteral("TempoLimiteSegundos"), QStringLiteral("29"));
    // A failed check returns from the test early, so the limit is put back by a guard. Later tests
    // share this Config.ini, and the settings written for a new table do not include this key.
    const auto restaurar = qScopeGuard([this] {
        m_base.definir(QStringLiteral("Banco"), QStringLiteral("TempoLimiteSegundos"), QStringLiteral("30"));
    });
    tela.filtrar(hoje, hoje);
    QVERIFY(tela.textos(Kind::Error).isEmpty());
    QTRY_COMPARE(tela.log.size(), 8);
    QCOMPARE(tela.log.last(), LinhaListagem(1000));
    // The changed limit allows exactly one more connection. One idle at the end, not two, shows
    // that the connection with the old settings was closed and not left open on the server.
    QCOMPARE(PoolConexoes::aberturas() - antes, 2u);
    QCOMPARE(PoolConexoes::ociosas(), 1);
}

void TestHistorico::droppedConnectionReplaced_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("sessao"); // the session's own identifier
    QTest::addColumn<QString>("encerrar"); // %1: that identifier
    QTest::addColumn<QString>("ativa"); // %1: counts 1 while the session lives
    // SQLite is absent because it has no server session that could be ended. Each row brings the
    // server's own way to name a session, end it and count it.
    QTest::newRow("PG") << QStringLiteral("PG") << QStringLiteral("SELECT pg_backend_pid()")
                        << QStringLiteral("SELECT pg_terminate_backend(%1)")
                        << QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = %1");
    QTest::newRow("MYSQL") << QStringLiteral("MYSQL") << QStringLiteral("SELECT CONNECTION_ID()")
                           << QStringLiteral("KILL %1")
                           << QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1");
    QTest::newRow("FB") << QStringLiteral("FB") << QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
                        << QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1")
                        << QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1");
}

void TestHistorico::droppedConnectionReplaced()
{
    QFETCH(QString, driver);
    QFETCH(QString, sessao);
    QFETCH(QString, encerrar);
    QFETCH(QString, ativa);
    prepararDriver(driver);
    const QDate hoje = QDate::currentDate();
    m_base.inserir(1, 1, hoje);
    // The kept connection is lent again unchecked, as within seconds of its last use.
    PoolConexoes::DefinirTempos(std::chrono::hours(1), std::chrono::hours(2));
    // The pool's times are shared by the whole program, so they go back to their defaults even
    // when a check below ends the test early.
    const auto restaurar = qScopeGuard([] {
        PoolConexoes::DefinirTempos(std::chrono::milliseconds(PoolConexoes::VerificarAposMs),
            std::chrono::milliseconds(PoolConexoes::FecharAposMs));
    });

    Tela tela;
    tela.filtrar(hoje, hoje);
    // One row fits in the first page, so the listing has already reached its end and logged its
    // line without any wait.
    QCOMPARE(tela.log, QStringList { LinhaListagem(1) });
    QString id;
    {
        QString erro;
        // Borrows the connection that the listing has just given back, to learn which session the
        // next click would use. The inner block returns it to the pool before the server ends it,
        // and the query, declared later, is destroyed first.
        ConexaoFonte mantida = PoolConexoes::Obter(*FonteConfigurada::Atual(), erro);
        QVERIFY2(mantida, qPrintable(erro));
        QSqlQuery q(mantida->database());
        QVERIFY(q.exec(sessao) && q.next());
        id = q.value(0).toString();
    }

    // The server drops the kept session (a restart, an idle limit of its own).
    m_base.executar(encerrar.arg(id));
    // A server may take a moment to end a session after accepting the command, so the test waits
    // until it is really gone. Otherwise the next listing could still succeed on the old one.
    QTRY_COMPARE(m_base.valor(ativa.arg(id)).toInt(), 0);
    const quint64 antes = PoolConexoes::aberturas();
    tela.filtrar(hoje, hoje);
    QVERIFY2(tela.caixas.shown().isEmpty(), qPrintable(tela.caixas.shown().value(0).text));
    QCOMPARE(tela.ids(), QList<int> { 1 });
    QCOMPARE(tela.log, (QStringList { LinhaListagem(1), LinhaListagem(1) }));
    // One new connection and no error box: the dead one was noticed and replaced within the click.
    // A count of zero would mean that the session had never been lost.
    QCOMPARE(PoolConexoes::aberturas() - antes, 1u);
}

// ---------------------------------------------------------------------------------------------------------------

void TestHistorico::resendWholeListing_data()
{
    driversData();
}

void TestHistorico::resendWholeListing()
{
    QFETCH(QString, driver);
    prepararDriver(driver);
    const QDate dia = QDate::currentDate().addDays(-3);
    // 5000 rows are more than the first page, so the resend must read the rest of the listing
    // before it can ask about, and update, all of them.
    m_base.gerar(1, 5000, 1, dia);
    m_base.inserir(5001, 1, dia.addDays(-1)); // outside the listing: stays as it is

    Tela tela;
    tela.filtrar(dia, dia);
    QCOMPARE(tela.modelo().rowCount(), ModeloHistorico::TamanhoPagina);

    tela.caixas.setNextAnswer(true);
    tela.tab.btnReenviarClick();

    // The prepared answer must have been used. One left over would mean that the question was
    // never asked.
    QCOMPARE(tela.caixas.pendingAnswers(), 0);
    QCOMPARE(tela.textos(Kind::Question), QStringList { PerguntaTodas(5000) });
    QCOMPARE(tela.textos(Kind::Information), QStringList { kSucesso });
    QVERIFY(tela.textos(Kind::Error).isEmpty());
    QCOMPARE(m_base.contar(QStringLiteral("STATUS = 0")), 5000);
    // The row dated a day earlier keeps its status, so the update followed the listing and not the
    // whole table.
    QCOMPARE(m_base.status(5001).toInt(), 1);
    // Only the status changes: every processing date is as it was.
    QCOMPARE(m_base.contar(QStringLiteral("DATA_PROCESSADO = ?"), { dia }), 5000);

    // The log: the listing, the resend, and the refresh that followed it.
    QTRY_COMPARE(tela.log.size(), 3);
    QCOMPARE(tela.log, (QStringList { LinhaListagem(5000), kLogReenvio, LinhaListagem(5000) }));
    // The general filter keeps status 0, so the resent rows are still listed after the refresh.
    QCOMPARE(tela.ids().size(), 5000);
}

void TestHistorico::resendCurrentRow_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("segundaResposta");
    for (const QString &driver : BaseHistorico::drivers()) {
        // The first question is declined in both cases, and the flag is the answer to the second,
        // which concerns the selected row only.
        QTest::newRow(qPrintable(driver + u" No, then Yes")) << driver << true;
        QTest::newRow(qPrintable(driver + u" No to both")) << driver << false;
    }
}

void TestHistorico::resendCurrentRow()
{
    QFETCH(QString, driver);
    QFETCH(bool, segundaResposta);
    prepararDriver(driver);
    const QDate hoje = QDate::currentDate();
    // Row 2 starts with status 2 and the others with 1, so a status that should not have moved can
    // be told from a wrong one. Different destinations make the text of the question depend on the
    // row.
    for (int id = 1; id <= 3; ++id)
        m_base.inserir(id, id == 2 ? 2 : 1, hoje, QStringLiteral("+55 (11) 9000-000%1").arg(id));

    Tela tela;
    tela.filtrar(hoje, hoje);
    QCOMPARE(tela.modelo().rowCount(), 3);
    // All three rows share one date, so which of them comes second is up to the database. Its ID
    // is therefore read from the model and not assumed.
    tela.grade()->setCurrentIndex(tela.modelo().index(1, 0));
    const int idAtual = tela.modelo().valor(1, tela.modelo().coluna(QStringLiteral("ID"))).toInt();

    tela.caixas.setNextAnswer(false);
    tela.caixas.setNextAnswer(segundaResposta);
    tela.tab.btnReenviarClick();

    QCOMPARE(tela.textos(Kind::Question),
        (QStringList { PerguntaTodas(3),
            QStringLiteral("Deseja reenviar APENAS a mensagem selecionada agora?\r\nDestino: +55 (11) 9000-000%1")
                .arg(idAtual) }));
    // If the second line holds ID 2 and the answer is Yes, the statuses become 1, 0, 1; with No
    // they stay 1, 2, 1.
    for (int id = 1; id <= 3; ++id) {
        const int antes = id == 2 ? 2 : 1;
        QCOMPARE(m_base.status(id).toInt(), (segundaResposta && id == idAtual) ? 0 : antes);
    }
    QCOMPARE(m_base.contar(QStringLiteral("DATA_PROCESSADO = ?"), { hoje }), 3);
    // Declining both questions must be silent: no success box and no resend line in the log.
    QCOMPARE(tela.textos(Kind::Information), segundaResposta ? QStringList { kSucesso } : QStringList {});
    QCOMPARE(tela.log.contains(kLogReenvio), segundaResposta);
}

void TestHistorico::resend64BitId_data()
{
    driversData();
}

void TestHistorico::resend64BitId()
{
    QFETCH(QString, driver);
    prepararDriver(driver);
    const QDate hoje = QDate::currentDate();
    // Neighbours that a double, or a 32-bit integer, could not tell apart.
    const QList<qint64> ids { 9007199254740992LL, 9007199254740993LL, 9007199254740994LL, 4294967297LL, 1 };
    // As a double, 9007199254740993 (2^53 + 1) rounds to the first ID of the list. Cut to 32 bits,
    // 4294967297 (2^32 + 1) becomes 1, the last ID. A lossy conversion would thus hit another row
    // that really exists.
    for (qint64 id : ids)
        m_base.inserir(id, 1, hoje, QStringLiteral("+55 11 9000-%1").arg(id % 10000));

    Tela tela;
    tela.filtrar(hoje, hoje);
    QCOMPARE(tela.modelo().rowCount(), int(ids.size()));
    const int coluna = tela.modelo().coluna(QStringLiteral("ID"));
    for (qint64 alvo : { 9007199254740993LL, 4294967297LL }) {
        // The row is searched for again for each target, because the resend before it refreshed
        // the listing and rows of equal date may come back in another order.
        int linha = 0;
        while (linha < tela.modelo().linhas() && tela.modelo().valor(linha, coluna).toLongLong() != alvo)
            ++linha;
        // Checked before the row is selected, since a missing ID leaves linha one past the end.
        QVERIFY(linha < tela.modelo().linhas());
        tela.grade()->setCurrentIndex(tela.modelo().index(linha, 0));
        tela.caixas.setNextAnswer(false);
        tela.caixas.setNextAnswer(true);
        tela.tab.btnReenviarClick();
        QVERIFY(tela.textos(Kind::Error).isEmpty());
    }
    // Checking all five rows matters: a rounded or cut ID would set a neighbour to 0 and leave the
    // target at 1.
    for (qint64 id : ids)
        QCOMPARE(m_base.status(id).toInt(), id == 9007199254740993LL || id == 4294967297LL ? 0 : 1);
}

void TestHistorico::resendWithoutListing_data()
{
    driversData();
}

void TestHistorico::resendWithoutListing()
{
    QFETCH(QString, driver);
    prepararDriver(driver);

    Tela tela;
    tela.tab.btnReenviarClick(); // before any listing
    QVERIFY(tela.caixas.shown().isEmpty());

    tela.filtrar(QDate::currentDate(), QDate::currentDate());
    QCOMPARE(tela.log, QStringList { LinhaListagem(0) });
    tela.tab.btnReenviarClick(); // on an empty listing
    QVERIFY(tela.caixas.shown().isEmpty());
    // Still just the line of the empty listing: with nothing to resend there is no refresh either.
    QCOMPARE(tela.log.size(), 1);
}

void TestHistorico::resendFailureChangesNothing_data()
{
    driversData();
}

void TestHistorico::resendFailureChangesNothing()
{
    QFETCH(QString, driver);
    prepararDriver(driver);
    // More rows than one statement carries, and the row that fails listed last, so the statement
    // that fails comes after others that had already run.
    const QDate hoje = QDate::currentDate();
    // Ten rows over one group, plus the blocked row, force a second statement. With a group size
    // of 500 that would be 511 rows, 500 in the first statement and 11 in the second, which holds
    // the row that fails.
    const int linhas = TamanhoLoteReenvio(driver) + 10;
    m_base.gerar(1, linhas, 1, hoje);
    // Dated yesterday, so the descending order puts it last and into the last group.
    m_base.inserir(linhas + 1, 1, hoje.addDays(-1));
    m_base.bloquearAtualizacao(linhas + 1);

    Tela tela;
    // The range begins yesterday, or the blocked row would not be listed and nothing would fail.
    tela.filtrar(hoje.addDays(-1), hoje);
    tela.caixas.setNextAnswer(true);
    tela.tab.btnReenviarClick();

    const QStringList erros = tela.textos(Kind::Error);
    QCOMPARE(erros.size(), 1);
    QVERIFY2(erros.first().startsWith(QStringLiteral("Erro ao alterar status no banco: ")), qPrintable(erros.first()));
    QVERIFY(tela.textos(Kind::Information).isEmpty());
    // All rows are still at 1, including those of the first group, whose update had already run.
    // This holds only if all groups share one transaction that is rolled back.
    QCOMPARE(m_base.contar(QStringLiteral("STATUS = 1")), linhas + 1);
    QVERIFY(!tela.log.contains(kLogReenvio));
    QCOMPARE(tela.modelo().rowCount(), linhas + 1); // the listing stays as it was
}

void TestHistorico::resendActsOnListedIds_data()
{
    driversData();
}

void TestHistorico::resendActsOnListedIds()
{
    QFETCH(QString, driver);
    prepararDriver(driver);
    const QDate hoje = QDate::currentDate();
    // More rows than one page, so part of the listing is still unread when the new row is written.
    m_base.gerar(1, 1000, 1, hoje);

    Tela tela;
    tela.filtrar(hoje, hoje);
    QCOMPARE(tela.modelo().rowCount(), ModeloHistorico::TamanhoPagina);
    // A row the business system writes after the listing, while it is still being read on the servers
    // (an SQLite writer waits for the reading to end).
    if (driver == QLatin1String("SQLITE"))
        QTRY_COMPARE(tela.log.size(), 1);
    // The ID is far outside 1 to 1000, and the row matches the filter in date and status. Only the
    // list of IDs already read can keep it out of the resend.
    m_base.inserir(5000, 1, hoje);

    tela.caixas.setNextAnswer(true);
    tela.tab.btnReenviarClick();
    QCOMPARE(tela.textos(Kind::Question), QStringList { PerguntaTodas(1000) });
    QCOMPARE(tela.textos(Kind::Information), QStringList { kSucesso });
    QCOMPARE(m_base.contar(QStringLiteral("STATUS = 0")), 1000);
    // The new row was never shown to the user, so it must not be sent again, even though running
    // the same filter now would find it.
    QCOMPARE(m_base.status(5000).toInt(), 1);
    // The refresh lists it.
    QTRY_COMPARE(tela.log.last(), LinhaListagem(1001));
}

void TestHistorico::resendAfterDataSourceChange()
{
    const QDate hoje = QDate::currentDate();
    QString erro;
    // SQLite alone is enough here, since two files in the temporary folder serve as two separate
    // databases.
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro, QStringLiteral("primeira.db")), qPrintable(erro));
    m_filtroPreparado.clear();
    m_base.inserir(70, 1, hoje);
    m_base.inserir(71, 1, hoje);

    Tela tela;
    tela.filtrar(hoje, hoje);
    QCOMPARE(tela.log, QStringList { LinhaListagem(2) });

    // The dialog saves another database holding the same table and one of the same IDs.
    const QString segunda = QDir(m_base.pasta()).filePath(QStringLiteral("segunda.db"));
    // The second database is made by hand and not with usar, because usar would drop the first
    // table and give the new one another name, while this test needs the same table name in both.
    QFile arquivo(segunda);
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    // From here on, m_base reads and writes the second file as well, while the tab still shows the
    // listing from the first.
    m_base.definir(QStringLiteral("Banco"), QStringLiteral("Database"), segunda);
    m_base.executar(QStringLiteral("CREATE TABLE %1 (ID BIGINT NOT NULL PRIMARY KEY, DESTINO VARCHAR(50), "
                                   "TEXTO VARCHAR(200), STATUS INTEGER, DATA_PROCESSADO DATE, HORA_PROCESSADO TIME)")
                        .arg(m_base.tabela()));
    m_base.inserir(70, 1, hoje);

    // The listed IDs go back to the queue of the database they were listed from.
    tela.caixas.setNextAnswer(true);
    tela.tab.btnReenviarClick();
    QCOMPARE(tela.textos(Kind::Question), QStringList { PerguntaTodas(2) });
    QCOMPARE(tela.textos(Kind::Information), QStringList { kSucesso });
    // Read from the second file: its row 70 has the same ID as a listed one and must keep status
    // 1.
    QCOMPARE(m_base.status(70).toInt(), 1);
    QCOMPARE(tela.ids(), QList<int> { 70 }); // the refresh lists the database saved now
    // Points m_base back to the first file, so that the count below looks at the rows that were
    // actually resent, 70 and 71.
    m_base.definir(QStringLiteral("Banco"), QStringLiteral("Database"),
        QDir(m_base.pasta()).filePath(QStringLiteral("primeira.db")));
    QCOMPARE(m_base.contar(QStringLiteral("STATUS = 0")), 2);
}

void TestHistorico::resendGivenUpRows_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("statusFalha");
    for (const QString &driver : BaseHistorico::drivers()) {
        // Both a negative and a positive status are tried: -1 falls outside the general listing,
        // while 9 is an ordinary number that only the setting makes special.
        QTest::newRow(qPrintable(driver + QStringLiteral(", StatusFalha -1"))) << driver << -1;
        QTest::newRow(qPrintable(driver + QStringLiteral(", StatusFalha 9"))) << driver << 9;
    }
}

void TestHistorico::resendGivenUpRows()
{
    QFETCH(QString, driver);
    QFETCH(int, statusFalha);
    prepararDriver(driver);
    // Written after the table is ready and before the tab exists, so the listing and the filter
    // condition read the status meant for this case.
    m_base.definir(QStringLiteral("Config"), QStringLiteral("StatusFalha"), QString::number(statusFalha));
    const QDate hoje = QDate::currentDate();
    // Two given-up rows, one without a date and one from today, stand beside a sent row and a
    // pending one that the fifth item must not list or touch.
    m_base.inserir(1, statusFalha, QVariant());
    m_base.inserir(2, statusFalha, hoje);
    m_base.inserir(3, 1, hoje);
    m_base.inserir(4, 0, QVariant());

    Tela tela;
    FonteConfigurada recolocadosDe;
    QVariantList recolocados;
    // The callback copies what it receives, so the source and IDs can be examined after the click
    // has returned.
    tela.tab.historico().setAoRecolocar([&](const FonteConfigurada &fonte, const QVariantList &ids) {
        recolocadosDe = fonte;
        recolocados = ids;
    });
    tela.filtrar(hoje, hoje, PosicaoFiltroAbandonados);
    // Sorted because the undated row may come first or last, depending on the database.
    QList<int> listados = tela.ids();
    std::sort(listados.begin(), listados.end());
    QCOMPARE(listados, (QList<int> { 1, 2 }));

    tela.caixas.setNextAnswer(true);
    tela.tab.btnReenviarClick();
    QCOMPARE(tela.textos(Kind::Information), QStringList { kSucesso });
    QCOMPARE(m_base.status(1).toInt(), 0);
    QCOMPARE(m_base.status(2).toInt(), 0);
    QCOMPARE(m_base.status(3).toInt(), 1);
    // The dispatch is told which records of which table went back, to forget their failed attempts.
    QCOMPARE(recolocados.size(), 2);
    // The IDs may arrive in either order, so their sum is checked: 1 + 2 = 3.
    QCOMPARE(recolocados.at(0).toLongLong() + recolocados.at(1).toLongLong(), 3);
    QCOMPARE(recolocadosDe.mapeamento.Tabela, m_base.tabela());
    // The source is handed over with the IDs because an ID alone does not identify a record once
    // the settings may point to another database.
    QCOMPARE(recolocadosDe.banco.identificador(), driver);
    // The refreshed listing of the fifth item is empty now.
    QCOMPARE(tela.modelo().rowCount(), 0);
}

// In the 439 pixels the console leaves the tab, every column is as wide as its title and its values (a
// long text up to a limit) and the grid scrolls sideways, one line per row.
void TestHistorico::gridColumnsFitTheirContent()
{
    prepararDriver(QStringLiteral("SQLITE"));
    const QString longo = QStringLiteral("Olá Maria, seu pedido 4512 foi separado e sai para entrega amanhã de manhã, "
                                         "entre 8h e 12h. Qualquer dúvida responda esta mensagem.");
    m_base.inserir(1, 1, QDate::currentDate(), QStringLiteral("+55 (11) 98888-1111"));
    m_base.inserir(22, 0, QVariant(), QStringLiteral("(11) 97777-2222"));
    // inserir always writes a short text of its own, so the long one is set afterwards, through a
    // bound value because it contains accents.
    m_base.executar(QStringLiteral("UPDATE %1 SET TEXTO = ? WHERE ID = 1").arg(m_base.tabela()), { longo });

    Tela tela;
    tela.tab.resize(439, 400);
    // Header and column sizes are only dependable once the window is really on screen, hence the
    // wait before anything is listed.
    tela.tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tela.tab));
    tela.filtrar(QDate::currentDate(), QDate::currentDate());
    QCOMPARE(tela.modelo().rowCount(), 2);

    QTableView *grade = tela.grade();
    const QFontMetrics metricas = grade->fontMetrics();
    // Looks the column up by name, so the checks do not depend on the column order of the table.
    const auto largura = [&](const QString &nome) { return grade->columnWidth(tela.modelo().coluna(nome)); };
    for (int coluna = 0; coluna < tela.modelo().columnCount(); ++coluna) {
        const QString titulo = tela.modelo().headerData(coluna, Qt::Horizontal).toString();
        // Strictly wider than the text, because a title needs some margin to be shown without
        // being cut.
        QVERIFY2(grade->horizontalHeader()->fontMetrics().horizontalAdvance(titulo) < grade->columnWidth(coluna),
            qPrintable(titulo));
    }
    QVERIFY(largura(QStringLiteral("DESTINO")) > metricas.horizontalAdvance(QStringLiteral("+55 (11) 98888-1111")));
    // The text is far wider than the limit, so its column must stop exactly there and not merely
    // below it.
    QCOMPARE(largura(QStringLiteral("TEXTO")), TabHistorico::LarguraMaximaColuna);
    // A maximum above zero means that the columns together exceed the visible width and the grid
    // scrolls instead of squeezing them.
    QVERIFY(grade->horizontalScrollBar()->maximum() > 0);
    QVERIFY(!grade->wordWrap());
    // Less than two text heights leaves no room for a second line, so the long text stays on one.
    QVERIFY(grade->rowHeight(0) < 2 * metricas.height());
}

int main(int argc, char *argv[])
{
    // A local day that is not the UTC day (the servers run on UTC), so that a date bound as an
    // instant rather than as the user's day shows up as rows missing from the listing.
    qputenv("TZ", "America/Sao_Paulo");
    // Makes the C library take up the new zone, and does so before Qt starts and any date is
    // computed.
    tzset();
    QApplication app(argc, argv);
    // As the program does: the tab's connections are kept on the main thread between clicks.
    const PoolConexoes::Manter conexoesMantidas;
    // Declared last and so destroyed first: its last table is dropped while the application
    // object, which the SQL drivers need, and the kept connections still exist.
    TestHistorico teste;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&teste, argc, argv);
}

#include "TestHistorico.moc"
