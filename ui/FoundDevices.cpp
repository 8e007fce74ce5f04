/*
 * Builds a page that shows the outcome of a finished scan in widgets holding their own items, and
 * turns column codes into header and cell texts. The constructor creates the widgets; ShowScan
 * then refills them from a scan and may be called again for the next one. The columns come from
 * the scan as a list of codes, and the same code picks both the header and the cells under it.
 * ShowScan also records the number of devices, by which SelectedDevice tells a real row from the
 * filler row.
 */
#include "ui/FoundDevices.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

// The codes are the indexes of the table: 0 is the address, 1 the speed, 2 the parity, 3 the stop
// bits and 4 the version. FoundDeviceCell uses the same numbers in its switch, so a new code needs
// an entry in both places and a wider range check here.
QString FoundColumnHeader(int Code) {
    static const char *const Headers[] = {"Адрес", "Скорость", "Четность", "Стоп битов", "Версия"};
    if (Code < 0 || Code > 4)
        return {};
    return QString::fromUtf8(Headers[Code]);
}

QString FoundDeviceCell(int Code, const TFoundDevice &Device) {
    switch (Code) {
    case 0:
        return QString::number(Device.Settings.Address);
    case 1:
        return QString::number(Device.Settings.Speed);
    case 2:
        return ParityNames().value(Device.Settings.Parity);
    case 3:
        return QString::number(Device.Settings.StopBits);
    case 4:
        return VersionToStr(Device.Version);
    }
    return {};
}

TFoundDevicesPage::TFoundDevicesPage(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetFoundDevices"));
    auto *layout = new QVBoxLayout(this);

    LabelScanResult = new QLabel(QStringLiteral("Найденные устройства"), this);
    LabelScanResult->setObjectName(QStringLiteral("LabelScanResult"));
    LabelScanResult->setWordWrap(true);
    QFont bold = LabelScanResult->font();
    bold.setBold(true);
    LabelScanResult->setFont(bold);
    layout->addWidget(LabelScanResult);
    layout->addSpacing(10);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setHandleWidth(7);
    // A widget created with the splitter as its parent joins it by itself, so the order of
    // creation puts the grid above the errors.
    DrawGridFoundDevices = new QTableWidget(Splitter1);
    DrawGridFoundDevices->setObjectName(QStringLiteral("DrawGridFoundDevices"));
    DrawGridFoundDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    DrawGridFoundDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    DrawGridFoundDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGridFoundDevices->verticalHeader()->hide();
    DrawGridFoundDevices->horizontalHeader()->setDefaultSectionSize(120);
    DrawGridFoundDevices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    PanelScanErrors = new QWidget(Splitter1);
    PanelScanErrors->setObjectName(QStringLiteral("PanelScanErrors"));
    PanelScanErrors->setMinimumHeight(100);
    auto *errors = new QVBoxLayout(PanelScanErrors);
    errors->setContentsMargins(0, 0, 0, 0);
    auto *label7 = new QLabel(QStringLiteral("Ошибки сканирования"), PanelScanErrors);
    label7->setObjectName(QStringLiteral("Label7"));
    label7->setFont(bold);
    errors->addWidget(label7);
    ListBoxScanErrors = new QListWidget(PanelScanErrors);
    ListBoxScanErrors->setObjectName(QStringLiteral("ListBoxScanErrors"));
    errors->addWidget(ListBoxScanErrors);
    // Index 0 is the grid: it takes the extra height when the page grows, while the error panel
    // keeps its own.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setSizes({300, 150});
    layout->addWidget(Splitter1, 1);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("PanelButtons"));
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 8, 0, 8);
    ButtonConfigSelected = new QPushButton(QStringLiteral("Настройки устройства"), buttons);
    ButtonConfigSelected->setObjectName(QStringLiteral("ButtonConfigSelected"));
    ButtonConfigSelected->setMinimumSize(153, 25);
    ButtonBack = new QPushButton(QStringLiteral("Назад к начальной странице"), buttons);
    ButtonBack->setObjectName(QStringLiteral("ButtonBack"));
    ButtonBack->setMinimumSize(191, 25);
    row->addWidget(ButtonConfigSelected);
    row->addWidget(ButtonBack);
    row->addStretch(1);
    layout->addWidget(buttons);
}

void TFoundDevicesPage::ShowScan(const TSegmentScanThread &Scan, const QString &ConnectionName) {
    LabelScanResult->setText(QStringLiteral("Устройства, найденные в сегменте Modbus ") +
                             ConnectionName + Scan.ScanParams());
    const TIntegerArray columns = Scan.GridColumns();
    FFoundCount = Scan.Found.size();
    // clear() drops the header labels along with the items, so the headers have to be set again on
    // each call.
    DrawGridFoundDevices->clear();
    DrawGridFoundDevices->setColumnCount(int(columns.size()));
    // An empty scan still shows one (empty) row under the header.
    DrawGridFoundDevices->setRowCount(int(std::max<qsizetype>(FFoundCount, 1)));
    QStringList headers;
    for (qint32 code : columns)
        headers << FoundColumnHeader(code);
    DrawGridFoundDevices->setHorizontalHeaderLabels(headers);
    for (qsizetype row = 0; row < FFoundCount; ++row) {
        for (qsizetype col = 0; col < columns.size(); ++col) {
            auto *item = new QTableWidgetItem(FoundDeviceCell(columns[col], Scan.Found[row]));
            item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item.
            DrawGridFoundDevices->setItem(int(row), int(col), item);
        }
    }
    DrawGridFoundDevices->selectRow(0);

    ListBoxScanErrors->clear();
    ListBoxScanErrors->addItems(Scan.Errors);
    PanelScanErrors->setVisible(!Scan.Errors.isEmpty());
}

// ShowScan selects row 0 even when it is the filler row. With FFoundCount 0 the test 0 < 0 fails
// and the result is -1; with three devices the rows 0 to 2 pass.
int TFoundDevicesPage::SelectedDevice() const {
    const int row = DrawGridFoundDevices->currentRow();
    return row >= 0 && row < FFoundCount ? row : -1;
}
