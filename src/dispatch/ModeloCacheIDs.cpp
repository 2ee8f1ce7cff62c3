/*
 * Fills a read-only table with the learned IDs and returns the label texts that go with it.
 * CarregarCacheIDs empties the model first, then reads the file and passes the rows to definir,
 * which wraps each change in a model reset so attached views read everything again. The row count
 * and the cell data agree on a placeholder row while the list is empty.
 */
#include "dispatch/ModeloCacheIDs.h"

#include "config/DataFolder.h"
#include "platform/DravolenError.h"

ModeloCacheIDs::ModeloCacheIDs(QObject *parent)
    : QAbstractTableModel(parent)
{ }

ModeloCacheIDs::Rotulos ModeloCacheIDs::CarregarCacheIDs()
{
    Rotulos rotulos;
    QString caminhoCache;
    try {
        // Each label is set as soon as its path is known, so a throw at the second path leaves the
        // first label filled.
        rotulos.lblPathIniInfo = QStringLiteral("Configurações: ") + ObterCaminhoConfig();
        caminhoCache = ObterCaminhoCache();
        rotulos.lblPathCacheInfo = QStringLiteral("Banco Cache IDs: ") + caminhoCache;
    } catch (const DravolenError &) {
        // The listing below fails as well and reports the cache as not there yet.
    }
    definir({});
    try {
        if (caminhoCache.isEmpty())
            throw DravolenError(QString());
        definir(LerCacheIDs(caminhoCache));
    } catch (const std::exception &) {
        rotulos.lblTotalIDs = QStringLiteral("Total de IDs Mapeados: 0 (Aguardando aprendizado)");
        return rotulos;
    }
    rotulos.lblTotalIDs = QStringLiteral("Total de IDs Mapeados: ") + QString::number(m_registros.size());
    return rotulos;
}

void ModeloCacheIDs::definir(QList<MapeamentoCacheID> registros)
{
    beginResetModel();
    m_registros = std::move(registros);
    endResetModel();
}

int ModeloCacheIDs::rowCount(const QModelIndex &parent) const
{
    // A valid parent asks for the children of a cell, and a table has none. At the top level, no
    // entries count as 1 row and three entries as 3.
    return parent.isValid() ? 0 : qMax(1, int(m_registros.size()));
}

int ModeloCacheIDs::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant ModeloCacheIDs::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // Covers the placeholder row: with no entries, row 0 is not below size 0 and at(0) would be
    // out of range.
    if (index.row() >= m_registros.size())
        return QString();
    const MapeamentoCacheID &r = m_registros.at(index.row());
    switch (index.column()) {
    case 0:
        return r.telefone;
    case 1:
        return r.whatsAppId;
    case 2:
        return r.nomePerfil;
    case 3:
        return r.dataRegistro;
    }
    return {};
}

QVariant ModeloCacheIDs::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 4)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        static const char *const titulos[] = { "Telefone", "WhatsApp ID (LID)", "Nome do Perfil", "Data Registro" };
        return QString::fromUtf8(titulos[section]);
    }
    return {};
}
