#include "ui/FoundDevicesModel.h"

QString FoundColumnHeader(qint32 Code) {
    switch (Code) {
    case 0:
        return QStringLiteral("Адрес");
    case 1:
        return QStringLiteral("Скорость");
    case 2:
        return QStringLiteral("Четность");
    case 3:
        return QStringLiteral("Стоп битов");
    case 4:
        return QStringLiteral("Версия");
    }
    return {};
}

QString FoundDeviceCell(qint32 Code, const TFoundDevice &Device) {
    const TDeviceConnSettings &s = Device.Settings;
    switch (Code) {
    case 0:
        return QString::number(s.Address);
    case 1:
        return QString::number(s.Speed);
    case 2:
        // A parity code from the scan's ranges is always 0 to 2; anything
        // else would be a broken scan, shown as an empty cell, not a crash.
        return s.Parity >= 0 && s.Parity < ParityNames().size() ? ParityNames()[s.Parity]
                                                                : QString();
    case 3:
        return QString::number(s.StopBits);
    case 4:
        return VersionToStr(Device.Version);
    }
    return {};
}

void TFoundDevicesModel::SetScan(const TSegmentScanThread &Scan) {
    beginResetModel();
    FFound = Scan.Found;
    FFoundColumns = Scan.GridColumns();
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
