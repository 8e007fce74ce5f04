/*
 * Serves a private copy of a scan's devices to a view as a flat table, taking the texts of cells
 * and headers from the functions shared by column code.
 */
#include "ui/FoundDevicesModel.h"

void TFoundDevicesModel::SetScan(const TSegmentScanThread &Scan) {
    // The reset brackets both assignments, so a view does not read new devices against old
    // columns.
    beginResetModel();
    FFound = Scan.Found;
    FFoundColumns = FoundColumns(Scan);
    endResetModel();
}

int TFoundDevicesModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(qMax<qsizetype>(FFound.size(), 1));
}

int TFoundDevicesModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(FFoundColumns.size());
}

QVariant TFoundDevicesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() >= FFoundColumns.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    // The filler row of an empty scan has index 0 while FFound.size() is 0, so it stops here and
    // stays blank.
    if (role != Qt::DisplayRole || index.row() >= FFound.size())
        return {};
    return FoundDeviceCell(FFoundColumns[index.column()], FFound[index.row()]);
}

QVariant TFoundDevicesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= FFoundColumns.size())
        return {};
    if (role == Qt::DisplayRole)
        return FoundColumnHeader(FFoundColumns[section]);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
