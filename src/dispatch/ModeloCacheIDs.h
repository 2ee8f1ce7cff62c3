#pragma once

#include "dispatch/CacheIDs.h"

#include <QAbstractTableModel>
#include <QList>
#include <array>

// The grid of learned IDs: four columns, most recently updated first. With nothing listed it shows
// one blank row below its titles, as the listing grid always has.
class ModeloCacheIDs : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr std::array<int, 4> LargurasColunas { 110, 130, 140, 120 };

    // The three label texts of the listing tab.
    struct Rotulos
    {
        QString lblPathIniInfo;
        QString lblPathCacheInfo;
        QString lblTotalIDs;
    };

    explicit ModeloCacheIDs(QObject *parent = nullptr);

    // Clears the grid and fills it from the cache file of the data folder, on the calling thread.
    // Never throws: any failure leaves the blank grid and the "waiting for learning" total.
    Rotulos CarregarCacheIDs();

    const QList<MapeamentoCacheID> &registros() const { return m_registros; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void definir(QList<MapeamentoCacheID> registros);

    QList<MapeamentoCacheID> m_registros;
};
