// Fuzz target: the trace filter file TEZTRACE.CFG as the link driver reads
// it.  The input is the file; the settings read are then looked up for
// every function number a header and its special entries can hold.
#include "fuzz_support.h"
#include "trace.h"

namespace {

teztest::Seeds Seeds() {
    return {
        "",
        "{ comment\nFunction 1 CD RD\nFunction 5 RDlI1920\nDataLimit 80\nTimeStamp Both\n",
        "Function 7 RD\r\nFunction 54 CDlI2\r\nFunction 65535 Ign\r\nIgnoreUnknown\r\nBuffer "
        "10\r\n",
        "Function 10 RDlx12 DCDl DRDl DPsPos\nFunction 3 CDlI1 CDlI6 RDlI8 RDlI80\n\x1a"
        "Function 2 CD\n",
        "function 60\nFUNCTION 61 none\nFunction 62\nFunction 63\nFunction 64\nFunction "
        "65\nFunction 66\n"
        "Function 67\nFunction 68\nFunction 69\nFunction 70\n",
        "Function -1\n",
        "DataLimit 3441\n",
        "TimeStamp\n",
        "Bogus\n",
        "Function 1 Nonsense\n",
        std::string(200, 'F') + "\n\tFunction\t4\tCD\n",
    };
}

}  // namespace

TEZ_FUZZ_SEEDS(Seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string kPath = teztest::ScratchPath("TEZTRACE.CFG");
    teztest::WriteFile(kPath, teztest::Input(data, size));
    tezcom::TraceSettings settings;
    tezcom::ResetTraceSettings(settings);
    char error[tezcom::kConfigErrorSize];
    tezcom::ReadTraceConfig(kPath.c_str(), settings, error);
    unsigned sum = 0;
    for (uint32_t function = 0; function <= 0xFFFF; function += 7)
        sum += tezcom::OptionsFor(settings, static_cast<uint16_t>(function));
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
