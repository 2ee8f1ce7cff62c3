#include "history/ModeloHistorico.h"

#include "database/OperacaoBanco.h"
#include "history/LogHistorico.h"

#include <QElapsedTimer>
#include <QSqlError>

namespace {

// A slice of idle reading stays well under a frame, so the window keeps answering.
constexpr qint64 FatiaOciosaMs = 12;

QString TextoErro(const QSqlError &erro)
{
    const QString texto = TextoErroBanco(erro);
    return texto.isEmpty() ? QStringLiteral("Unknown database error") : texto;
}

QString NomeSemAspas(const QString &nome)
{
    QString n = nome.trimmed();
    // A table prefix is not part of a result column's name.
    const qsizetype ponto = n.lastIndexOf(u'.');
    if (ponto >= 0 && !n.endsWith(u'"') && !n.endsWith(u']') && !n.endsWith(u'`'))
        n = n.mid(ponto + 1);
    if (n.size() >= 2) {
        const QChar a = n.front();
        const QChar f = n.back();
        if ((a == u'"' && f == u'"') || (a == u'`' && f == u'`') || (a == u'[' && f == u']'))
            n = n.mid(1, n.size() - 2);
    }
    return n;
}

} // namespace

ModeloHistorico::ModeloHistorico(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_ocioso.setInterval(0);
    connect(&m_ocioso, &QTimer::timeout, this, [this] { continuarLeitura(-1, FatiaOciosaMs); });
}

ModeloHistorico::~ModeloHistorico() = default;

bool ModeloHistorico::abrir(QSqlQuery &&query, QString &erro)
{
    erro.clear();
    fechar();
    beginResetModel();
    m_query = std::move(query);
    m_registro = m_query.record();
    m_aberto = true;
    m_reiniciando = true;
    const bool ok = lerLinhas(TamanhoPagina, -1, erro);
    m_reiniciando = false;
    if (!ok)
        esvaziar();
    endResetModel();
    if (!ok)
        return false;
    if (completo())
        Q_EMIT leituraConcluida(linhas());
    else
        m_ocioso.start();
    return true;
}

void ModeloHistorico::fechar()
{
    m_ocioso.stop();
    beginResetModel();
    esvaziar();
    endResetModel();
}

void ModeloHistorico::esvaziar()
{
    m_query = QSqlQuery();
    m_registro = QSqlRecord();
    m_linhas.clear();
    m_aberto = false;
}

bool ModeloHistorico::lerRestante(QString &erro)
{
    erro.clear();
    if (completo())
        return true;
    m_ocioso.stop();
    const bool ok = lerLinhas(-1, -1, erro);
    if (ok)
        Q_EMIT leituraConcluida(linhas());
    return ok;
}

bool ModeloHistorico::lerLinhas(qsizetype maximo, qint64 prazoMs, QString &erro)
{
    if (!m_query.isActive())
        return true;
    QElapsedTimer relogio;
    relogio.start();
    const int colunas = m_registro.count();
    QList<QVariantList> novas;
    bool ok = true;
    while (maximo < 0 || novas.size() < maximo) {
        if (!Vigiar(m_query, [&] { return m_query.next(); })) {
            if (m_query.lastError().type() != QSqlError::NoError) {
                erro = TextoErro(m_query.lastError());
                ok = false;
            }
            // The end of the listing: release the statement and whatever it holds on the server.
            m_query.finish();
            m_query = QSqlQuery();
            break;
        }
        QVariantList linha;
        linha.reserve(colunas);
        for (int c = 0; c < colunas; ++c) {
            QVariant v = m_query.value(c);
            if (v.typeId() == QMetaType::QByteArray && !v.isNull())
                v = QStringLiteral("(BLOB)");
            linha.append(std::move(v));
        }
        novas.append(std::move(linha));
        if (prazoMs >= 0 && (novas.size() % 64) == 0 && relogio.elapsed() >= prazoMs)
            break;
    }
    if (!novas.isEmpty()) {
        // Inside the reset of abrir the rows simply appear; otherwise the view learns of them once.
        const bool inserir = !m_reiniciando;
        if (inserir) {
            m_inserindo = true;
            beginInsertRows(QModelIndex(), linhas(), linhas() + int(novas.size()) - 1);
        }
        m_linhas.append(std::move(novas));
        if (inserir) {
            endInsertRows();
            m_inserindo = false;
        }
    }
    qCDebug(lcHistorico) << "listing holds" << m_linhas.size() << "rows, complete:" << completo();
    return ok;
}

void ModeloHistorico::continuarLeitura(qsizetype maximo, qint64 prazoMs)
{
    QString erro;
    if (!lerLinhas(maximo, prazoMs, erro)) {
        m_ocioso.stop();
        Q_EMIT falhaLeitura(erro);
        return;
    }
    if (completo()) {
        m_ocioso.stop();
        Q_EMIT leituraConcluida(linhas());
    }
}

int ModeloHistorico::coluna(const QString &nome) const
{
    const QString procurado = NomeSemAspas(nome);
    for (int c = 0; c < m_registro.count(); ++c) {
        if (m_registro.fieldName(c) == procurado)
            return c;
    }
    for (int c = 0; c < m_registro.count(); ++c) {
        if (m_registro.fieldName(c).compare(procurado, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QVariant ModeloHistorico::valor(int linha, int coluna) const
{
    if (linha < 0 || linha >= m_linhas.size() || coluna < 0 || coluna >= m_registro.count())
        return QVariant();
    return m_linhas.at(linha).at(coluna);
}

int ModeloHistorico::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_linhas.size());
}

int ModeloHistorico::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_registro.count();
}

QVariant ModeloHistorico::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return valor(index.row(), index.column());
}

QVariant ModeloHistorico::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_registro.count())
        return m_registro.fieldName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ModeloHistorico::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool ModeloHistorico::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !completo() && !m_reiniciando && !m_inserindo;
}

void ModeloHistorico::fetchMore(const QModelIndex &parent)
{
    // A view reacting to the rows just announced may ask again; those rows are not in yet.
    if (!canFetchMore(parent))
        return;
    continuarLeitura(TamanhoPagina, -1);
}
