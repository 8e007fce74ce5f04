/*
 * Serves the settings grid from a snapshot: SetBlock picks the columns and sizes the rows, Refresh
 * copies the texts and flags of each setting into them, and data() answers painting from that copy
 * alone. A change in the section therefore stays unseen until Refresh runs. Columns are looked up
 * by kind, not by a fixed number, because the set varies with compare mode and the section's
 * defaults. The stale mark is a separate flag that affects only the colour of the value column.
 */
#include "ui/SettingsGridModel.h"

#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

TSettingsGridModel::TSettingsGridModel(QObject *parent)
    : QAbstractTableModel(parent) {}

// The order built here is what data() and headerData() look up by position. For a section with
// defaults, column 2 is Default normally, but while comparing column 2 is File and Default moves
// to 3. FStale is left as it was, so a change of section does not clear the mark.
void TSettingsGridModel::SetBlock(TSettingsBlock *Block, bool ComparingWithFile) {
    beginResetModel();
    FBlock = Block;
    FColumns.clear();
    FRows.clear();
    if (FBlock) {
        FColumns = {TColumnKind::Title, TColumnKind::Value};
        if (ComparingWithFile)
            FColumns.push_back(TColumnKind::File);
        if (FBlock->HasDefaultValues())
            FColumns.push_back(TColumnKind::Default);
        FRows.resize(FBlock->Settings.size());
    }
    endResetModel();
    // Called after the reset, so that dataChanged concerns rows the views already know; until then
    // the rows hold empty texts.
    Refresh();
}

void TSettingsGridModel::Refresh() {
    // A section keeps its settings for life, so the rows sized by SetBlock fit.
    const size_t count = FRows.size();
    // With no block FRows is empty, so the null FBlock is never dereferenced.
    for (size_t i = 0; i < count; ++i) {
        const TSetting &s = *FBlock->Settings[i];
        FRows[i] = {s.Title,    s.GetDisplayValue(), s.GetDisplayFile(), s.GetDisplayDefault(),
                    s.ReadOnly, s.HasChanged(),      s.HasChangedFile()};
    }
    // An empty table has no corner cells to name. With 3 settings and 4 columns the range is (0,
    // 0) to (2, 3).
    if (count > 0)
        emit dataChanged(index(0, 0), index(int(count) - 1, columnCount() - 1));
}

void TSettingsGridModel::SetStale(bool Stale) {
    if (FStale == Stale)
        return;
    FStale = Stale;
    // Only the foreground role is announced, since texts and backgrounds do not depend on the
    // flag.
    if (!FRows.empty())
        emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, columnCount() - 1),
                         {Qt::ForegroundRole});
}

int TSettingsGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(FRows.size());
}

int TSettingsGridModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(FColumns.size());
}

QString TSettingsGridModel::CellText(const TRow &Row, TColumnKind Kind) const {
    switch (Kind) {
    case TColumnKind::Title:
        return Row.Title;
    case TColumnKind::Value:
        return Row.Value;
    case TColumnKind::File:
        return Row.File;
    case TColumnKind::Default:
        return Row.Default;
    }
    return {};
}

QVariant TSettingsGridModel::data(const QModelIndex &index, int role) const {
    // Guards the two vector lookups below: an invalid or out-of-range index gets an empty answer.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TRow &row = FRows[size_t(index.row())];
    const TColumnKind kind = FColumns[size_t(index.column())];
    const QPalette palette = QGuiApplication::palette();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row, kind);
    case Qt::ToolTipRole:
        // Long titles do not fit the narrowest window; the tip shows them whole.
        return kind == TColumnKind::Title ? QVariant(row.Title) : QVariant();
    case Qt::ForegroundRole: {
        // Stale wins over changed: an edited value is grey, not blue, while the mark is set. The
        // file column keeps its blue.
        if (FStale && kind == TColumnKind::Value)
            return palette.color(QPalette::Disabled, QPalette::Text);
        const bool blue = (kind == TColumnKind::Value && row.Changed) ||
                          (kind == TColumnKind::File && row.ChangedFile);
        return blue ? ChangedColor : palette.color(QPalette::Text);
    }
    case Qt::BackgroundRole: {
        // Only the value column of a writable setting looks editable.
        const bool face = kind != TColumnKind::Value || row.ReadOnly;
        return QBrush(palette.color(face ? QPalette::Button : QPalette::Base));
    }
    case Qt::TextAlignmentRole:
        return int((kind == TColumnKind::Title ? Qt::AlignLeft : Qt::AlignHCenter) |
                   Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TSettingsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The row header gets nothing here, whereas the base class would number the rows.
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= FColumns.size())
        return {};
    const TColumnKind kind = FColumns[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        switch (kind) {
        case TColumnKind::Title:
            return QStringLiteral("Название настройки");
        case TColumnKind::Value:
            return QStringLiteral("Значение");
        case TColumnKind::File:
            return QStringLiteral("Из файла");
        case TColumnKind::Default:
            return QStringLiteral("По умолчанию");
        }
        return {};
    case Qt::ForegroundRole:
        return QGuiApplication::palette().color(QPalette::Text);
    case Qt::BackgroundRole:
        return QBrush(QGuiApplication::palette().color(QPalette::Button));
    case Qt::TextAlignmentRole:
        return int((kind == TColumnKind::Title ? Qt::AlignLeft : Qt::AlignHCenter) |
                   Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags TSettingsGridModel::flags(const QModelIndex &index) const {
    // Selectable for the focus rectangle; never editable in place: the grid
    // places its own editors over the cell.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
