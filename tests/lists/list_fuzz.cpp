// libFuzzer entry for the readers of list, form and procedure files: the
// input is written as a file, loaded as a match list with every table and
// run through every lookup, and read as a form file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "list_exercise.h"

namespace {

// A file of this process's own, removed when it ends.
const std::string& InputPath() {
    static const std::string path = [] {
        char dir[] = "/tmp/tezlistfuzz.XXXXXX";
        const std::string made = ::mkdtemp(dir) != nullptr ? dir : ".";
        static std::string file = made + "/input.lst";
        static std::string folder = made;
        std::atexit([] {
            std::remove(file.c_str());
            ::rmdir(folder.c_str());
        });
        return file;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    uint32_t list = 0;
    const int16_t entries = TEZ_LoadMatchList(path.c_str(), &list, TEZ_LIST_PROCEDURES);
    if (list != 0) {
        liststest::ExerciseList(list, static_cast<uint16_t>(entries > 0 ? entries : 0));
        TEZ_FindUserProc("PAY01");
        TEZ_UnLoadMatchList(&list);
    }
    const uint32_t form =
        PlatFileOpen(path.c_str(), PLAT_GENERIC_READ, PLAT_FILE_SHARE_READ, PLAT_OPEN_EXISTING, 0);
    if (form != PLAT_INVALID_FILE) {
        FormParms parms;
        TEZQF_GetFormParms(form, &parms);
        PlatFileClose(form);
    }
    return 0;
}

#ifdef TEZ_FUZZ_REPLAY
// Without libFuzzer: runs the entry once on each file named.
int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        std::ifstream in(argv[k], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return 0;
}
#endif
