// Cost of the check at connect that the server's members sit where Korvane
// calls them (CheckServerShape), on the registered stand-in server: the first
// check of the process (the server and oleaut32 load the type library), then
// the median of many, next to creating the database object alone.
// Needs sourcesafe.dll registered (scripts/register.sh).
#include "bench/BenchSupport.h"

#include <cstdio>
#include <vector>

#include "vss/ServerShape.h"

namespace {

constexpr int kRounds = 1000;

tk::ComPtr<IUnknown> NewDatabase(REFCLSID clsid) {
    tk::ComPtr<IUnknown> database;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVSSDatabase, reinterpret_cast<void**>(database.Put()));
    return database;
}

} // namespace

int main() {
    if (FAILED(CoInitialize(nullptr))) return 1;
    int rc = 0;
    {
        CLSID clsid = {};
        if (FAILED(CLSIDFromProgID(L"SourceSafe", &clsid))) {
            std::printf("the ProgID SourceSafe is not registered\n");
            CoUninitialize();
            return 1;
        }
        tk::ComPtr<IUnknown> first = NewDatabase(clsid);
        double start = bench::Seconds();
        const tk::String verdict = CheckServerShape(first.Get(), clsid);
        const double cold = bench::Seconds() - start;
        if (!first || !verdict.IsEmpty()) {
            std::printf("the stand-in server does not pass: %ls\n", verdict.c_str());
            rc = 1;
        }
        std::vector<double> create, check;
        for (int i = 0; i < kRounds; ++i) {
            start = bench::Seconds();
            tk::ComPtr<IUnknown> database = NewDatabase(clsid);
            const double made = bench::Seconds();
            if (!CheckServerShape(database.Get(), clsid).IsEmpty()) rc = 1;
            const double checked = bench::Seconds();
            create.push_back(made - start);
            check.push_back(checked - made);
        }
        std::printf("check of the server's members at connect (%zu members, stand-in server)\n",
                    ServerMembers().count);
        std::printf("  first check in the process          %9.1f us\n", cold * 1e6);
        std::printf("  check, median of %d              %9.1f us\n", kRounds, bench::Median(check) * 1e6);
        std::printf("  creating the database object, median %8.1f us\n", bench::Median(create) * 1e6);
    }
    CoUninitialize();
    return rc;
}
