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
    // Whether the row's emulator library can be loaded where the driver
    // looks for it; where it cannot, a box naming it asks whether to write
    // the preset anyway.  True to go on.
    bool ConfirmPresetLibrary(int row);

    // State the presets and the pages leave behind.
    bool CopyOk() const { return copyOk_; }
    int CurrentRow() const { return currentRow_; }
    QString CurAttrTable() const { return curAttrTable_; }
    QString InstallDir() const { return installDir_; }
    // True once a "&Close" button, the window's close or a missing trace
    // state has ended the program.
    bool HasEnded() const { return ended_; }
    // The scale of the design the form is laid out at (1 where the captions
    // fit the design), and how far the pages' controls moved down to clear
    // the tab row.
    double LayoutScale() const { return scale_; }
    int PageShift() const { return pageShift_; }

    void reject() override;

protected:
    // The dialog is never left iconified: a window manager that iconifies
    // it anyway (the modal dialog then has no task bar entry to come back
    // from) sees it restored at once.
    void changeEvent(QEvent* event) override;

private:
    enum class TraceDisplay { On, Off, ToOn, ToOff };

    void BuildTracePage(QWidget* page);
    void BuildEmulatorPage(QWidget* page);
    void BuildRuntimePage(QWidget* page);
    void Connect();
    QPushButton* CloseButton(QWidget* page, const char* name, int left, int top);
    QPushButton* OkButton(QWidget* page, const char* name, int left, int top);
    void ChooseFont();
    // Lays the form out at a scale of the design: every control from its
    // place in twips, the pages' controls below the real tab row.
    void SetScale(double scale);
    void PlaceControls();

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
    void ShowAttrTableFor(int row);
    void CompareWithStored();
    void OnEmulButt();
    bool CopyInstallFile(const char* source, const char* target);

    void LoadRuntimeDirectory();
    void FollowDirectory(const QString& path);
    void OnDriveChanged();
    void OnInsdirChanged();
    void OnInsok();

    // Controls, each with its name in the form (its object name).
    QTabWidget* tabs_ = nullptr;         // tabctl
    QLineEdit* storedDirBox_ = nullptr;  // curdir

    QGroupBox* traceStateFrame_ = nullptr;     // Frame1
    QRadioButton* traceStateButtons_[2] = {};  // TButt(0), TButt(1)
    QGroupBox* traceDisplayFrame_ = nullptr;   // Frame2
    QLabel* traceStateLabel_ = nullptr;        // trstat
    QLabel* traceFileLabel_ = nullptr;         // outdirlab
    QLineEdit* traceFileBox_ = nullptr;        // outputdir
    QPushButton* traceOk_ = nullptr;           // OKButt
    QPushButton* traceClose_ = nullptr;        // TCancel
    QLabel* traceStatus_ = nullptr;            // tracestat

    QLabel* emulatorHeading_ = nullptr;       // EmLab
    QGroupBox* emulatorFrame_ = nullptr;      // Frame3
    QListWidget* emulatorList_ = nullptr;     // emullist
    QGroupBox* attrTableFrame_ = nullptr;     // bat_frame
    QLabel* attrTableLabel_ = nullptr;        // bat_label
    QRadioButton* attrTableButtons_[2] = {};  // bat_set(0), bat_set(1)
    QPushButton* emulatorOk_ = nullptr;       // EmulButt
    QPushButton* emulatorClose_ = nullptr;    // ECancel
    QLabel* emulatorStatus_ = nullptr;        // emulstat

    QLabel* runtimeHeading_ = nullptr;     // Runlab
    QLineEdit* runtimeDirBox_ = nullptr;   // insdir
    DriveListBox* driveList_ = nullptr;    // Drive1
    DirListBox* dirList_ = nullptr;        // Dir1
    QPushButton* runtimeOk_ = nullptr;     // insok
    QPushButton* runtimeClose_ = nullptr;  // inscancel
    QLabel* runtimeStatus_ = nullptr;      // insstat

    QPushButton* cancelButton_ = nullptr;

    // Program state.
    QString installDir_;
    bool traceIsOff_ = true;
    QString traceFileName_;
    int currentRow_ = -1;
    QString curCommV_;
    QString curEmType_;
    QString curAttrTable_;
    bool copyOk_ = false;
    bool loadingDrive_ = false;
    bool settingList_ = false;
    bool ended_ = false;
    double scale_ = 1.0;
    int pageShift_ = 0;
    bool placing_ = false;
};

#endif
