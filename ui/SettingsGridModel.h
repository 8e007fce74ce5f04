#pragma once

// The table behind the settings grid: one row per setting of a section, the
// columns "Название настройки", "Значение", then "Из файла" while comparing
// with a file and "По умолчанию" when the section has defaults. The painting
// rules (colours, alignment) are answered by data() and headerData(), so the
// view only draws what the model says.
//
// Threading: a worker thread may write the section while the wait window
// covers the main window, and a repaint (an expose, a resize) can come at any
// time. So data() never looks at the section: it answers from a cache that
// Refresh() fills, and Refresh() is called only from main-thread handlers
// while no exchange runs.

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <vector>

class TSettingsBlock;

class TSettingsGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What a column shows.
    enum class TColumnKind { Title, Value, File, Default };

    // Text of changed values and of file values that differ.
    static constexpr QColor ChangedColor{0, 0, 255};

    explicit TSettingsGridModel(QObject *parent = nullptr);

    // Shows Block (null shows nothing) with the file column when comparing;
    // the column set is fixed here, the texts come from Refresh().
    void SetBlock(TSettingsBlock *Block, bool ComparingWithFile);
    TSettingsBlock *Block() const { return FBlock; }
    // Main thread, no exchange running: reads every text and flag again.
    void Refresh();

    TColumnKind ColumnKind(int Column) const { return FColumns.at(Column); }
    // The values shown are no longer current (the live readings when a poll
    // failed): the value column is drawn grey until they are again.
    void SetStale(bool Stale);
    bool Stale() const { return FStale; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // What the grid shows of one setting, taken on the main thread.
    struct TRow {
        QString Title;
        QString Value;
        QString File;
        QString Default;
        bool ReadOnly = false;
        bool Changed = false;
        bool ChangedFile = false;
    };

    QString CellText(const TRow &Row, TColumnKind Kind) const;

    TSettingsBlock *FBlock = nullptr;
    std::vector<TColumnKind> FColumns;
    std::vector<TRow> FRows;
    bool FStale = false;
};
