#include "ui/SettingsGrid.h"
#include "ui/Guarded.h"
#include "ui/Widgets.h"

#include "settings/SettingEdit.h"
#include "settings/SettingKinds.h"
#include "share/Exceptions.h"
#include "ui/Dialogs.h"
#include "ui/SettingsGridModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <QWheelEvent>

#include <functional>

namespace {

constexpr int RowHeight = 24;
constexpr int ColumnWidth = 120;
constexpr int TitleIndent = 8;
constexpr int CompareBarHeight = 31;
constexpr int SpeedButtonWidth = 23;

// One cell the way the grid draws every cell: its background, then its text
// on one line, vertically centred, the title column indented.
void PaintCell(QPainter &P, const QRect &Cell, const QFont &Font, const QString &Text,
               const QBrush &Background, const QColor &Foreground, Qt::Alignment Alignment) {
    P.save();
    P.setClipRect(Cell);
    P.fillRect(Cell, Background);
    QRect textRect = Cell;
    if (Alignment & Qt::AlignLeft)
        textRect.adjust(TitleIndent, 0, 0, 0);
    P.setFont(Font);
    P.setPen(Foreground);
    const QString shown = QFontMetrics(Font).elidedText(Text, Qt::ElideRight, textRect.width());
    P.drawText(textRect, int(Alignment) | Qt::TextSingleLine, shown);
    P.restore();
}

void PaintModelCell(QPainter &P, const QRect &Cell, const QFont &Font, const QVariant &Text,
                    const QVariant &Background, const QVariant &Foreground,
                    const QVariant &Alignment) {
    PaintCell(P, Cell, Font, Text.toString(), Background.value<QBrush>(),
              Foreground.value<QColor>(), Qt::Alignment(Alignment.toInt()));
}

// The cells of the grid: the model's colours and alignment, no selection
// highlight, a dotted focus rectangle on the current cell.
class TGridCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *P, const QStyleOptionViewItem &Option,
               const QModelIndex &Index) const override {
        PaintModelCell(*P, Option.rect, Option.font, Index.data(Qt::DisplayRole),
                       Index.data(Qt::BackgroundRole), Index.data(Qt::ForegroundRole),
                       Index.data(Qt::TextAlignmentRole));
        if (Option.state & QStyle::State_HasFocus) {
            P->save();
            P->setPen(QPen(Option.palette.color(QPalette::Text), 1, Qt::DotLine));
            P->drawRect(Option.rect.adjusted(2, 1, -3, -2));
            P->restore();
        }
    }
};

// The header row drawn like the grid's other fixed cells, with grid lines.
class TGridHeader : public QHeaderView {
public:
    TGridHeader(const QColor &GridColor, QWidget *Parent)
        : QHeaderView(Qt::Horizontal, Parent)
        , FGridColor(GridColor) {}

protected:
    void paintSection(QPainter *P, const QRect &Rect, int Section) const override {
        const auto role = [&](int Role) {
            return model()->headerData(Section, orientation(), Role);
        };
        PaintModelCell(*P, Rect.adjusted(0, 0, -1, -1), font(), role(Qt::DisplayRole),
                       role(Qt::BackgroundRole), role(Qt::ForegroundRole),
                       role(Qt::TextAlignmentRole));
        P->save();
        P->setPen(FGridColor);
        P->drawLine(Rect.topRight(), Rect.bottomRight());
        P->drawLine(Rect.bottomLeft(), Rect.bottomRight());
        P->restore();
    }

private:
    QColor FGridColor;
};

// What the edit field lets the user type: a text TextAdmitted admits for
// the setting being edited, the rule pidcfg's --set holds values to. While
// typing, a text that digits would still complete (nothing yet, a lone minus
// or separator) is Intermediate.
class TAdmittedTextValidator : public QValidator {
public:
    TAdmittedTextValidator(std::function<const TSetting *()> Setting, QObject *Parent)
        : QValidator(Parent)
        , FSetting(std::move(Setting)) {}

