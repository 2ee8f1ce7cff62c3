#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QVariant>

// The rows of one history listing, read from a forward-only query a page at a time: the first page
// when the listing opens, more as the view scrolls (canFetchMore/fetchMore) and the rest in short
// slices while the event loop is idle. Reading to the end soon releases the statement, which on some
// databases holds locks or a snapshot for as long as it is open, and gives the listing's row count.
// Binary values are not kept (the grid shows "(BLOB)"), so a table of attachments stays small here.
class ModeloHistorico : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int TamanhoPagina = 256;

    explicit ModeloHistorico(QObject *parent = nullptr);
    ~ModeloHistorico() override;

    // Takes an executed forward-only query and reads its first page. False with the database's
    // message when that fails (the model is then empty). Emits leituraConcluida when the first
    // page is already the whole listing.
    bool abrir(QSqlQuery &&query, QString &erro);
    // Drops the rows and the query; the connection may be closed afterwards.
    void fechar();

    bool aberto() const { return m_aberto; }
    bool completo() const { return m_query.isActive() == false; }
    // Reads every row not read yet, at once. False with the database's message on failure.
    bool lerRestante(QString &erro);

    // The column named `nome` (as the mapping writes it: quotes and a table prefix are ignored,
    // letter case too when no exact match exists); -1 when the listing has none.
    int coluna(const QString &nome) const;
    QVariant valor(int linha, int coluna) const;
    int linhas() const { return int(m_linhas.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

Q_SIGNALS:
    // Every row has been read; `linhas` is the listing's size.
    void leituraConcluida(int linhas);
    // Reading beyond the first page failed; the rows read so far stay until the listing is closed.
    void falhaLeitura(const QString &erro);

private:
    // Reads up to `maximo` rows (-1: all); stops early when `prazoMs` >= 0 runs out.
    bool lerLinhas(qsizetype maximo, qint64 prazoMs, QString &erro);
    // Reads on (lerLinhas) and reports a failure or the end, which stop the idle reading.
    void continuarLeitura(qsizetype maximo, qint64 prazoMs);
    void esvaziar(); // no query, no rows: closed

    QSqlQuery m_query;
    QSqlRecord m_registro;
    QList<QVariantList> m_linhas;
    bool m_aberto = false;
    bool m_reiniciando = false;
    bool m_inserindo = false;
    QTimer m_ocioso;
};
