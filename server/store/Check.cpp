// The full check of a store: every record, log and content, and the links
// between them. It reports; it never repairs.
#include "server/store/Crypto.h"
#include "server/store/Database.h"
#include "server/store/Engine.h"
#include "server/store/Names.h"
#include "server/store/Passwords.h"

#include <set>
#include <unordered_set>

namespace store {

namespace {

// One run of the check over an engine. Run drives the passes, which turn a StoreError into a
// finding and go on where they can; they share the set of ids reached from the root.
class Checker {
public:
    explicit Checker(Engine& e) : e_(e) {}

    void Add(const std::wstring& what) { findings_.push_back(CheckFinding{what}); }

    // Walk must come first, because it fills the set that Users and Unreachable test ids against.
    // Each of the first three passes has its own try, so damage that stops one does not keep the
    // next from running.
    void Run()
    {
        try {
            e_.VerifyLogEnd();
        } catch (const StoreError& err) {
            Add(err.Text());
        }
        std::unordered_set<ItemId> reachable;
        try {
            Walk(reachable);
        } catch (const StoreError& err) {
            Add(err.Text());
        }
        try {
            Users(reachable);
        } catch (const StoreError& err) {
            Add(err.Text());
        }
        Unreachable(reachable);
    }

    std::vector<CheckFinding> findings_;

private:
    // Goes through the project tree with a stack of its own instead of recursion, so deep nesting
    // cannot exhaust the call stack. An id enters the set before its record is read, so an item
    // that is missing or damaged still counts as listed by a project.
    void Walk(std::unordered_set<ItemId>& reachable)
    {
        struct Visit {
            ItemId id;
            ItemId parent;
            const ChildEntry* entry;   // null for the root
            // The comparison reads this copy, because the record that entry points into may have
            // been released before this visit is popped. entry itself is only tested for null.
            ChildEntry copy;
        };
        std::vector<Visit> stack;
        stack.push_back(Visit{kRootId, 0, nullptr, ChildEntry()});
        while (!stack.empty()) {
            Visit v = stack.back();
            stack.pop_back();
            std::wstring where = e_.Path(ChunkPath(ChunkOf(v.id))) + L" (item " + std::to_wstring(v.id) + L")";
            // This also ends the walk when projects list each other in a circle: if A lists B and
            // B lists A, the second visit to A stops here and its children are not pushed again.
            if (!reachable.insert(v.id).second) {
                Add(where + L" is listed in more than one project.");
                continue;
            }
            std::shared_ptr<const ItemRecord> item;
            try {
                item = e_.FindItem(v.id);
                if (!item) {
                    Add(where + L" is missing.");
                    continue;
                }
            } catch (const StoreError& err) {
                Add(err.Text());
                continue;
            }
            // The root was pushed with parent 0, so its record must name 0 as well.
            if (item->parent != v.parent)
                Add(where + L" names the wrong project as its parent.");
            if (v.entry != nullptr && (v.copy.type != item->type || v.copy.name != item->name))
                Add(where + L" does not match its project's list of children.");
            if (v.id == kRootId && item->type != ItemType::Project)
                Add(where + L" (the root) is not a project.");
            CheckLog(*item, where);
            if (item->type == ItemType::Project) {
                if (!item->checkouts.empty())
                    Add(where + L" is a project with check-outs.");
                std::unordered_set<std::wstring> names;   // folded: Windows takes them for one
                for (size_t i = 0; i < item->children.size(); ++i) {
                    if (i > 0 && !ChildBefore(item->children[i - 1], item->children[i]))
                        Add(where + L" lists its children out of order or twice.");
                    const ChildEntry& c = item->children[i];
                    if (!names.insert(FoldName(c.name)).second)
                        Add(where + L" lists two items named " + ShownName(c.name) + L", ignoring case.");
                    stack.push_back(Visit{c.id, item->id, &c, c});
                }
            } else if (!item->children.empty()) {
                Add(where + L" is a file with children.");
            }
        }
    }

    // Compares an item's version log with its record and with the meta record. A log that cannot
    // be read gives one finding, and the tests that need its entries are skipped.
    void CheckLog(const ItemRecord& item, const std::wstring& where)
    {
        std::vector<VersionRecord> log;
        try {
            log = *e_.ReadLog(item);
        } catch (const StoreError& err) {
            Add(err.Text());
            return;
        }
        if (log.empty())
            Add(where + L" has no history.");
        for (const VersionRecord& r : log) {
            if (item.type == ItemType::File)
                CheckBlob(r.blob, where);
            // The sequence number in meta is the ceiling: if it is 40, a version with 40 passes
            // and one with 41 is reported.
            if (r.seq > e_.Meta().seq)
                Add(where + L" has a version newer than the last commit.");
        }
        // The item record repeats the content hash of its last version, so the two must agree.
        // Projects are passed over.
        if (item.type == ItemType::File && !log.empty() && log.back().blob != item.latestBlob)
            Add(where + L" does not name its latest content.");
    }