    State validate(QString &Input, int &) const override {
        const TSetting *setting = FSetting();
        if (!setting || TextAdmitted(*setting, Input))
            return Acceptable;
        return TextAdmitted(*setting, Input + u'0') ? Intermediate : Invalid;
    }

private:
    std::function<const TSetting *()> FSetting;
};

// Qt must not see an exception leave a handler: the error is shown with its
// text and the program goes on.

} // namespace

TSettingsGrid::TSettingsGrid(QWidget *parent)
    : QWidget(parent)
    , PanelCompareWithFile(Named(new QFrame(this), "PanelCompareWithFile"))
    , ButtonAcceptFile(
          Named(new QPushButton(QStringLiteral("Принять значения из файла"), PanelCompareWithFile),
                "ButtonAcceptFile"))
    , ButtonCloseCompare(
          Named(new QPushButton(QStringLiteral("Завершить сравнение"), PanelCompareWithFile),
                "ButtonCloseCompare"))
    , TabControlDeviceSettingsSections(Named(new QTabBar(this), "TabControlDeviceSettingsSections"))
    , DrawGridConfigValues(Named(new QTableView(this), "DrawGridConfigValues"))
    , ComboBoxEditValue(Named(new QComboBox(this), "ComboBoxEditValue"))
    , PanelEditValue(Named(new QFrame(this), "PanelEditValue"))
    , EditValue(Named(new QLineEdit(PanelEditValue), "EditValue"))
    , SpeedButtonOkEditValue(Named(new QToolButton(PanelEditValue), "SpeedButtonOkEditValue"))
    , SpeedButtonCancelEditValue(
          Named(new QToolButton(PanelEditValue), "SpeedButtonCancelEditValue"))
    , FModel(new TSettingsGridModel(this)) {
    setObjectName(QStringLiteral("SettingsGrid"));

    // The compare bar, hidden outside compare mode.
    PanelCompareWithFile->setFixedHeight(CompareBarHeight);
    auto *barLayout = new QHBoxLayout(PanelCompareWithFile);
    barLayout->setContentsMargins(0, 2, 0, 4);
    barLayout->addWidget(ButtonAcceptFile);
    barLayout->addWidget(ButtonCloseCompare);
    barLayout->addStretch();
    PanelCompareWithFile->hide();
    connect(ButtonAcceptFile, &QPushButton::clicked, this, &TSettingsGrid::AcceptFileValuesClicked);
    connect(ButtonCloseCompare, &QPushButton::clicked, this, &TSettingsGrid::CloseCompareClicked);

    // Section tabs: they choose what the grid shows and never take the focus
    // from an open editor.
    TabControlDeviceSettingsSections->setFocusPolicy(Qt::NoFocus);
    TabControlDeviceSettingsSections->setExpanding(false);
    TabControlDeviceSettingsSections->setDocumentMode(true);
    connect(TabControlDeviceSettingsSections, &QTabBar::currentChanged, this,
            &TSettingsGrid::TabControlDeviceSettingsSectionsChange);

    QTableView *grid = DrawGridConfigValues;
    QStyleOptionViewItem gridOption;
    gridOption.initFrom(grid);
    const QColor gridColor = QColor::fromRgba(
        QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &gridOption, grid)));
    grid->setHorizontalHeader(new TGridHeader(gridColor, grid));
    grid->setModel(FModel);
    grid->setItemDelegate(new TGridCellDelegate(grid));
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumSectionSize(RowHeight);
    grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    grid->horizontalHeader()->setFixedHeight(RowHeight);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setDefaultSectionSize(ColumnWidth);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->viewport()->installEventFilter(this);
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TSettingsGrid::DrawGridConfigValuesTopLeftChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelCompareWithFile);
    layout->addWidget(TabControlDeviceSettingsSections);
    layout->addWidget(grid, 1);

    // The editors float over the value cell; the layout does not place them.
    ComboBoxEditValue->setEditable(false);
    ComboBoxEditValue->hide();
    ComboBoxEditValue->installEventFilter(this);
    connect(ComboBoxEditValue, &QComboBox::activated, this,
            &TSettingsGrid::ComboBoxEditValueChange);

    PanelEditValue->setFrameShape(QFrame::NoFrame);
    PanelEditValue->setAutoFillBackground(true);
    auto *panelLayout = new QHBoxLayout(PanelEditValue);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(EditValue, 1);
    const auto speedButton = [&](QToolButton *Button, QStyle::StandardPixmap Icon) {
        // Like the edit field's own speed buttons: flat, never focused, so a
        // click leaves the focus in the edit field.
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setAutoRaise(true);
        Button->setIcon(style()->standardIcon(Icon));
        Button->setFixedWidth(SpeedButtonWidth);
        Button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        panelLayout->addWidget(Button);
    };
    speedButton(SpeedButtonOkEditValue, QStyle::SP_DialogApplyButton);
    speedButton(SpeedButtonCancelEditValue, QStyle::SP_DialogCancelButton);
    SpeedButtonOkEditValue->setToolTip(QStringLiteral("OK"));
    SpeedButtonCancelEditValue->setToolTip(QStringLiteral("Отмена"));
    connect(SpeedButtonOkEditValue, &QToolButton::clicked, this,
            &TSettingsGrid::SpeedButtonOkEditValueClick);
    connect(SpeedButtonCancelEditValue, &QToolButton::clicked, this,
            &TSettingsGrid::SpeedButtonCancelEditValueClick);
    EditValue->setValidator(
        new TAdmittedTextValidator([this] { return FCurrentSetting; }, EditValue));
    EditValue->installEventFilter(this);
    PanelEditValue->hide();
}

