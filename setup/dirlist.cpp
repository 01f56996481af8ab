// The drive and directory lists of the "Runtime Directory" page: the
// mounted file systems as drives, the directories below the chosen one.
#include "dirlist.h"

#include <tez/platform.h>

#include <QDir>
#include <QStringList>
#include <QStyle>

#include <algorithm>

namespace {

constexpr int kPathRole = Qt::UserRole;

int CollectDirectory(void* context, const char* name, int isDirectory) {
    if (isDirectory && name[0] != '.')
        static_cast<QStringList*>(context)->append(QString::fromUtf8(name));
    return 0;
}

int CollectMount(void* context, const char* name, int) {
    static_cast<QStringList*>(context)->append(QString::fromUtf8(name));
    return 0;
}

bool Holds(const QString& mount, const QString& directory) {
    return directory == mount || mount == QLatin1String("/") ||
           directory.startsWith(mount + QLatin1Char('/'));
}

}  // namespace

QString AbsoluteDirectory(const QString& directory) {
    if (directory.startsWith(QLatin1Char('/'))) return QDir::cleanPath(directory);
    char cwd[4096] = {};
    PlatGetCurrentDirectory(cwd, sizeof cwd);
    return QDir::cleanPath(QString::fromUtf8(cwd) + QLatin1Char('/') + directory);
}

DirListBox::DirListBox(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { SetPath(item->data(kPathRole).toString()); });
}

bool DirListBox::SetPath(const QString& directory) {
    const QString absolute = AbsoluteDirectory(directory);
    if (PlatDirectoryReadable(absolute.toUtf8().constData()) != 0) return false;
    const bool changed = absolute != path_;
    path_ = absolute;
    Fill();
    if (changed) emit PathChanged(path_);
    return true;
}

void DirListBox::AddEntry(const QString& text, const QString& fullPath, int depth, bool open) {
    auto* item = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon),
        QString(depth * 2, QLatin1Char(' ')) + text, this);
    item->setData(kPathRole, fullPath);
}

void DirListBox::Fill() {
    clear();
    AddEntry(QStringLiteral("/"), QStringLiteral("/"), 0, true);
    const QStringList parts = path_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked;
    for (int i = 0; i < parts.size(); ++i) {
        walked += QLatin1Char('/') + parts[i];
        AddEntry(parts[i], walked, i + 1, true);
    }
    setCurrentRow(count() - 1);

    QStringList subdirectories;
    PlatListDirectory(path_.toUtf8().constData(), CollectDirectory, &subdirectories);
    std::sort(subdirectories.begin(), subdirectories.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QString prefix = path_ == QLatin1String("/") ? QString() : path_;
    for (const QString& name : subdirectories)
        AddEntry(name, prefix + QLatin1Char('/') + name, static_cast<int>(parts.size()) + 1, false);
}

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) {
    QStringList mounts;
    PlatListMounts(CollectMount, &mounts);
    addItems(mounts);
}

void DriveListBox::PointAt(const QString& directory) {
    const QString absolute = AbsoluteDirectory(directory);
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        const QString mount = itemText(i);
        if (Holds(mount, absolute) && (best < 0 || mount.size() > itemText(best).size())) best = i;
    }
    if (best >= 0) setCurrentIndex(best);
}
