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
    bench::PrintHeader();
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
        bench::Section("The check of the server's members at connect (stand-in server): the first in the process,");
        bench::Section("the median of " + std::to_string(kRounds) + ", and creating the database object (median)");
        bench::Count("members", static_cast<long long>(ServerMembers().count));
        bench::Figure("check.first_in_process", cold * 1e6, "us");
        bench::Figure("check.median", bench::Median(check) * 1e6, "us");
        bench::Figure("create_database_object.median", bench::Median(create) * 1e6, "us");
    }
    CoUninitialize();
    return rc;
}