TSettingsGrid::~TSettingsGrid() {
    // Children are destroyed after this body; an edit field losing the focus
    // then must not commit into a half-destroyed grid.
    FPanelEditLock = true;
    FCurrentSetting = nullptr;
    ComboBoxEditValue->removeEventFilter(this);
    EditValue->removeEventFilter(this);
    // Its validator asks this grid for the setting being edited.
    EditValue->setValidator(nullptr);
    if (FWheelWindow)
        FWheelWindow->removeEventFilter(this);
}

void TSettingsGrid::SetConfig(TDeviceConfig *DeviceConfig) {
    HideEditors();
    FDeviceConfig = DeviceConfig;
    FCurrentConfigSection = nullptr;
    FCurrentSetting = nullptr;
    FModel->SetBlock(nullptr, FComparingWithFile);
    const QSignalBlocker blocker(TabControlDeviceSettingsSections);
    while (TabControlDeviceSettingsSections->count() > 0)
        TabControlDeviceSettingsSections->removeTab(0);
    if (FDeviceConfig)
        for (const auto &block : *FDeviceConfig)
            TabControlDeviceSettingsSections->addTab(block->Title);
    TabControlDeviceSettingsSections->setCurrentIndex(0);
}

void TSettingsGrid::ShowConfigSection(int Index) {
    {
        const QSignalBlocker blocker(TabControlDeviceSettingsSections);
        TabControlDeviceSettingsSections->setCurrentIndex(Index);
    }
    ShowConfigSection();
}

void TSettingsGrid::ShowConfigSection() {
    // An editor left open would float over a cell of another section.
    HideEditors();
    const int i = TabControlDeviceSettingsSections->currentIndex();
    if (!FDeviceConfig || i < 0 || size_t(i) >= FDeviceConfig->size()) {
        ShowError(QStringLiteral("Внутренняя ошибка программы, не найден раздел настроек номер %1")
                      .arg(i + 1));
        return;
    }
    FCurrentConfigSection = (*FDeviceConfig)[size_t(i)].get();
    FModel->SetBlock(FCurrentConfigSection, FComparingWithFile);
    FModel->SetStale(FStaleSection && FStaleSection == FCurrentConfigSection);
    if (FModel->rowCount() > 0)
        DrawGridConfigValues->setCurrentIndex(FModel->index(0, 1));
    AdjustGridColumns();
}

