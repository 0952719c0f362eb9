// The workload of the crash and fault tests, and its simulated database.
#include "tests/store/StoreWorkload.h"
#include "server/store/Passwords.h"
#include "tests/store/LocalCopies.h"
#include "tests/store/StoreTestSupport.h"

namespace storetest {

// Builds the simulated disk and database, and a fixed list of named steps that exercise the store
// as several users. CrashWorkload only assembles the list; nothing touches a database until a
// caller runs a step with a WorkloadContext, which supplies the database, the acting user and the
// local folder. Steps depend on the ones before them, so they must run in order. File contents
// come from Content, so the same number of rounds gives the same steps and bytes.
const wchar_t kSimDatabase[] = L"C:\\sim\\db";
// Lies directly inside kSimDatabase; the two must change together.
const wchar_t kSimIni[] = L"C:\\sim\\db\\srcsafe.ini";

std::shared_ptr<SimDisk> NewSimDisk()
{
    auto disk = std::make_shared<SimDisk>();
    disk->CreateFolder(L"C:\\sim");
    // The new entry C:\sim belongs to its parent, so it is the parent that is flushed.
    disk->FlushFolder(L"C:\\");
    return disk;
}

std::shared_ptr<SimDisk> NewSimDatabase()
{
    auto disk = NewSimDisk();
    // Must precede Create, which is asked for a single iteration, fewer than the store's usual
    // least.
    store::AcceptFewerIterations(1);
    store::CreateOptions options;
    options.passwordIterations = 1;
    store::Database::Create(kSimDatabase, options, disk);
    // Flushes the finished database, so that a test starts from a settled disk and not with writes
    // left over from the set-up.
    disk->FlushAll();
    return disk;
}

WorkloadContext::WorkloadContext(std::shared_ptr<store::Database> db, std::wstring local)
    : db_(std::move(db)), local_(std::move(local))
{
}

void WorkloadContext::WriteLocal(const std::wstring& relative, const std::string& content)
{
    WriteLocalFile(Local(relative), content);
}

std::string Content(const std::string& tag, size_t size)
{
    std::string text;
    text.reserve(size);
    for (unsigned line = 0; text.size() < size; ++line)
        text += tag + " line " + std::to_string(line) + "\r\n";
    text.resize(size);
    return text;
}

namespace {

std::wstring W(const std::string& s)
{
    return Widen(s);
}

void AddFile(WorkloadContext& c, const std::wstring& project, const std::wstring& name, const std::string& content, long flags)
{
    c.WriteLocal(L"src\\" + name, content);
    c.As(L"Admin").Add(c.Id(project), c.Local(L"src\\" + name).c_str(), (L"adds " + name).c_str(), flags);
}

void CheckOut(WorkloadContext& c, const std::wstring& user, const std::wstring& spec)
{
    c.As(user).Checkout(c.Id(spec), (L"edits " + spec).c_str(), nullptr, store::flags::RepReplace);
}

// Writes the working copy, then checks it in.
void CheckIn(WorkloadContext& c, const std::wstring& user, const std::wstring& spec, const std::wstring& local,
             const std::string& content, long flags)
{
    // `local` has to be the place where the user's working folder puts `spec`, as Checkin is given
    // no path. Alice maps $/Web to alice, hence alice\index.html; Bob maps the root to bob, hence
    // bob\Web\index.html.
    c.WriteLocal(local, content);
    c.As(user).Checkin(c.Id(spec), (L"changes " + spec).c_str(), nullptr, flags);
}

} // namespace

// Returns 14 set-up steps followed by 19 for each round, so two rounds give 52. With zero or fewer
// rounds only the set-up remains.
std::vector<Step> CrashWorkload(int rounds)
{
    using store::flags::KeepYes;
    // Ids are looked up inside the lambdas, when a step runs, because the projects don't exist
    // while the list is being built. Users and parent projects come before the steps that name
    // them.
    std::vector<Step> steps = {
        {"add user Alice", [](WorkloadContext& c) { c.Db().AddUser(L"Alice", L"a"); }},
        {"add user Bob", [](WorkloadContext& c) { c.Db().AddUser(L"Bob", L"b"); }},
        {"new project $/Web", [](WorkloadContext& c) { c.As(L"Admin").NewSubproject(store::kRootId, L"Web", L"site"); }},
        {"new project $/Web/img", [](WorkloadContext& c) { c.As(L"Admin").NewSubproject(c.Id(L"$/Web"), L"img", L""); }},
        {"new project $/Docs", [](WorkloadContext& c) { c.As(L"Admin").NewSubproject(store::kRootId, L"Docs", L"papers"); }},
        {"Admin's working folder", [](WorkloadContext& c) { c.As(L"Admin").SetWorkingFolder(store::kRootId, c.Local(L"admin")); }},
        {"Alice's working folder", [](WorkloadContext& c) { c.As(L"Alice").SetWorkingFolder(c.Id(L"$/Web"), c.Local(L"alice")); }},
        {"Bob's working folder", [](WorkloadContext& c) { c.As(L"Bob").SetWorkingFolder(store::kRootId, c.Local(L"bob")); }},
        {"add $/Web/index.html", [](WorkloadContext& c) { AddFile(c, L"$/Web", L"index.html", Content("index 0", 300), 0); }},
        {"add $/Web/style.css, kept", [](WorkloadContext& c) { AddFile(c, L"$/Web", L"style.css", Content("style 0", 1300), KeepYes); }},
        {"add $/Web/img/logo.bin, large", [](WorkloadContext& c) { AddFile(c, L"$/Web/img", L"logo.bin", Content("logo 0", 70000), 0); }},
        {"add $/Docs/readme.txt", [](WorkloadContext& c) { AddFile(c, L"$/Docs", L"readme.txt", Content("readme 0", 5000), 0); }},
        {"label $/Web", [](WorkloadContext& c) { c.As(L"Admin").Label(c.Id(L"$/Web"), L"v1", L"first cut"); }},
        {"Alice's current project", [](WorkloadContext& c) { c.As(L"Alice").SetCurrentProject(L"$/Web"); }},
    };
    // Counts from 1 because the set-up wrote the contents tagged 0; each round's tag thus differs
    // from the previous one.
    for (int r = 1; r <= rounds; ++r) {
        // The strings made here are captured by value, since the steps run long after this loop
        // body has ended.
        std::string n = std::to_string(r);
        std::wstring wn = W(n);
        std::wstring docs = L"$/Docs/r" + wn;
        // A fresh user and a fresh project per round, such as U1 and $/Docs/r1, keep the adding
        // steps from meeting names that already exist.
        std::wstring user = L"U" + wn;
        std::vector<Step> round = {
            {"Alice checks out index.html", [](WorkloadContext& c) { CheckOut(c, L"Alice", L"$/Web/index.html"); }},
            {"Alice checks in index.html",
             [n, r](WorkloadContext& c) {
                 // Grows by 900 bytes a round: 1200, then 2100, then 3000.
                 CheckIn(c, L"Alice", L"$/Web/index.html", L"alice\\index.html", Content("index " + n, 300 + 900 * r), 0);
             }},
            {"Bob checks out readme.txt", [](WorkloadContext& c) { CheckOut(c, L"Bob", L"$/Docs/readme.txt"); }},
            {"Bob checks in readme.txt",
             [n, r](WorkloadContext& c) {
                 // The remainder makes the size go down as well as up: 2200, 3900, 1100, 2800 for
                 // rounds 1 to 4, always from 500 to 4999 bytes.
                 CheckIn(c, L"Bob", L"$/Docs/readme.txt", L"bob\\Docs\\readme.txt", Content("readme " + n, 500 + (1700 * r) % 4500), 0);
             }},
            {"Admin checks in style.css, kept",
             [n](WorkloadContext& c) {
                 // No checkout step precedes this one: the file was added with KeepYes, and
                 // passing KeepYes again leaves it checked out to Admin for the next round. The
                 // size stays at 1300, so only the text changes.
                 CheckIn(c, L"Admin", L"$/Web/style.css", L"admin\\Web\\style.css", Content("style " + n, 1300), KeepYes);
             }},
            {"label index.html",
             [wn](WorkloadContext& c) { c.As(L"Admin").Label(c.Id(L"$/Web/index.html"), (L"r" + wn).c_str(), L"round"); }},
            {"Bob's password", [wn](WorkloadContext& c) { c.Db().SetPassword(L"Bob", L"b" + wn); }},
            {"new project " + Narrow(docs),
             [wn](WorkloadContext& c) { c.As(L"Admin").NewSubproject(c.Id(L"$/Docs"), (L"r" + wn).c_str(), L"round"); }},
            {"add " + Narrow(docs) + "/note.txt",
             [n, docs](WorkloadContext& c) { AddFile(c, docs, L"note.txt", Content("note " + n, 900), 0); }},
            {"add user " + Narrow(user), [user](WorkloadContext& c) { c.Db().AddUser(user, L""); }},
            {Narrow(user) + "'s current project", [user, docs](WorkloadContext& c) { c.As(user).SetCurrentProject(docs); }},
            {"Bob's working folder for " + Narrow(docs),
             [wn, docs](WorkloadContext& c) { c.As(L"Bob").SetWorkingFolder(c.Id(docs), c.Local(L"bob\\r" + wn)); }},
            {"Alice checks out logo.bin", [](WorkloadContext& c) { CheckOut(c, L"Alice", L"$/Web/img/logo.bin"); }},
            {"Alice undoes logo.bin",
             [](WorkloadContext& c) { c.As(L"Alice").UndoCheckout(c.Id(L"$/Web/img/logo.bin"), nullptr, 0); }},
            {"Bob checks out index.html", [](WorkloadContext& c) { CheckOut(c, L"Bob", L"$/Web/index.html"); }},
            {"Bob checks in index.html unchanged",
             [n, r](WorkloadContext& c) {
                 // Tag and size must match Alice's checkin earlier in the round, or this would no
                 // longer be an unchanged checkin.
                 CheckIn(c, L"Bob", L"$/Web/index.html", L"bob\\Web\\index.html", Content("index " + n, 300 + 900 * r), 0);
             }},
            {"Bob checks out logo.bin", [](WorkloadContext& c) { CheckOut(c, L"Bob", L"$/Web/img/logo.bin"); }},
            {"Bob checks in logo.bin, large",
             [n](WorkloadContext& c) {
                 // Runs after Alice's checkout of the same file has been undone. At 69000 bytes it
                 // is a little shorter than the 70000 first added.
                 CheckIn(c, L"Bob", L"$/Web/img/logo.bin", L"bob\\Web\\img\\logo.bin", Content("logo " + n, 69000), 0);
             }},
            {"checkpoint", [](WorkloadContext& c) { c.Db().Checkpoint(); }},
        };
        for (Step& s : round) {
            // The prefix tells the repeated steps apart, as in "round 2: checkpoint". It is added
            // before the step is moved into the list.
            s.name = "round " + n + ": " + s.name;
            steps.push_back(std::move(s));
        }
    }
    return steps;
}

} // namespace storetest
