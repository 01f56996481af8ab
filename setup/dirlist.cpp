// The drive and directory lists of the "Runtime Directory" page: the
// mounted file systems as drives, the directories below the chosen one.
#include "dirlist.h"

#include <tez/platform.h>

#include <QAbstractItemView>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = kListDepthRole;
constexpr int kIndentPixels = 8;

const char* const kDefaultMountTable = "/proc/self/mounts";

QString& MountTablePath() {
    static QString path = QString::fromLatin1(kDefaultMountTable);
    return path;
}

// File systems the kernel makes up to show or steer itself; nothing is kept
// on them.
constexpr std::array<std::string_view, 24> kPseudoFileSystems = {
    "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
    "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
    "mqueue",     "nsfs",        "pipefs",   "proc",     "pstore",  "rpc_pipefs",
    "securityfs", "selinuxfs",   "sockfs",   "sysfs",    "tracefs", "usbfs",
};

// Where the kernel shows devices, processes and itself, whatever the file
// system mounted there (a container often has a plain tmpfs on /dev).
const char* const kKernelPlaces[] = {"/dev", "/proc", "/sys"};

bool IsPseudo(const QByteArray& type) {
    const std::string_view name(type.constData(), static_cast<size_t>(type.size()));
    return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), name) !=
           kPseudoFileSystems.end();
}

// A mount table field with its octal escapes (\040 for a blank) decoded.
QString Unescape(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '7') {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QString::fromUtf8(out);
}

bool Holds(const QString& mount, const QString& directory) {
    return directory == mount || mount == QLatin1String("/") ||
           directory.startsWith(mount + QLatin1Char('/'));
}

// The lists see the file system through the toolkit, which takes names as
// they are: the platform's file calls read a backslash as a separator, as
// the library's Windows-form names need.
bool IsDirectory(const QString& path) { return QFileInfo(path).isDir(); }

bool CanList(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

// The folders in a folder, without hidden ones.
QStringList Subdirectories(const QString& path) {
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
}

QByteArray ReadMountTable() {
    QByteArray text;
    const uint32_t file = PlatFileOpen(MountTablePath().toUtf8().constData(), PLAT_GENERIC_READ,
                                       PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (file == PLAT_INVALID_FILE) return text;
    char chunk[4096];
    uint32_t done = 0;
    while (PlatFileRead(file, chunk, sizeof chunk, &done) == 0 && done > 0)
        text.append(chunk, static_cast<qsizetype>(done));
    PlatFileClose(file);
    return text;
}

// Draws each entry indented by its depth, so that the names themselves
// carry no padding (and typing finds them), and marks the focused entry.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented = option;
        indented.rect.setLeft(option.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
        if ((option.state & QStyle::State_HasFocus) == 0) return;
        // The styles' own marks are faint or missing in item views.
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        QPen pen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        pen.setStyle(Qt::DotLine);
        painter->save();
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(indented.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(Indent(index), 0);
    }

private:
    static int Indent(const QModelIndex& index) {
        return index.data(kDepthRole).toInt() * kIndentPixels;
    }
};

}  // namespace

QAbstractItemDelegate* MakeListDelegate(QObject* parent) { return new IndentDelegate(parent); }

void SortForUser(QStringList& names) {
    QCollator collator;  // the user's locale
    collator.setNumericMode(true);
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
}

QStringList StorageMounts(const QByteArray& mountTable) {
    QStringList pseudo;
    for (const char* place : kKernelPlaces) pseudo.append(QString::fromLatin1(place));
    QStringList candidates;
    for (const QByteArray& line : mountTable.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3) continue;
        const QString point = Unescape(fields[1]);
        if (!point.startsWith(QLatin1Char('/'))) continue;
        if (IsPseudo(fields[2])) pseudo.append(point);
        else candidates.append(point);
    }
    QStringList mounts;
    QSet<QString> seen;
    for (const QString& point : candidates) {
        const bool belowPseudo = std::any_of(pseudo.begin(), pseudo.end(), [&](const QString& p) {
            return p != QLatin1String("/") && Holds(p, point);
        });
        if (belowPseudo || seen.contains(point) || !IsDirectory(point)) continue;
        seen.insert(point);
        mounts.append(point);
    }
    SortForUser(mounts);
    return mounts;
}