void TSettingsGrid::AdjustGridColumns() {
    // The header stretches the title column to whatever the fixed columns and
    // the vertical scroll bar (when the section needs one) leave.
    QHeaderView *header = DrawGridConfigValues->horizontalHeader();
    for (int c = 0; c < FModel->columnCount(); ++c) {
        if (c == 0) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(c, QHeaderView::Fixed);
            header->resizeSection(c, ColumnWidth);
        }
    }
}

void TSettingsGrid::Refresh() {
    FModel->Refresh();
}

void TSettingsGrid::SetStaleSection(const TSettingsBlock *Block) {
    FStaleSection = Block;
    FModel->SetStale(Block && Block == FCurrentConfigSection);
}

void TSettingsGrid::StartCompare() {
    FComparingWithFile = true;
    ShowConfigSection();
    PanelCompareWithFile->show();
}

void TSettingsGrid::CloseCompare() {
    if (!FComparingWithFile)
        return;
    FComparingWithFile = false;
    PanelCompareWithFile->hide();
    ShowConfigSection();
}

void TSettingsGrid::TabControlDeviceSettingsSectionsChange() {
    ShowConfigSection();
}

void TSettingsGrid::DrawGridConfigValuesMouseUp() {
    const QModelIndex current = DrawGridConfigValues->currentIndex();
    if (!current.isValid() ||
        FModel->ColumnKind(current.column()) != TSettingsGridModel::TColumnKind::Value) {
        FCurrentSetting = nullptr;
        return;
    }
    FCurrentSetting = FCurrentConfigSection->Settings[size_t(current.row())].get();
    if (FCurrentSetting->ReadOnly)
        return;

    QRect cell = DrawGridConfigValues->visualRect(current);
    cell.moveTopLeft(DrawGridConfigValues->viewport()->mapTo(this, cell.topLeft()));
    const QString shown = FCurrentSetting->GetDisplayValue();
    if (FCurrentSetting->ValuesList && !FCurrentSetting->ValuesList->isEmpty()) {
        ComboBoxEditValue->setGeometry(cell);
        ComboBoxEditValue->clear();
        ComboBoxEditValue->addItems(*FCurrentSetting->ValuesList);
        // A value beyond the list (shown as a number) selects nothing.
        ComboBoxEditValue->setCurrentIndex(int(FCurrentSetting->ValuesList->indexOf(shown)));
        ComboBoxEditValue->show();
        ComboBoxEditValue->raise();
        ComboBoxEditValue->setFocus(Qt::OtherFocusReason);
    } else {
        EditValue->setText(shown);
        PanelEditValue->setGeometry(cell);
        PanelEditValue->show();
        PanelEditValue->raise();
        EditValue->setFocus(Qt::OtherFocusReason);
        EditValue->selectAll();
    }
}

void TSettingsGrid::DrawGridConfigValuesTopLeftChanged() {
    HideEditors();
}

void TSettingsGrid::ValueEdited(const TSettingEdit &Edit) {
    if (Edit.Status == TEditStatus::Refused)
        ShowError(Edit.Problem);
    if (Edit.Status != TEditStatus::Changed)
        return;
    // A dependency may have moved another setting of the section too; the
    // whole section is taken again.
    FModel->Refresh();
    emit ConfigChanged();
}

void TSettingsGrid::ComboBoxEditValueChange() {
    Guarded([&] {
        if (FCurrentConfigSection && FCurrentSetting)
            ValueEdited(EditSettingIndex(*FCurrentConfigSection, *FCurrentSetting,
                                         ComboBoxEditValue->currentIndex()));
    });
    HideEditors();
}