    void CheckBlob(const Bytes& hash, const std::wstring& where)
    {
        // A content is named by a hash of 32 bytes; with any other length there is nothing to look
        // up, so the read is not tried.
        if (hash.size() != 32) {
            Add(where + L" has a version without content.");
            return;
        }
        std::wstring key = HexText(hash);
        // Versions may share a content. Its key is noted before the read, so each content is read
        // once a run and a damaged one is reported once, not for each version.
        if (!blobs_.insert(key).second)
            return;
        try {
            // The callback drops the parts; the read is made for the errors it throws.
            e_.ReadBlobInParts(hash, [](const std::uint8_t*, size_t) {});   // never held whole
        } catch (const StoreError& err) {
            Add(err.Text());
        }
    }

    void Users(const std::unordered_set<ItemId>& reachable)
    {
        if (!IterationsAccepted(e_.Meta().iterations))
            Add(IterationsDamage(e_.Path(kMetaPath), L"it asks for passwords hashed with", e_.Meta().iterations));
        const UserTable& users = e_.Users();
        std::set<std::wstring> names;
        for (const UserRecord& u : users.users) {
            if (!names.insert(FoldName(u.name)).second)
                Add(L"The user " + u.name + L" is listed twice.");
            // The hash must have the 32 bytes that Pbkdf2Sha256 returns; the salt may be longer
            // than 16 bytes but not shorter.
            if (u.salt.size() < 16 || u.hash.size() != 32)
                Add(L"The password record of user " + u.name + L" is malformed.");
            if (!IterationsAccepted(u.iterations))
                Add(IterationsDamage(e_.Path(kUsersPath), L"the password of user " + u.name + L" is hashed with", u.iterations));
            if (reachable.count(u.currentProject) == 0)
                Add(L"The current project of user " + u.name + L" does not exist.");
            for (const auto& w : u.workingFolders)
                if (reachable.count(w.first) == 0)
                    Add(L"A working folder of user " + u.name + L" belongs to a project that does not exist.");
        }
    }

    // Records on disk that no project lists, and chunks that are not chunks.
    void Unreachable(const std::unordered_set<ItemId>& reachable)
    {
        // Names are gathered from the folder and from the log, since a chunk may be in the log
        // without a base file yet. The set keeps a chunk found in both from being checked twice.
        std::set<std::wstring> chunks;
        for (const std::wstring& name : e_.GetDisk().List(e_.Path(L"chunks")))
            chunks.insert(L"chunks\\" + name);
        for (const std::wstring& rel : e_.LoggedPaths())
            if (rel.compare(0, 7, L"chunks\\") == 0)
                chunks.insert(rel);
        for (const std::wstring& rel : chunks) {
            std::wstring where = e_.Path(rel);
            wchar_t* end = nullptr;
            std::wstring name = rel.substr(7);
            unsigned long number = wcstoul(name.c_str(), &end, 16);
            // The whole name must parse as hexadecimal and give the same path back through
            // ChunkPath. As ChunkPath gives one path for a number, "+0001f" and "00001f", which
            // both parse as 31, cannot both pass.
            if (name.size() != 6 || end == nullptr || *end != L'\0' || ChunkPath(number) != rel) {
                Add(where + L" is not a file of the store.");
                continue;
            }
            // The try is inside the loop, so a damaged chunk gives its finding and the remaining
            // chunks are still read.
            try {
                Bytes file;
                if (!e_.ReadLogical(rel, file))
                    continue;
                for (const ItemRecord& r : DecodeChunk(UnframeRecord(RecordKind::Chunk, file, where), where)) {
                    // With nextId at 120, item 120 is reported as too new and item 119 goes on to
                    // the test against the tree. The else keeps one record from giving two
                    // findings.
                    if (r.id >= e_.Meta().nextId)
                        Add(where + L" holds item " + std::to_wstring(r.id) + L", newer than the last id given out.");
                    else if (reachable.count(r.id) == 0)
                        Add(where + L" holds item " + std::to_wstring(r.id) + L", which belongs to no project.");
                }
            } catch (const StoreError& err) {
                Add(err.Text());
            }
        }
    }

    Engine& e_;
    std::set<std::wstring> blobs_;
};

} // namespace

// The read scope is taken before the first read and held until the findings are returned. An empty
// list means that no pass found damage.
std::vector<CheckFinding> Database::Check()
{
    Engine::ReadScope read(*engine_);
    Checker checker(*engine_);
    checker.Run();
    return checker.findings_;
}

} // namespace store
