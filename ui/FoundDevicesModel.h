#pragma once

#include "app/scan/ScanSetup.h"

#include <QAbstractTableModel>
#include <QList>

// The found-devices grid over a finished scan. It keeps a copy of the scan's
// devices and columns, so the window may free the scan object whenever it
// likes without leaving the view a dangling pointer.
class TFoundDevicesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes over the devices and the columns (GridColumns) of a finished scan.
    void SetScan(const TSegmentScanThread &Scan);

    const QList<TFoundDevice> &Found() const { return FFound; }
    const QList<TFoundColumn> &Columns() const { return FFoundColumns; }

    // One row per device, and one empty row when there is none, so the grid
    // of a scan that only reported errors still shows its header and a line.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TFoundDevice> FFound;
    QList<TFoundColumn> FFoundColumns;
};
