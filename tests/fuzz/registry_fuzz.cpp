// Fuzz target: the registry store file as the platform reads and rewrites
// it.  The input is the store; values are read from it, and a value is set
// and deleted and a key deleted, so the writer keeps and rewrites what it
// read.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "tez/platform.h"

namespace {

const char* const kComm = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm";
const char* const kProduct = "SOFTWARE\\Norvane\\TEZ\\CurrentVersion";

teztest::Seeds Seeds() {
    return {
        "",
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion\\Comminfo\\TEZ Comm]\n"
        "\"CommV\"=\"1\"\n\"CommVDll\"=\"libtezsim-pcm.so\"\n\"CommVFunc\"=\"hllapi\"\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]\n\"Trace\"="
        "\"ON\"\n\"SilentMode\"=\"OFF\"\n",
        "Windows Registry Editor Version "
        "5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\software\\norvane\\tez\\currentversion]\r\n"
        "\"Esc\\\"aped\\\\\"=\"a\\\\b\\\"c\"\r\n; a "
        "comment\r\n@=\"default\"\r\n\"dword\"=dword:00000001\r\n",
        "[HKEY_LOCAL_MACHINE\\A]\n[-HKEY_LOCAL_MACHINE\\B]\n\"x\"=-\n\"unterminated\n[HKEY_CURRENT_"
        "USER\\C]\n\"y\"=\"z\"\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TEZ\\CurrentVersion]\n\"" +
            std::string(300, 'n') + "\"=\"" + std::string(300, 'v') + "\"\n",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    teztest::WriteSeedsIfAsked(Seeds());
    ::setenv("TEZ_REGISTRY", teztest::ScratchPath("registry.reg").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Written beside and renamed: a new file each time, which the readers'
    // cache of the parsed store cannot take for the last one.
    static const std::string kPath = teztest::ScratchPath("registry.reg");
    teztest::WriteFile(kPath + ".new", teztest::Input(data, size));
    std::rename((kPath + ".new").c_str(), kPath.c_str());
    char buffer[129];
    for (const char* key : {kComm, kProduct})
        for (const char* name : {"CommV", "CommVDll", "Trace", "SilentMode", ""}) {
            uint32_t length = sizeof buffer;
            PlatRegRead(key, name, buffer, &length);
        }
    PlatRegWrite(kProduct, "Trace", "OFF");
    PlatRegDeleteValue(kComm, "CommV");
    PlatRegDeleteKey(kComm);
    uint32_t length = sizeof buffer;
    PlatRegRead(kProduct, "Trace", buffer, &length);
    return 0;
}
