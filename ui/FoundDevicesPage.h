#pragma once

#include "app/scan/ScanSummary.h"
#include "ui/FoundDevicesModel.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;

// The page of found devices: the caption naming the scanned range (and, when
// nothing was found, the likely reason), the grid of devices, the scan's
// errors (only when there were any), the summary of the line settings
// probed and the buttons. It shows a finished scan; the window owns the scan and decides
// whether the page is shown at all.
class TFoundDevicesPage : public QWidget {
    Q_OBJECT
public:
    explicit TFoundDevicesPage(QWidget *parent = nullptr);

    // Fills the page from a finished scan. ConnectionName is the port or the
    // gateway as the user sees it.
    void ShowScan(const TSegmentScanThread &Scan, const QString &ConnectionName);

    const TFoundDevicesModel &Model() const { return *FModel; }
    const TScanSummary &Summary() const { return FSummary; }
    // Index into the scan's Found of the selected row; -1 when the row holds
    // no device (a scan that only reported errors) or none is selected.
    int SelectedDevice() const;

    QLabel *LabelScanResult;
    QTableView *DrawGridFoundDevices;
    // The splitter between the grid and the error panel; its handle is the
    // bar the user drags, shown only together with the error panel.
    QSplitter *Splitter1;
    QWidget *PanelScanErrors;
    QLabel *Label7;
    QListWidget *ListBoxScanErrors;
    // Bold, under the caption: why nothing was found.
    QLabel *LabelScanReason;
    QWidget *PanelScanSummary;
    QTableWidget *TableScanSummary;
    QLabel *LabelQuietNote;
    QLabel *LabelSuspects;
    QWidget *PanelButtons;
    QPushButton *ButtonConfigSelected;
    QPushButton *ButtonExportFound;
    QPushButton *ButtonBack;

signals:
    // "Настройки устройства" on a listed device: the line settings under
    // which it answered. Never sent while the grid lists no device.
    void ConfigSelected(const TDeviceConnSettings &Settings);
    // "Назад к начальной странице".
    void BackClicked();

private:
    void ButtonConfigSelectedClick();
    // "Сохранить список": the listed devices to a CSV or JSON file.
    void ButtonExportFoundClick();
    void ShowSummary();

    TFoundDevicesModel *FModel;
    TScanSummary FSummary;
};
