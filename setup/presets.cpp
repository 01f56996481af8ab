// The emulator presets: the driver settings of each emulator row, the driver
// build and the settings file that go with it.
#include "tezutilf.h"

#include "messages.h"
#include "registry.h"

#include <tez/platform.h>

#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QListWidget>

namespace {

struct EmulatorPreset {
    const char* commV;
    const char* commVDll;
    const char* commVFunc;
    const char* emType;
    bool alwaysAlt;            // the attribute table is "ALT" whatever is chosen
    bool fonts;                // the IBM font values are written
    const char* driverBuild;   // copied over "tezcom32.dll"
    const char* settingsFile;  // copied over "tez.ini"
    const char* name;          // the emulator's name in the failure messages
};

constexpr EmulatorPreset kPresets[] = {
    {"1", "pcshll32.dll", "hllapi", "3270", false, true, "tezcom32.pcm", "tezpcs.ini", "PCOM"},
    {"1", "pcshll32.dll", "hllapi", "5250", true, true, "tezcom32.pcm", "tezpc52.ini", "PCOM"},
    {"5", "ehlapi32.dll", "hllapi", "3270", false, false, "tezcom32.non", "tezextra.ini", "EXTRA!"},
    {"3", "ehlapi32.dll", "hllapi", "3270", false, false, "tezcom32.pcm", "tezrumba.ini", "Rumba"},
    {"7", "whllapi.dll", "WinHLLAPI", "3270", false, false, "tezcom32.non", "teznsa.ini",
     "NS/Elite"},
};

struct FontValue {
    const char* name;
    const char* data;
};

constexpr FontValue kFonts[] = {
    {"TFONTWIN1", "IBM3270,5.25-150"}, {"TFONTWIN2", "IBM3270,6-180"},
    {"TFONTWIN3", "IBM3270,6.75-195"}, {"TFONTWIN4", "IBM3270,7.5-225"},
    {"TFONTWIN5", "IBM3270,7.5-225"},  {"LFONTWIN1", "IBM3270,7"},
    {"LFONTWIN2", "IBM3270,8"},        {"LFONTWIN3", "IBM3270,9"},
    {"LFONTWIN4", "IBM3270,9"},        {"LFONTWIN5", "IBM3270,9"},
};

QString CopyFailure(const char* target, const char* name, const char* source,
                    const char* copiedAs) {
    return QStringLiteral(
               "Error trying to set %1 for %2\r\nPlease copy %3 as %4 in your install "
               "directory.")
        .arg(QString::fromLatin1(target), QString::fromLatin1(name), QString::fromLatin1(source),
             QString::fromLatin1(copiedAs));
}

}  // namespace

bool TezutilForm::ConfirmPresetLibrary(int row) {
    if (row < 0 || row >= static_cast<int>(std::size(kPresets))) return false;
    const EmulatorPreset& preset = kPresets[row];
    // Looked for as the driver looks for it: the platform's library lookup
    // (beside the TEZ libraries, then the loader's search).
    void* library = PlatLibLoad(preset.commVDll);
    const bool entry = library != nullptr && PlatLibSymbol(library, preset.commVFunc) != nullptr;
    PlatLibFree(library);
    if (entry) return true;
    const QString dll = QString::fromLatin1(preset.commVDll);
    const QString problem =
        library == nullptr ? QStringLiteral(
                                 "The emulator's library %1 cannot be found where TEZ looks for it "
                                 "(beside the TEZ libraries, then the system's library path).")
                                 .arg(dll)
                           : QStringLiteral("The emulator's library %1 has no entry point %2.")
                                 .arg(dll, QString::fromLatin1(preset.commVFunc));
    return AskYesNo(problem +
                    QStringLiteral("\r\nPrograms will not open TEZ with these settings until "
                                   "it is installed.\r\nWrite the settings for %1 anyway?")
                        .arg(emulatorList_->item(row)->text()));
}

bool TezutilForm::CopyInstallFile(const char* source, const char* target) {
    const QString dir = installDir_ + QLatin1Char('/');
    return PlatFileCopy((dir + QString::fromLatin1(source)).toUtf8().constData(),
                        (dir + QString::fromLatin1(target)).toUtf8().constData(), 0) == 0;
}

void TezutilForm::ApplyEmulatorPreset(int row) {
    if (row < 0 || row >= static_cast<int>(std::size(kPresets))) return;
    const EmulatorPreset& preset = kPresets[row];
    const QString commInfo = QString::fromLatin1(kCommInfoKey);
    const QString fonts = QString::fromLatin1(kFontsSubkey);

    RegDeleteKey(commInfo + QLatin1Char('\\') + fonts);

    curAttrTable_ = preset.alwaysAlt || !attrTableButtons_[0]->isChecked() ? QStringLiteral("ALT")
                                                                           : QStringLiteral("USA");
    const QString values[][2] = {
        {QStringLiteral("3270Comm"), QStringLiteral("tezcomm.dll")},
        {QStringLiteral("BuildAttrTable"), curAttrTable_},
        {QStringLiteral("CommV"), QString::fromLatin1(preset.commV)},
        {QStringLiteral("CommVDll"), QString::fromLatin1(preset.commVDll)},
        {QStringLiteral("CommVFunc"), QString::fromLatin1(preset.commVFunc)},
        {QStringLiteral("EmType"), QString::fromLatin1(preset.emType)},
        {QStringLiteral("Reset"), QStringLiteral("0")},
        {QStringLiteral("ReturnButton"), QStringLiteral("1")},
        {QStringLiteral("TEZReturn"), QStringLiteral("Return to App")},
        {QStringLiteral("WndClass"), QString()},
        {QStringLiteral("WndTitle"), QString()},
    };
    const QString tezComm = QString::fromLatin1(kTezCommSubkey);
    for (const auto& [name, value] : values) RegSetString(commInfo, tezComm, name, value);
    if (preset.fonts) {
        for (const FontValue& font : kFonts)
            RegSetString(commInfo, fonts, QString::fromLatin1(font.name),
                         QString::fromLatin1(font.data));
    }

    currentRow_ = row;
    emulatorHeading_->show();
    emulatorOk_->setEnabled(false);
    copyOk_ = true;

    if (!CopyInstallFile(preset.driverBuild, "tezcom32.dll")) {
        copyOk_ = false;
        ShowMessage(CopyFailure("TEZCOM32.DLL", preset.name, preset.driverBuild, "tezcom32.dll"));
        return;
    }
    if (!CopyInstallFile(preset.settingsFile, "tez.ini")) {
        copyOk_ = false;
        ShowMessage(CopyFailure("TEZ.INI", preset.name, preset.settingsFile, "tez.ini"));
    }
}