void TSettingsGrid::SpeedButtonOkEditValueClick() {
    if (FPanelEditLock)
        return;
    FPanelEditLock = true;
    const auto unlock = qScopeGuard([&] { FPanelEditLock = false; });
    Guarded([&] {
        if (FCurrentConfigSection && FCurrentSetting)
            ValueEdited(
                EditSettingText(*FCurrentConfigSection, *FCurrentSetting, EditValue->text()));
    });
    // The edit field's exit, when it comes now, finds the lock set.
    HideEditors();
}

void TSettingsGrid::SpeedButtonCancelEditValueClick() {
    if (FPanelEditLock)
        return;
    FPanelEditLock = true;
    const auto unlock = qScopeGuard([&] { FPanelEditLock = false; });
    // The edit field's exit fires while locked, so the typed text is dropped.
    HideEditors();
}

bool TSettingsGrid::EditValueKeyPress(QKeyEvent *Key) {
    // What may be typed or pasted is the validator's to say. Escape does not
    // cancel: the edit stays open.
    if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter)
        return false;
    SpeedButtonOkEditValueClick();
    return true;
}

void TSettingsGrid::CommitEditor() {
    // A pick in the drop-down is taken when it is made; only typed text waits.
    if (PanelEditValue->isVisible())
        SpeedButtonOkEditValueClick();
}

bool TSettingsGrid::EditorShown() const {
    return ComboBoxEditValue->isVisible() || PanelEditValue->isVisible();
}

void TSettingsGrid::HideEditors() {
    if (!EditorShown())
        return;
    // Only an editor that still holds the focus hands it to the grid: on an
    // exit the focus is already on its way to where the user went.
    QWidget *focus = QApplication::focusWidget();
    if (focus == ComboBoxEditValue || PanelEditValue->isAncestorOf(focus))
        DrawGridConfigValues->setFocus(Qt::OtherFocusReason);
    ComboBoxEditValue->hide();
    PanelEditValue->hide();
}

bool TSettingsGrid::MouseWheelHandler(QObject *Target, QWheelEvent *Wheel) {
    if (!EditorShown())
        return false;
    HideEditors();
    QWidget *viewport = DrawGridConfigValues->viewport();
    if (Target == viewport)
        return false; // the grid scrolls by itself
    // Over an editor: the grid scrolls by the wheel's amount instead.
    QWheelEvent forwarded(viewport->mapFromGlobal(Wheel->globalPosition()), Wheel->globalPosition(),
                          Wheel->pixelDelta(), Wheel->angleDelta(), Wheel->buttons(),
                          Wheel->modifiers(), Wheel->phase(), Wheel->inverted(), Wheel->source());
    QCoreApplication::sendEvent(viewport, &forwarded);
    return true;
}

bool TSettingsGrid::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Wheel:
        return MouseWheelHandler(watched, static_cast<QWheelEvent *>(event));
    case QEvent::MouseButtonRelease:
        if (watched == DrawGridConfigValues->viewport())
            DrawGridConfigValuesMouseUp();
        break;
    case QEvent::KeyPress:
        if (watched == EditValue)
            return EditValueKeyPress(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::FocusOut: {
        // The exit of an editor. Leaving the window is none, and neither is
        // the focus moving into the drop-down's own list while it is open.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        QWidget *focus = QApplication::focusWidget();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason ||
            (focus && focus->window() == ComboBoxEditValue->view()->window()))
            break;
        if (watched == EditValue)
            SpeedButtonOkEditValueClick();
        else if (watched == ComboBoxEditValue && ComboBoxEditValue->isVisible())
            ComboBoxEditValueChange();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TSettingsGrid::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The wheel anywhere over the window closes an open editor: the window
    // sees every wheel turn that its controls leave unused.
    if (FWheelWindow != window()) {
        if (FWheelWindow)
            FWheelWindow->removeEventFilter(this);
        FWheelWindow = window();
        FWheelWindow->installEventFilter(this);
    }
}

void TSettingsGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    AdjustGridColumns();
}
