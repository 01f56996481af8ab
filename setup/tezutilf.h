// The setup utility's one dialog, the form tezutilf: the trace state, the
// emulator (with its preset) and the runtime directory.
#ifndef TEZ_SETUP_TEZUTILF_H
#define TEZ_SETUP_TEZUTILF_H

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class DirListBox;
class DriveListBox;

class TezutilForm : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog and runs the start sequence: centred, captioned,
    // emulator list filled, the showing page read from the store and the
    // runtime directory loaded.
    explicit TezutilForm(QWidget* parent = nullptr);

    // Writes the selected emulator's settings and copies its driver build
    // and settings file inside InstallDir.
    void ApplyEmulatorPreset(int row);

    // State the presets and the pages leave behind.
    bool copyOk() const { return CopyOk; }
    int currentRow() const { return CurrentRow; }
    QString curAttrTable() const { return CurAttrTable; }
    QString installDir() const { return InstallDir; }
    // True once a "&Close" button, the window's close or a missing trace
    // state has ended the program.
    bool hasEnded() const { return ended; }

    void reject() override;

private:
    enum class TraceDisplay { On, Off, ToOn, ToOff };

    void BuildTracePage(QWidget* page);
    void BuildEmulatorPage(QWidget* page);
    void BuildRuntimePage(QWidget* page);
    void Connect();
    QPushButton* CloseButton(QWidget* page, const char* name, int left, int top);
    QPushButton* OkButton(QWidget* page, const char* name, int left, int top);

    void TabHandler();
    void ReadTracePage();
    void ReadEmulatorPage();
    void ReadRuntimePage();
    void SetPageButtons(QPushButton* defaultButton, QPushButton* cancel);
    void EndProgram();

    void ShowTraceDisplay(TraceDisplay display);
    void OnTraceButton(int index);
    void OnTraceOk();

    int SelectedRow() const;
    void SelectRow(int row);
    void SelectAttrTable(bool alt);
    void OnRowClicked();
    void OnAttrClicked();
    void CompareWithStored();
    void OnEmulButt();
    bool CopyInstallFile(const char* source, const char* target);

    void LoadRuntimeDirectory();
    void OnDriveChanged();
    void OnInsdirChanged();
    void OnInsok();

    // Controls, named as in the form.
    QTabWidget* tabctl = nullptr;
    QLineEdit* curdir = nullptr;

    QGroupBox* Frame1 = nullptr;
    QRadioButton* TButt[2] = {};
    QGroupBox* Frame2 = nullptr;
    QLabel* trstat = nullptr;
    QLabel* outdirlab = nullptr;
    QLineEdit* outputdir = nullptr;
    QPushButton* OKButt = nullptr;
    QPushButton* TCancel = nullptr;
    QLabel* tracestat = nullptr;

    QLabel* EmLab = nullptr;
    QGroupBox* Frame3 = nullptr;
    QListWidget* emullist = nullptr;
    QGroupBox* bat_frame = nullptr;
    QLabel* bat_label = nullptr;
    QRadioButton* bat_set[2] = {};
    QPushButton* EmulButt = nullptr;
    QPushButton* ECancel = nullptr;
    QLabel* emulstat = nullptr;

    QLabel* Runlab = nullptr;
    QLineEdit* insdir = nullptr;
    DriveListBox* Drive1 = nullptr;
    DirListBox* Dir1 = nullptr;
    QPushButton* insok = nullptr;
    QPushButton* inscancel = nullptr;
    QLabel* insstat = nullptr;

    QPushButton* cancelButton = nullptr;

    // Program state.
    QString InstallDir;
    bool TraceIsOff = true;
    QString TraceFileName;
    int CurrentRow = -1;
    QString CurCommV;
    QString CurEmType;
    QString CurAttrTable;
    bool CopyOk = false;
    bool LoadingDrive = false;
    bool SettingList = false;
    bool ended = false;
};

#endif
