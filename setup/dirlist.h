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

    QString path() const { return path_; }
    // Points the list at a directory; false (and the list unchanged) when the
    // directory cannot be listed.  pathChanged follows a change of path.
    bool setPath(const QString& directory);

signals:
    void pathChanged(const QString& path);

private:
    void fill();
    void addEntry(const QString& text, const QString& fullPath, int depth, bool open);

    QString path_;
};

// A drive list offering the mount points.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent);

    QString drive() const { return currentText(); }
    // Selects the mounted file system that holds the directory.
    void pointAt(const QString& directory);
};

// An absolute, cleaned form of a directory name (relative names are taken
// from the current directory).
QString AbsoluteDirectory(const QString& directory);

#endif
