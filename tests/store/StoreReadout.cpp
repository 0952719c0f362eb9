// Reading a whole database through the store's interface, question by question.
#include "tests/store/StoreReadout.h"
#include "tests/store/StoreTestSupport.h"

#include <cstdio>

namespace storetest {

namespace {

// Seventeen significant digits are enough to tell any two doubles apart, so dates that differ in
// their last bit give different text. The longest such text, with sign, point and exponent, is 24
// characters and fits the buffer.
std::string Number(double d)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

// Puts the fields that identify an item, its version and its check-outs into one text, so that a
// change in one of them shows as a different outcome. The state is written as its number, and an
// item nobody has checked out simply ends after it.
std::string Describe(const store::ItemInfo& i)
{
    std::string s = "#" + std::to_string(i.id) + " in #" + std::to_string(i.parent) + " " +
                    (i.type == store::ItemType::Project ? "project " : "file ") + Narrow(i.spec) + " (" + Narrow(i.name) +
                    ") v" + std::to_string(i.versionNumber) + " state " + std::to_string(static_cast<long>(i.checkoutState));
    for (const store::CheckoutInfo& c : i.checkouts)
        s += " [out to " + Narrow(c.user) + " at " + Narrow(c.localPath) + " on " + Number(c.date) + " v" +
             std::to_string(c.version) + ": " + Narrow(c.comment) + "]";
    return s;
}

std::string Describe(const std::vector<store::ItemInfo>& items)
{
    // The count comes first, so an empty list reads "0 items" rather than an empty text, and a
    // lost entry shows at the start of the outcome.
    std::string s = std::to_string(items.size()) + " items";
    for (const store::ItemInfo& i : items)
        s += "; " + Describe(i);
    return s;
}

std::string Describe(const std::vector<store::VersionInfo>& versions)
{
    std::string s = std::to_string(versions.size()) + " versions";
    for (const store::VersionInfo& v : versions)
        s += "; v" + std::to_string(v.number) + " of " + Narrow(v.spec) + " by " + Narrow(v.user) + " on " + Number(v.date) +
             " " + Narrow(v.action) + " [" + Narrow(v.label) + "] " + Narrow(v.comment);
    return s;
}

// The "!!" sets this apart from the single "!" that ErrorOutcome writes for a StoreError.
std::string Unexpected(const char* what)
{
    return std::string("!! ") + what;
}

} // namespace

// Turns an exception from the question into text, which lets ReadEverything go on to its next
// question. The order of the handlers matters: a StoreError keeps its code, and bad_alloc must
// stand before std::exception, its base class, or it would be reported by its what() text.
std::string OutcomeOf(const std::function<std::string()>& question)
{
    try {
        return question();
    } catch (const store::StoreError& e) {
        return ErrorOutcome(e);
    } catch (const std::bad_alloc&) {
        return Unexpected("out of memory");
    } catch (const std::exception& e) {
        return Unexpected(e.what());
    } catch (...) {
        return Unexpected("an exception that is not a std::exception");
    }
}

// The switch has no default branch; a value outside the listed codes leaves it and gets the text
// after it. A new code needs its own case here to show by name in a readout.
const char* CodeName(store::ErrorCode code)
{
    switch (code) {
    case store::ErrorCode::InvalidArgument: return "InvalidArgument";
    case store::ErrorCode::NotFound: return "NotFound";
    case store::ErrorCode::UnknownUser: return "UnknownUser";
    case store::ErrorCode::WrongPassword: return "WrongPassword";
    case store::ErrorCode::NotLoggedIn: return "NotLoggedIn";
    case store::ErrorCode::BadName: return "BadName";
    case store::ErrorCode::AlreadyExists: return "AlreadyExists";
    case store::ErrorCode::NotAProject: return "NotAProject";
    case store::ErrorCode::NotAFile: return "NotAFile";
    case store::ErrorCode::CheckedOut: return "CheckedOut";
    case store::ErrorCode::NotCheckedOut: return "NotCheckedOut";
    case store::ErrorCode::NoWorkingFolder: return "NoWorkingFolder";
    case store::ErrorCode::LocalFile: return "LocalFile";
    case store::ErrorCode::WritableCopy: return "WritableCopy";
    case store::ErrorCode::Damaged: return "Damaged";
    case store::ErrorCode::Io: return "Io";
    case store::ErrorCode::NoDefaultDatabase: return "NoDefaultDatabase";
    }
    return "unknown code";
}

std::string ErrorOutcome(const store::StoreError& e)
{
    return std::string("! ") + CodeName(e.Code()) + " " + Narrow(e.Text());
}

namespace {

// Names a copy by item id and version, which keeps files of the same name in different projects
// apart. The "v" between the numbers is needed: item 1 version 12 gives 1v12 and item 11 version 2
// gives 11v2, where bare digits would make both 112.
std::wstring CopyOf(const std::wstring& scratch, const ReadPlan::Entry& e, long version)
{
    return scratch + L"\\" + std::to_wstring(e.id) + L"v" + std::to_wstring(version);
}

} // namespace

ReadPlan ReadPlan::Of(const std::wstring& ini, std::vector<Account> accounts, const std::wstring& scratch)
{
    ReadPlan plan;
    plan.accounts = std::move(accounts);
    std::shared_ptr<store::Database> db = store::Database::Open(ini);
    // The walk runs as the first account. The list has been moved into the plan by now, so it is
    // read from there; at(0) throws std::out_of_range when no account was given.
    store::Session s = db->Login(plan.accounts.at(0).name.c_str(), plan.accounts.at(0).password.c_str());
    store::ItemInfo root = s.Item(store::kRootId);
    plan.items.push_back(Entry{root.id, root.spec, root.type, root.versionNumber});
    // The list is also the queue of the walk: children go to its end while the loop runs, so the
    // size is read again each round and entries are reached by index, since push_back may move
    // them. With project A and file x in the root, the order is $/, A, x, then the children of A.
    for (size_t i = 0; i < plan.items.size(); ++i) {
        if (plan.items[i].type != store::ItemType::Project)
            continue;
        for (const store::ItemInfo& c : s.Children(plan.items[i].id))
            plan.items.push_back(Entry{c.id, c.spec, c.type, c.versionNumber});
    }
    // Each version is written over the one before in a single file. Replacing has to be allowed
    // because UserRoNo leaves that file writable, and a writable copy is otherwise refused.
    std::wstring out = scratch + L"\\plan";
    for (const Entry& e : plan.items)
        if (e.type == store::ItemType::File)
            for (long v = 1; v <= e.versions; ++v)
                plan.contents.push_back(ReadText(s.Get(e.id, v, out.c_str(), store::flags::RepReplace | store::flags::UserRoNo)));
    // DeleteFileW refuses a read-only file, which is another reason for the UserRoNo above.
    DeleteFileW(out.c_str());
    return plan;
}

void LayOutCopies(const ReadPlan& plan, const std::wstring& scratch)
{
    // Walks items and versions in the order ReadPlan::Of filled the contents, so one running index
    // pairs them. With two versions of a first file and one of a second, indexes 0 and 1 belong to
    // the first and 2 to the second. Changing either loop alone would lay out wrong contents.
    size_t next = 0;
    for (const ReadPlan::Entry& e : plan.items)
        if (e.type == store::ItemType::File)
            for (long v = 1; v <= e.versions; ++v)
                WriteText(CopyOf(scratch, e, v), plan.contents.at(next++));
}

Readout ReadEverything(const std::wstring& ini, const ReadPlan& plan, const std::wstring& scratch)
{
    Readout r;
    // When Open throws, the assignment does not happen and the database stays null; that null, not
    // the text, is what record tests afterwards.
    r.openError = OutcomeOf([&] {
        r.database = store::Database::Open(ini);
        return std::string();
    });
    // Every question is asked even when opening failed, so that the lines
    // match the intact readout's; they all carry the opening's outcome then.
    auto record = [&](const std::string& question, const std::function<std::string()>& ask) {
        // The question runs at once and only with an open database, so the lambdas may use
        // r.database unchecked and capture loop variables by reference.
        r.lines.emplace_back(question, r.database ? OutcomeOf(ask) : r.openError);
    };
    record("users", [&] {
        std::string s;
        for (const std::wstring& u : r.database->Users())
            s += Narrow(u) + ";";
        return s;
    });
    for (size_t a = 0; a < plan.accounts.size(); ++a) {
        const Account& account = plan.accounts[a];
        std::string who = Narrow(account.name);
        // Held by pointer so that it can stay null when the login fails or the database did not
        // open.
        std::unique_ptr<store::Session> session;
        std::string login;
        record("login " + who, [&] {
            session.reset(new store::Session(r.database->Login(account.name.c_str(), account.password.c_str())));
            return std::string("ok");
        });
        // The line just recorded holds "ok", the login's error or the opening's outcome; the last
        // two are what this user's later questions repeat.
        login = r.lines.back().second;
        // A question of a user who could not log in carries the login's outcome.
        auto as = [&](const std::string& question, const std::function<std::string(store::Session&)>& ask) {
            record(question + " as " + who, [&] { return session ? ask(*session) : login; });
        };
        // Asked outside the loop over the items because the answer belongs to the user and not to
        // an item.
        as("current project", [](store::Session& s) { return Narrow(s.CurrentProject()); });
        for (const ReadPlan::Entry& e : plan.items) {
            std::string spec = Narrow(e.spec);
            if (e.type == store::ItemType::Project)
                as("children of " + spec, [&](store::Session& s) { return Describe(s.Children(e.id)); });
            if (a > 0) {
                // A file's local path is its project's and its name.
                if (e.type == store::ItemType::Project)
                    as("local path of " + spec, [&](store::Session& s) { return Narrow(s.LocalSpec(e.id)); });
                continue;
            }
            // From here on only the first account asks; the others have left this round above.
            as("lookup " + spec, [&](store::Session& s) { return Describe(s.Lookup(e.spec)); });
            as("history of " + spec, [&](store::Session& s) { return Describe(s.Versions(e.id, 0)); });
            if (e.type == store::ItemType::Project) {
                as("own history of " + spec,
                   [&](store::Session& s) { return Describe(s.Versions(e.id, store::flags::HistIgnoreFiles)); });
                continue;
            }
            for (long v = 1; v <= e.versions; ++v) {
                as("get " + spec + " v" + std::to_string(v), [&](store::Session& s) {
                    try {
                        s.Get(e.id, v, CopyOf(scratch, e, v).c_str(), store::flags::UserRoNo);
                    } catch (const store::StoreError& err) {
                        // A refusal as WritableCopy means that the store's content differs from
                        // the laid out copy. It is recorded as an answer without the "!" mark,
                        // while other errors are thrown on to OutcomeOf and get their code.
                        if (err.Code() == store::ErrorCode::WritableCopy)
                            return "another content: " + Narrow(err.Text());
                        throw;
                    }
                    // Built as a std::string because a lambda without a stated return type needs
                    // the same type from each of its returns.
                    return std::string("the content of the copy");
                });
            }
        }
    }
    return r;
}

} // namespace storetest
