/*
 * Builds and fills a page of scan results: caption, device grid, error list, summary table and
 * buttons. The constructor creates and connects the widgets once; ShowScan refills them for a
 * finished scan. ShowScan loads the model first, because the row selection, the summary's test for
 * an empty result and the export read the devices from there, then shows or hides the parts
 * according to what the scan holds and ends with ShowSummary. The button handlers work on the
 * model's copy, so they do not need the scan object once ShowScan has returned.
 */
#include "ui/FoundDevicesPage.h"

#include "ui/Dialogs.h"
#include "ui/Guarded.h"
#include "ui/Widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QPushButton *Button(const QString &Text, const QString &Name, int Width, QWidget *Parent) {
    auto *button = new QPushButton(Text, Parent);
    button->setObjectName(Name);
    // At least the classic size, wider where the font needs it.
    button->setMinimumSize(qMax(Width, button->sizeHint().width()), 25);
    return button;
}

} // namespace

// The model is a child of the page and is deleted with it. It starts without columns or devices;
// ShowScan supplies both.
TFoundDevicesPage::TFoundDevicesPage(QWidget *parent)
    : QWidget(parent)
    , FModel(new TFoundDevicesModel(this)) {
    setObjectName(QStringLiteral("TabSheetFoundDevices"));

    LabelScanResult =
        Bold(Named(new QLabel(QStringLiteral("Найденные устройства"), this), "LabelScanResult"));
    LabelScanResult->setWordWrap(true);
    LabelScanReason = Bold(Named(new QLabel(this), "LabelScanReason"));
    LabelScanReason->setWordWrap(true);
    LabelScanReason->setStyleSheet(QStringLiteral("color: #a00000"));
    // Stays hidden until ShowSummary meets a scan without devices.
    LabelScanReason->hide();

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(7);
    Splitter1->setChildrenCollapsible(false);

    DrawGridFoundDevices = new QTableView(Splitter1);
    DrawGridFoundDevices->setObjectName(QStringLiteral("DrawGridFoundDevices"));
    DrawGridFoundDevices->setModel(FModel);
    DrawGridFoundDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    DrawGridFoundDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    DrawGridFoundDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DrawGridFoundDevices->setShowGrid(true);
    DrawGridFoundDevices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DrawGridFoundDevices->verticalHeader()->hide();
    DrawGridFoundDevices->horizontalHeader()->setDefaultSectionSize(120);
    // Fixed keeps the user from dragging the columns wider; with the horizontal scroll bar off
    // there would be no bar to reach a column pushed past the edge.
    DrawGridFoundDevices->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DrawGridFoundDevices->horizontalHeader()->setHighlightSections(false);
    DrawGridFoundDevices->horizontalHeader()->setStretchLastSection(false);

    PanelScanErrors = new QWidget(Splitter1);
    PanelScanErrors->setObjectName(QStringLiteral("PanelScanErrors"));
    PanelScanErrors->setMinimumHeight(100);
    auto *errorsLayout = new QVBoxLayout(PanelScanErrors);
    errorsLayout->setContentsMargins(0, 0, 0, 0);
    Label7 =
        Bold(Named(new QLabel(QStringLiteral("Ошибки сканирования"), PanelScanErrors), "Label7"));
    ListBoxScanErrors = new QListWidget(PanelScanErrors);
    ListBoxScanErrors->setObjectName(QStringLiteral("ListBoxScanErrors"));
    errorsLayout->addWidget(Label7);
    errorsLayout->addWidget(ListBoxScanErrors, 1);

    // The splitter already holds both widgets as its children; adding them again moves each to the
    // end in turn, which settles the order as grid 0, errors 1. The stretch factors, the sizes and
    // handle(1) in ShowScan count on these indexes.
    Splitter1->addWidget(DrawGridFoundDevices);
    Splitter1->addWidget(PanelScanErrors);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({300, 150});

    PanelScanSummary = Named(new QWidget(this), "PanelScanSummary");
    auto *summaryLayout = new QVBoxLayout(PanelScanSummary);
    summaryLayout->setContentsMargins(0, 6, 0, 0);
    summaryLayout->addWidget(Bold(Named(
        new QLabel(QStringLiteral("Итоги сканирования"), PanelScanSummary), "LabelScanSummary")));
    TableScanSummary = Named(new QTableWidget(PanelScanSummary), "TableScanSummary");
    TableScanSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableScanSummary->setSelectionMode(QAbstractItemView::NoSelection);
    TableScanSummary->setFocusPolicy(Qt::NoFocus);
    TableScanSummary->verticalHeader()->hide();
    // The counts share what the line settings leave of the width.
    TableScanSummary->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    TableScanSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summaryLayout->addWidget(TableScanSummary);
    LabelQuietNote = Named(new QLabel(PanelScanSummary), "LabelQuietNote");
    LabelSuspects = Bold(Named(new QLabel(PanelScanSummary), "LabelSuspects"));
    LabelSuspects->setWordWrap(true);
    summaryLayout->addWidget(LabelQuietNote);
    summaryLayout->addWidget(LabelSuspects);
    // The trailing stretch takes the spare height when ShowScan gives this panel the page, so the
    // table and the notes stay at the top.
    summaryLayout->addStretch(1);

    PanelButtons = new QWidget(this);
    PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
    PanelButtons->setFixedHeight(41);
    auto *buttonsLayout = new QHBoxLayout(PanelButtons);
    buttonsLayout->setContentsMargins(0, 8, 0, 8);
    ButtonConfigSelected = Button(QStringLiteral("Настройки устройства"),
                                  QStringLiteral("ButtonConfigSelected"), 153, PanelButtons);
    ButtonExportFound = Button(QStringLiteral("Сохранить список"),
                               QStringLiteral("ButtonExportFound"), 130, PanelButtons);
    ButtonBack = Button(QStringLiteral("Назад к начальной странице"), QStringLiteral("ButtonBack"),
                        191, PanelButtons);
    buttonsLayout->addWidget(ButtonConfigSelected);
    buttonsLayout->addWidget(ButtonExportFound);
    buttonsLayout->addWidget(ButtonBack);
    buttonsLayout->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelScanResult);
    layout->addWidget(LabelScanReason);
    // The layout puts its own spacing between the widgets as well, so only the remainder is added:
    // with a spacing of 6 the spacer is 4 and the gap comes to 10.
    layout->addSpacing(10 - layout->spacing());
    layout->addWidget(Splitter1, 1);
    layout->addWidget(PanelScanSummary);
    layout->addWidget(PanelButtons);

    connect(ButtonConfigSelected, &QPushButton::clicked, this,
            &TFoundDevicesPage::ButtonConfigSelectedClick);
    // The export works with a file, so its handler runs inside Guarded, unlike the other two
    // buttons, which only send signals.
    connect(ButtonExportFound, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonExportFoundClick(); }); });
    connect(ButtonBack, &QPushButton::clicked, this, &TFoundDevicesPage::BackClicked);
}

