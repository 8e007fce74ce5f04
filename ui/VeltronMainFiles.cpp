// The main window's settings files (save, read, compare, accept) and the
// status line with the two write buttons that follow the changes.

#include "ui/VeltronMain.h"

#include "settings/SettingsFile.h"
#include "ui/Dialogs.h"
#include "ui/SettingsGrid.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// Saving and reading share filter and extension, so a file saved under the default extension shows
// up in the read dialog. Any kind but Save gets the reading title.
TFileDialogRequest SettingsFileRequest(TFileDialogRequest::Kind Kind) {
    TFileDialogRequest request;
    request.kind = Kind;
    request.title = Kind == TFileDialogRequest::Save
                        ? QStringLiteral("Записать настройки в файл")
                        : QStringLiteral("Прочесть настройки из файла");
    request.filter = QStringLiteral("Файлы настроек устройства|*.dat|Все файлы|*.*");
    request.defaultExt = QStringLiteral(".dat");
    return request;
}

// The program's folder with its trailing separator, as file names are shown
// relative to it.
QString ProgramFolder() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

} // namespace

void TFormMain::ButtonSaveToFileClick() {
    const QString name = AskFileName(SettingsFileRequest(TFileDialogRequest::Save));
    if (name.isEmpty())
        return;
    const TSettingsFileOutcome outcome = SaveSettingsToFile(DeviceConfig, name);
    if (!outcome.Success) {
        MessageDlg(outcome.Message, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    // Reached only after a successful save; a cancelled dialog or a failed save leaves a running
    // comparison and the remembered file name alone.
    CloseCompare();
    FState.SavedToFile(outcome.FileName);
    UpdateStatus();
}

// Only loads the file's values into the sections; callers then apply them with ApplyFileValues or
// compare against them. False covers both a cancelled dialog and a failed read, the latter already
// reported, so callers simply return.
bool TFormMain::ReadSettingsFile() {
    const QString name = AskFileName(SettingsFileRequest(TFileDialogRequest::Open));
    if (name.isEmpty())
        return false;
    const TSettingsFileOutcome outcome = ReadSettingsFromFile(DeviceConfig, name);
    if (!outcome.Success) {
        MessageDlg(outcome.Message, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return false;
    }
    FState.CurrentFileName = outcome.FileName;
    return true;
}

void TFormMain::ButtonReadFromFileClick() {
    if (!ReadSettingsFile())
        return;
    CloseCompare();
    FState.ReadFromFile();
    for (const auto &block : DeviceConfig)
        block->ApplyFileValues();
    // Must follow the loop: ConfigChanged works out the change flags from the sections, and before
    // ApplyFileValues it would still see the old values.
    ConfigChanged();
    SettingsGrid->Refresh();
}

void TFormMain::ButtonCompareWithFileClick() {
    if (!ReadSettingsFile())
        return;
    if (ConfigHasChanges(true)) {
        StartCompare();
        return;
    }
    // The newly read file matches, so a comparison still open from an earlier file has nothing
    // left to show and is ended.
    CloseCompare();
    MessageDlg(QStringLiteral("Текущие настройки не отличаются от значений из файла"),
               TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}

// Applies the values left in the sections by the last file read; the file is not opened again.
void TFormMain::ButtonAcceptFileClick() {
    for (const auto &block : DeviceConfig)
        block->ApplyFileValues();
    FState.AcceptedFileValues();
    CloseCompare();
    ConfigChanged();
}

void TFormMain::ButtonCloseCompareClick() {
    CloseCompare();
}

void TFormMain::StartCompare() {
    FState.StartedCompare();
    SettingsGrid->StartCompare();
    UpdateStatus();
}

void TFormMain::CloseCompare() {
    // This check lets callers close without knowing whether a comparison is running, as saving and
    // reading a file do.
    if (!FState.ComparingWithFile)
        return;
    FState.ClosedCompare();
    SettingsGrid->CloseCompare();
    UpdateStatus();
}

// One differing section is enough, and an empty configuration counts as unchanged. AgainstFile
// selects the file's values as the yardstick.
bool TFormMain::ConfigHasChanges(bool AgainstFile) const {
    return std::any_of(DeviceConfig.begin(), DeviceConfig.end(), [AgainstFile](const auto &block) {
        return AgainstFile ? block->HasChangesFile() : block->HasChanges();
    });
}

TConfigChanges TFormMain::Changes() const {
    // Filled by position: the file comparison comes second.
    return {ConfigHasChanges(false), ConfigHasChanges(true)};
}

// The state is updated first, because both the status text and the button flags are taken from it.
void TFormMain::ConfigChanged() {
    FState.Changed(Changes());
    UpdateStatus();
    UpdateWriteButtons();
}

void TFormMain::ConfigWritten(bool EEProm) {
    FState.Written(EEProm, Changes());
    UpdateStatus();
    UpdateWriteButtons();
}

QString TFormMain::BuildStatusText() const {
    return FState.StatusText(ConnectionName(), Changes(), ProgramFolder());
}

void TFormMain::UpdateStatus() {
    LabelConfigStatus->setText(BuildStatusText());
}

void TFormMain::UpdateWriteButtons() {
    ButtonSaveToDevice->setEnabled(FState.SaveToDeviceEnabled);
    ButtonWriteToDeviceEEPRom->setEnabled(FState.WriteEEPRomEnabled);
}
