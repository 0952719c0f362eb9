#pragma once
// The workload the crash and fault tests run through the store on a
// simulated disk. The database lies at C:\sim\db on the simulated disk; the
// working folders and the files to add lie in a real folder, since check
// outs, check ins and gets work on real local files.
#include "server/store/Store.h"
#include "tests/store/SimDisk.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace storetest {

extern const wchar_t kSimDatabase[];   // C:\sim\db
extern const wchar_t kSimIni[];        // C:\sim\db\srcsafe.ini

// A simulated disk whose C:\sim exists durably, as a database's parent would.
std::shared_ptr<SimDisk> NewSimDisk();
// A simulated disk holding a new database (cheap password hashing), all of
// it made durable.
std::shared_ptr<SimDisk> NewSimDatabase();

// What a step works with: the database and the real folder of local files.
class WorkloadContext {
public:
    WorkloadContext(std::shared_ptr<store::Database> db, std::wstring local);
    store::Database& Db() { return *db_; }
    store::Session As(const std::wstring& user) { return db_->Trusted(user); }
    store::ItemId Id(const std::wstring& spec) { return As(L"Admin").Lookup(spec).id; }
    std::wstring Local(const std::wstring& relative) const { return local_ + L"\\" + relative; }
    // Writes a local file (folders made, a read-only copy replaced).
    void WriteLocal(const std::wstring& relative, const std::string& content);

private:
    std::shared_ptr<store::Database> db_;
    std::wstring local_;
};

// One change of the store (with the reads that find its item), or several
// local preparations and one change.
struct Step {
    std::string name;
    std::function<void(WorkloadContext&)> run;
};

// Users, projects, adds (one content above the store's large-content limit),
// check outs, check ins with new and with unchanged content, undo, labels,
// password changes, working folders, current projects and checkpoints;
// `rounds` repeats the middle part.
std::vector<Step> CrashWorkload(int rounds);

// Content of a given size that names `tag`, the same on every run.
std::string Content(const std::string& tag, size_t size);

} // namespace storetest
