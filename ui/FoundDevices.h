#pragma once

#include "procedures/SegmentScan.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTableWidget;

// Header of a column code of the found-devices grid, and the text of a
// device under it; a code outside 0 to 4 gives empty texts.
QString FoundColumnHeader(int Code);
QString FoundDeviceCell(int Code, const TFoundDevice &Device);

// The page of devices found by a scan: the caption, one row per device (at
// least one row, empty when nothing answered), the scan's errors below when
// there are any, and the two buttons. It shows a copy of what the finished
// scan found; the window owns the scan itself.
class TFoundDevicesPage : public QWidget {
    Q_OBJECT
public:
    explicit TFoundDevicesPage(QWidget *parent = nullptr);

    void ShowScan(const TSegmentScanThread &Scan, const QString &ConnectionName);
    // Index into the scan's Found of the selected row; -1 when it holds no device.
    int SelectedDevice() const;

    QPushButton *ButtonConfigSelected = nullptr;
    QPushButton *ButtonBack = nullptr;

private:
    QLabel *LabelScanResult = nullptr;
    QTableWidget *DrawGridFoundDevices = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *PanelScanErrors = nullptr;
    QListWidget *ListBoxScanErrors = nullptr;
    qsizetype FFoundCount = 0;
};
