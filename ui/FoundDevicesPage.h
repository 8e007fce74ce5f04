#pragma once

#include "ui/FoundDevicesModel.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTableView;

// The page of found devices: the caption naming the scanned range, the grid
// of devices, the scan's errors (only when there were any) and the two
// buttons. It shows a finished scan; the window owns the scan and decides
// whether the page is shown at all.
class TFoundDevicesPage : public QWidget {
    Q_OBJECT
public:
    explicit TFoundDevicesPage(QWidget *parent = nullptr);

    // Fills the page from a finished scan. ConnectionName is the port or the
    // gateway as the user sees it.
    void ShowScan(const TSegmentScanThread &Scan, const QString &ConnectionName);

    const TFoundDevicesModel &Model() const { return *FModel; }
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
    QWidget *PanelButtons;
    QPushButton *ButtonConfigSelected;
    QPushButton *ButtonBack;

signals:
    // "Настройки устройства" on a listed device: the line settings under
    // which it answered. Never sent while the grid lists no device.
    void ConfigSelected(const TDeviceConnSettings &Settings);
    // "Назад к начальной странице".
    void BackClicked();

private:
    void ButtonConfigSelectedClick();

    TFoundDevicesModel *FModel;
};
