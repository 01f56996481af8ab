// The drive and directory lists of the "Runtime Directory" page.  On Linux
// the "drives" are the mounted file systems that can hold files.
#ifndef TEZ_SETUP_DIRLIST_H
#define TEZ_SETUP_DIRLIST_H

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

// A directory list: the chosen directory's ancestors, the directory itself
// and its subdirectories, each indented by its depth.  Double-click or Enter
// opens an entry; typing a name's first letters finds it.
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
// directory, each once, sorted.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent);

    QString Drive() const { return currentText(); }
    // Selects the mounted file system that holds the directory.
    void PointAt(const QString& directory);
};

// The mount points of a mount table in the form of /proc/self/mounts
// (device, mount point, type, ...; blanks in names written as \040), without
// the kernel's pseudo file systems, anything mounted below one of them, and
// mount points that are not directories; each once, sorted.
QStringList StorageMounts(const QByteArray& mountTable);

// The mount table the drive list reads: /proc/self/mounts, or for tests a
// file of the same form (an empty path restores the default).
void SetMountTable(const QString& path);

// An absolute, cleaned form of a directory name (relative names are taken
// from the current directory).
QString AbsoluteDirectory(const QString& directory);

#endif
