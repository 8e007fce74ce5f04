#pragma once

// Message boxes in a larger, bold font, centred over the main window: the
// standard boxes are small and open wherever their parent happens to be.

#include <QObject>
#include <QString>

class QWidget;

struct TEnlargeSettings {
    QString FontName = QStringLiteral("Arial");
    int FontSize = 12; // points
    bool FontBold = true;
    // Over the main window (the first visible QMainWindow) when there is one,
    // else over the screen.
    bool CenterOnMainForm = false;
};

// While it exists, every QMessageBox and QInputDialog of the application,
// those Qt shows itself included, is restyled when it is shown and whenever
// it becomes the active window: it takes the font of the settings, its
// margins and spacing grow by the larger of the height and width ratios of
// the new font to its old one, and it is centred. A second activation finds
// the new font in place, so the box does not grow again. A box with a
// non-zero property "Tag" is left alone.
class TEnlargeMsgDlg : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application, which must exist.
    explicit TEnlargeMsgDlg(const TEnlargeSettings &Settings = {});
    ~TEnlargeMsgDlg() override;

    // Restyles Form if it is a box of the kinds above.
    void EnlargeMessageDlg(QWidget *Form);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool IsMessageForm(const QWidget *Form) const;
    void EnlargeForm(QWidget *Form);
    void CenterForm(QWidget *Form) const;

    TEnlargeSettings FSettings;
};
