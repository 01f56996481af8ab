// Registry helpers of the setup utility: string values read, written and
// removed through the platform's store.
#include "registry.h"

#include "messages.h"

#include <tez/platform.h>

#include <QByteArray>

namespace {

// A reader receives at most this many bytes, the terminating zero included.
constexpr uint32_t kValueBufferSize = 128;

QByteArray KeyPath(const QString& keyPath, const QString& subkey) {
    QString path = keyPath;
    if (!subkey.trimmed().isEmpty()) path += QLatin1Char('\\') + subkey;
    return path.toUtf8();
}

// The store sets key and value in one write; a value it refuses is the
// setting step, anything else (the store cannot be locked, read or written)
// the creation of the key.
bool IsValueRefusal(uint32_t code) { return code == PLAT_ERROR_INVALID_PARAMETER; }

}  // namespace

QString RegGetString(const QString& keyPath, const QString& subkey, const QString& valueName,
                     const QString& defaultValue) {
    char buffer[kValueBufferSize] = {};
    uint32_t size = kValueBufferSize;
    // The store always hands the data back with its terminating zero.
    if (PlatRegRead(KeyPath(keyPath, subkey).constData(), valueName.toUtf8().constData(), buffer,
                    &size) != 0 ||
        size == 0 || size > kValueBufferSize)
        return defaultValue;
    return QString::fromUtf8(buffer, static_cast<qsizetype>(size - 1));
}

uint32_t RegSetString(const QString& keyPath, const QString& subkey, const QString& valueName,
                      const QString& value) {
    const QByteArray path = KeyPath(keyPath, subkey);
    const QByteArray name = valueName.toUtf8();
    const QByteArray data = value.toUtf8();
    uint32_t result = PlatRegWrite(path.constData(), name.constData(), data.constData());
    // A failed creation of the key is tried once more before it is reported.
    if (result != 0 && !IsValueRefusal(result))
        result = PlatRegWrite(path.constData(), name.constData(), data.constData());
    if (result == 0) return 0;
    const uint32_t lastError = PlatLastError();
    const QString form = IsValueRefusal(result) ? QStringLiteral("Setting Vaue Error: ")
                                                : QStringLiteral("Create key -Error: ");
    ShowMessage(form + QString::number(result) + QLatin1Char('/') + QString::number(lastError) +
                QStringLiteral(" setting registry entry Key:") + valueName +
                QStringLiteral(" Value:") + value);
    return result;
}

void RegDeleteKey(const QString& keyPath) { PlatRegDeleteKey(keyPath.toUtf8().constData()); }
