#pragma once

// The settings grid of the device page: the compare bar, the section tabs,
// the grid of one section and the two editors that open over a value cell
// (a drop-down list for settings with a list of values, an edit field with
// OK and Cancel for the others). The main window hosts it, hands it its
// sections and answers its signals; the grid touches the sections only in
// main-thread handlers, never while painting (see TSettingsGridModel).

#include "settings/SettingsStore.h"

#include <QPointer>
#include <QWidget>

struct TSettingEdit;

class QComboBox;
class QFrame;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTableView;
class QToolButton;
class QWheelEvent;
class TSetting;
class TSettingsGridModel;

class TSettingsGrid : public QWidget {
    Q_OBJECT
public:
    explicit TSettingsGrid(QWidget *parent = nullptr);
    ~TSettingsGrid() override;

    // The window's sections (not owned; they outlive the grid). The section
    // tabs become their titles, the first tab selected; nothing is shown
    // until ShowConfigSection.
    void SetConfig(TDeviceConfig *DeviceConfig);

    // Shows the section of the selected tab, the value of its first setting
    // current. After a read, when the tab changes and when compare mode
    // starts or ends.
    void ShowConfigSection();
    // Selects tab Index first (after a read the window shows tab 0).
    void ShowConfigSection(int Index);
    // The title column takes the width the other columns (120 each) leave.
    void AdjustGridColumns();
    // Takes the values of the shown section again; main thread, no exchange
    // running (after an exchange or a file action has changed values).
    void Refresh();

    // The section whose values are not current (drawn grey while it is
    // shown), or none.
    void SetStaleSection(const TSettingsBlock *Block);

    // Takes the text of an open edit field as OK would: before the user
    // leaves the device or closes the program, so a typed value is not lost.
    void CommitEditor();

    // Compare mode: the file column and the compare bar. The window keeps
    // its own flags and status line.
    void StartCompare();
    void CloseCompare();
    bool ComparingWithFile() const { return FComparingWithFile; }

    TSettingsBlock *CurrentConfigSection() const { return FCurrentConfigSection; }
    TSetting *CurrentSetting() const { return FCurrentSetting; }
    TSettingsGridModel *Model() const { return FModel; }

signals:
    // A value was edited: the window refreshes its status line and buttons.
    void ConfigChanged();
    // The two buttons of the compare bar.
    void AcceptFileValuesClicked();
    void CloseCompareClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void TabControlDeviceSettingsSectionsChange();
    void DrawGridConfigValuesMouseUp();
    void DrawGridConfigValuesTopLeftChanged();
    void ComboBoxEditValueChange();
    void SpeedButtonOkEditValueClick();
    void SpeedButtonCancelEditValueClick();
    // True when the key was taken here (Enter commits the text).
    bool EditValueKeyPress(QKeyEvent *Key);
    // True when the wheel event was dealt with here.
    bool MouseWheelHandler(QObject *Target, QWheelEvent *Wheel);
    // Hides both editors, the focus going to the grid first so that an open
    // edit field is left the way a click elsewhere leaves it.
    void HideEditors();
    bool EditorShown() const;
    // After CurrentSetting took a new value.
    void ValueEdited(const TSettingEdit &Edit);

    QFrame *PanelCompareWithFile;
    QPushButton *ButtonAcceptFile;
    QPushButton *ButtonCloseCompare;
    QTabBar *TabControlDeviceSettingsSections;
    QTableView *DrawGridConfigValues;
    QComboBox *ComboBoxEditValue;
    QFrame *PanelEditValue;
    QLineEdit *EditValue;
    QToolButton *SpeedButtonOkEditValue;
    QToolButton *SpeedButtonCancelEditValue;
    TSettingsGridModel *FModel;

    TDeviceConfig *FDeviceConfig = nullptr;
    TSettingsBlock *FCurrentConfigSection = nullptr;
    TSetting *FCurrentSetting = nullptr;
    const TSettingsBlock *FStaleSection = nullptr;
    bool FPanelEditLock = false;
    bool FComparingWithFile = false;
    // The window whose unused wheel turns close the editors.
    QPointer<QWidget> FWheelWindow;
};