void TFoundDevicesPage::ShowScan(const TSegmentScanThread &Scan, const QString &ConnectionName) {
    LabelScanResult->setText(QStringLiteral("Устройства, найденные в сегменте Modbus ") +
                             ConnectionName + Scan.ScanParams());
    // Setting the scan resets the model, which clears the view's selection and current row, so a
    // row can be selected only after it.
    FModel->SetScan(Scan);
    const bool found = !Scan.Found.isEmpty();
    if (found)
        DrawGridFoundDevices->selectRow(0);
    else
        DrawGridFoundDevices->clearSelection();
    ButtonConfigSelected->setEnabled(found);
    ButtonExportFound->setEnabled(found);

    // Without errors the grid takes the whole height; with errors the
    // splitter and the panel come back between the grid and the buttons.
    // The splitter would follow the panel only on its next layout; the page
    // is to be right at once.
    ListBoxScanErrors->clear();
    ListBoxScanErrors->addItems(Scan.Errors);
    const bool errors = !Scan.Errors.isEmpty();
    PanelScanErrors->setVisible(errors);
    // handle(1) is the bar above the second widget; Qt keeps handle(0) hidden.
    Splitter1->handle(1)->setVisible(errors);
    Splitter1->refresh();
    // With nothing to list and no errors the reason and the summary take
    // the page; an empty grid would only say it again.
    Splitter1->setVisible(found || errors);
    // isVisibleTo(this) tells whether the splitter would show once the page does; isVisible() is
    // false while the page itself is hidden, and the summary would then get the stretch even
    // beside a full grid. Next to the splitter the summary has factor 0, without it 1. The cast
    // holds because the constructor installed a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->setStretchFactor(PanelScanSummary,
                                                           Splitter1->isVisibleTo(this) ? 0 : 1);

    FSummary = SummarizeScan(Scan);
    ShowSummary();
}

