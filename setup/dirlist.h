// The drive and directory lists of the "Runtime Directory" page.  On Linux
// the "drives" are the mounted file systems that can hold files.
#ifndef TEZ_SETUP_DIRLIST_H
#define TEZ_SETUP_DIRLIST_H

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

// A directory list: the chosen directory's ancestors, the directory itself
// and its subdirectories (sorted for the user), each indented by its depth.
// Double-click or Enter opens an entry; typing a name's first letters finds
// it.  Names are taken exactly as they are (a backslash is part of a name).
class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent);

    QString Path() const { return path_; }
    // Points the list at a directory; false (and the list unchanged) when the
    // directory cannot be listed.  PathChanged follows a change of path.
    bool SetPath(const QString& directory);

signals:
    void PathChanged(const QString& path);
    // The user opened an entry that cannot be listed; the list stays.
    void OpenFailed(const QString& path);

protected:
    // Enter opens the current entry and goes no further (it never presses
    // the dialog's default button).
    void keyPressEvent(QKeyEvent* event) override;
    // The folder icons keep to the height of the names.
    void changeEvent(QEvent* event) override;

private:
    void Open(const QListWidgetItem* item);
    void Fill();
    void AddEntry(const QString& text, const QString& fullPath, int depth, bool open);

    QString path_;
};

// A drive list offering the mounted file systems that can hold a runtime
// directory, each once, sorted.  The arrow keys move through the drives;
// Enter, or a choice in the opened list, chooses the one shown (and goes
// no further: it never presses the dialog's default button).  Leaving the
// list without choosing shows the drive of the directory again.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent);

    QString Drive() const { return currentText(); }
    // Selects the mounted file system that holds the directory.
    void PointAt(const QString& directory);

signals:
    // The user chose the drive now shown.
    void DriveChosen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Choose();

    QString pointedAt_;  // the drive of the directory list
};

// Sorts names as the user's locale orders them.
void SortForUser(QStringList& names);

// The mount points of a mount table in the form of /proc/self/mounts
// (device, mount point, type, ...; blanks in names written as \040), without
// the kernel's pseudo file systems, anything mounted below one of them, and
// mount points that are not directories; each once, sorted for the user.
QStringList StorageMounts(const QByteArray& mountTable);

// The mount table the drive list reads: /proc/self/mounts, or for tests a
// file of the same form (an empty path restores the default).
void SetMountTable(const QString& path);

// The delegate of the dialog's lists: each entry indented by its depth (an
// item's data at ListDepthRole) and the focused entry marked with a dotted
// frame in the text's colour, visible in every style.
inline constexpr int kListDepthRole = Qt::UserRole + 1;
QAbstractItemDelegate* MakeListDelegate(QObject* parent);

// An absolute, cleaned form of a directory name (relative names are taken
// from the current directory).
QString AbsoluteDirectory(const QString& directory);

#endif
