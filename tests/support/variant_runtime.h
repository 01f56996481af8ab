// A runtime directory of its own for one driver variant: copies of the
// library, the platform layer, the chosen driver build (as tezcom32.dll)
// and the matching HLLAPI client library, with the library loaded from
// there.  For tests of the NON variant (the build's runtime directory holds
// the PCM build as tezcom32.dll) and for tests that change the files a
// library was loaded from.
//
// Use it in a test process that has not loaded libtez32.so or a
// tezcom32.dll otherwise (do not link tez32): the copy's dependencies are
// then found next to it through its RUNPATH $ORIGIN.
//
//   teztest::TestEnv env;
//   teztest::VariantRuntime rt(env.path("rt"), teztest::Variant::Non);
//   env.setCommValue("CommVDll", rt.hllapiLibrary());
//   auto open = rt.fn<int16_t()>("TEZ_Open");
#ifndef TEZ_TEST_VARIANT_RUNTIME_H
#define TEZ_TEST_VARIANT_RUNTIME_H

#include <string>

#include "sim_harness.h"

namespace teztest {

class VariantRuntime {
public:
    // Creates dir, copies the files from $TEZ_RUNTIME_DIR and loads the
    // copied libtez32.so; throws std::runtime_error when that fails.
    // platformLibrary, when given, is copied as libtezplatform.so instead
    // (e.g. the platform's test build with its hooks).
    VariantRuntime(const std::string& dir, Variant variant,
                   const std::string& platformLibrary = {});
    ~VariantRuntime();
    VariantRuntime(const VariantRuntime&) = delete;
    VariantRuntime& operator=(const VariantRuntime&) = delete;

    // An export of the library or of the driver it loaded; throws when
    // absent.
    void* Symbol(const char* name) const;
    template <class F>
    F* Fn(const char* name) const {
        return reinterpret_cast<F*>(Symbol(name));
    }

    const std::string& Dir() const { return dir_; }
    std::string LibraryPath() const { return dir_ + "/libtez32.so"; }
    std::string DriverPath() const { return dir_ + "/tezcom32.dll"; }
    // The copied HLLAPI client library of the variant (for "CommVDll").
    std::string HllapiLibrary() const;
    Variant CurrentVariant() const { return variant_; }

private:
    std::string dir_;
    Variant variant_;
    void* handle_ = nullptr;
};

}  // namespace teztest

#endif