// Reads FSummary and the model's device list, so ShowScan calls it after setting both.
void TFoundDevicesPage::ShowSummary() {
    const bool nothing = FModel->Found().isEmpty();
    LabelScanReason->setText(nothing ? NothingFoundText(FSummary) : QString());
    LabelScanReason->setVisible(nothing);

    // clear() removes the old labels and cells but keeps the table's dimensions; the counts set
    // below fit it to the new summary.
    TableScanSummary->clear();
    TableScanSummary->setColumnCount(int(FSummary.Headers.size()));
    TableScanSummary->setHorizontalHeaderLabels(FSummary.Headers);
    TableScanSummary->setRowCount(int(FSummary.Rows.size()));
    for (int row = 0; row < FSummary.Rows.size(); ++row) {
        const QStringList &cells = FSummary.Rows[row];
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // Column 0 is aligned left when it holds the line settings; without them it is centred
            // like the other columns.
            item->setTextAlignment(column == 0 && FSummary.HasLineColumn
                                       ? Qt::AlignLeft | Qt::AlignVCenter
                                       : Qt::AlignCenter);
            TableScanSummary->setItem(row, column, item);
        }
    }
    // The line settings as wide as they need; a few rows in view, more scroll.
    if (FSummary.HasLineColumn)
        TableScanSummary->horizontalHeader()->setSectionResizeMode(0,
                                                                   QHeaderView::ResizeToContents);
    // The row heights must be settled before they are added up below. With a header of 24, a frame
    // of 1 and six rows of 20, the height is 24 + 2 + 4 * 20 = 106, and the last two rows are
    // reached by scrolling.
    TableScanSummary->resizeRowsToContents();
    int height = TableScanSummary->horizontalHeader()->sizeHint().height() +
                 2 * TableScanSummary->frameWidth();
    for (int row = 0; row < std::min<int>(int(FSummary.Rows.size()), 4); ++row)
        height += TableScanSummary->rowHeight(row);
    TableScanSummary->setFixedHeight(height);
    TableScanSummary->setVisible(!FSummary.Rows.isEmpty());
    LabelQuietNote->setText(FSummary.QuietNote);
    LabelQuietNote->setVisible(!FSummary.QuietNote.isEmpty());
    LabelSuspects->setText(FSummary.Suspects.join(QLatin1Char('\n')));
    LabelSuspects->setVisible(!FSummary.Suspects.isEmpty());
    PanelScanSummary->setVisible(!FSummary.Rows.isEmpty() || !FSummary.QuietNote.isEmpty());
}

void TFoundDevicesPage::ButtonExportFoundClick() {
    // ShowScan disables the button when nothing was found, but the constructor leaves it enabled;
    // this test covers a click before the first scan is shown.
    if (FModel->Found().isEmpty())
        return;
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Save;
    request.title = QStringLiteral("Сохранить список найденных устройств");
    request.filter = QStringLiteral("Таблица CSV|*.csv|JSON|*.json");
    request.defaultExt = QStringLiteral(".csv");
    const QString name = AskFileName(request);
    if (name.isEmpty())
        return;
    // The model's columns go along with the devices, so the list is saved with the columns the
    // grid shows.
    SaveFoundList(name, FModel->Columns(), FModel->Found());
}

// After a model reset the current index is invalid until a row is selected. The filler row has
// index 0 but fails against a size of 0, so both cases give -1.
int TFoundDevicesPage::SelectedDevice() const {
    const QModelIndex current = DrawGridFoundDevices->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    return row >= 0 && row < FModel->Found().size() ? row : -1;
}

void TFoundDevicesPage::ButtonConfigSelectedClick() {
    // With no device listed the grid's one row is empty: there is nothing to
    // open, and the click does nothing rather than reach past the list.
    const int device = SelectedDevice();
    // The signal carries a reference into the model's list, so a receiver that needs the settings
    // after another ShowScan must copy them.
    if (device >= 0)
        emit ConfigSelected(FModel->Found()[device].Settings);
}