void SetMountTable(const QString& path) {
    MountTablePath() = path.isEmpty() ? QString::fromLatin1(kDefaultMountTable) : path;
}

QString AbsoluteDirectory(const QString& directory) {
    if (directory.startsWith(QLatin1Char('/'))) return QDir::cleanPath(directory);
    char cwd[4096] = {};
    PlatGetCurrentDirectory(cwd, sizeof cwd);
    return QDir::cleanPath(QString::fromUtf8(cwd) + QLatin1Char('/') + directory);
}

DirListBox::DirListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new IndentDelegate(this));
    const int side = fontMetrics().height();
    setIconSize(QSize(side, side));
    connect(this, &QListWidget::itemActivated, this, &DirListBox::Open);
}

void DirListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Open(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirListBox::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const int side = fontMetrics().height();
        setIconSize(QSize(side, side));
    }
}

void DirListBox::Open(const QListWidgetItem* item) {
    if (item == nullptr) return;
    const QString path = item->data(kPathRole).toString();
    if (!SetPath(path)) emit OpenFailed(path);
}

bool DirListBox::SetPath(const QString& directory) {
    const QString absolute = AbsoluteDirectory(directory);
    if (!CanList(absolute)) return false;
    const bool changed = absolute != path_;
    path_ = absolute;
    Fill();
    if (changed) emit PathChanged(path_);
    return true;
}

void DirListBox::AddEntry(const QString& text, const QString& fullPath, int depth, bool open) {
    auto* item = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon), text,
        this);
    item->setData(kPathRole, fullPath);
    item->setData(kDepthRole, depth);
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
    const int directoryRow = count() - 1;

    QStringList subdirectories = Subdirectories(path_);
    SortForUser(subdirectories);
    const QString prefix = path_ == QLatin1String("/") ? QString() : path_;
    for (const QString& name : subdirectories)
        AddEntry(name, prefix + QLatin1Char('/') + name, static_cast<int>(parts.size()) + 1, false);
    // Typing in the new list starts a new search (the empty search also
    // moves on a row: the directory itself is made current after it).
    keyboardSearch(QString());
    setCurrentRow(directoryRow);
}

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) {
    addItems(StorageMounts(ReadMountTable()));
    setItemDelegate(MakeListDelegate(this));
    connect(this, &QComboBox::activated, this, &DriveListBox::Choose);
}

void DriveListBox::Choose() {
    // Choosing the drive the directory list is on changes nothing.
    if (currentText() != pointedAt_) emit DriveChosen();
}

void DriveListBox::PointAt(const QString& directory) {
    const QString absolute = AbsoluteDirectory(directory);
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        const QString mount = itemText(i);
        if (Holds(mount, absolute) && (best < 0 || mount.size() > itemText(best).size())) best = i;
    }
    if (best >= 0) {
        setCurrentIndex(best);
        pointedAt_ = itemText(best);
    }
}

void DriveListBox::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & Qt::AltModifier) == 0;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Up: next = plain ? currentIndex() - 1 : -1; break;
    case Qt::Key_Down: next = plain ? currentIndex() + 1 : -1; break;
    case Qt::Key_Home:
    case Qt::Key_PageUp: next = 0; break;
    case Qt::Key_End:
    case Qt::Key_PageDown: next = count() - 1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        Choose();
        return;
    default: break;
    }
    if (next >= 0 || (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down))) {
        // Moving through the drives shows them; only Enter chooses one.
        if (next >= 0 && next < count()) setCurrentIndex(next);
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DriveListBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // A drive moved to but not chosen is not kept (the opened list takes
    // the focus while it shows, and chooses itself).
    if (view()->isVisible() || pointedAt_.isEmpty()) return;
    const int index = findText(pointedAt_);
    if (index >= 0 && index != currentIndex()) setCurrentIndex(index);
}
