// The drive and directory lists of the "Runtime Directory" page.  On Linux
// the "drives" are the mounted file systems.
#ifndef TEZ_SETUP_DIRLIST_H
#define TEZ_SETUP_DIRLIST_H

#include <QComboBox>
#include <QListWidget>
#include <QString>

// A directory list: the chosen directory's ancestors, the directory itself
// and its subdirectories.  Double-click (or Enter) opens an entry.
class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent);

    QString Path() const { return path_; }
    // Points the list at a directory; false (and the list unchanged) when the
    // directory cannot be listed.  pathChanged follows a change of path.
    bool SetPath(const QString& directory);

signals:
    void PathChanged(const QString& path);

private:
    void Fill();
    void AddEntry(const QString& text, const QString& fullPath, int depth, bool open);

    QString path_;
};

// A drive list offering the mount points.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent);

    QString Drive() const { return currentText(); }
    // Selects the mounted file system that holds the directory.
    void PointAt(const QString& directory);
};

// An absolute, cleaned form of a directory name (relative names are taken
// from the current directory).
QString AbsoluteDirectory(const QString& directory);

#endif
