// Registry helpers of the setup utility: plain string values below
// HKEY_LOCAL_MACHINE, read, written and removed through the platform's store.
#ifndef TEZ_SETUP_REGISTRY_H
#define TEZ_SETUP_REGISTRY_H

#include <QString>

#include <cstdint>

// Key paths of the product's settings.
inline constexpr const char* kProductKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion";
inline constexpr const char* kCommInfoKey = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\CommInfo";
inline constexpr const char* kTezCommSubkey = "TEZ Comm";
inline constexpr const char* kFontsSubkey = "Fonts";

// Reads `valueName` of keyPath (with "\" + subkey appended when the subkey is
// not blank), read access only.  A missing key or value, a value of 128
// characters or more, or a store that may not be read gives `defaultValue`.
QString RegGetString(const QString& keyPath, const QString& subkey, const QString& valueName,
                     const QString& defaultValue);

// Creates the key when needed and sets the value.  Returns the store's result
// code, 0 for success; a failure is also shown in a message box.
uint32_t RegSetString(const QString& keyPath, const QString& subkey, const QString& valueName,
                      const QString& value);

// Removes a key with everything below it; the result is of no interest.
void RegDeleteKey(const QString& keyPath);

#endif
