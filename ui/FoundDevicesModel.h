#pragma once

#include "procedures/SegmentScan.h"
#include "settings/CommonData.h"

#include <QAbstractTableModel>
#include <QList>

// Header of a found-devices column code: 0 "Адрес", 1 "Скорость",
// 2 "Четность", 3 "Стоп битов", 4 "Версия"; empty for any other code.
QString FoundColumnHeader(qint32 Code);
// The cell of a column code for one device; empty for a code outside 0 to 4.
QString FoundDeviceCell(qint32 Code, const TFoundDevice &Device);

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
    const TIntegerArray &FoundColumns() const { return FFoundColumns; }

    // One row per device, and one empty row when there is none, so the grid
    // of a scan that only reported errors still shows its header and a line.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TFoundDevice> FFound;
    TIntegerArray FFoundColumns;
};
