// The version-control operations of a logged-in user.
#include "server/store/Session.h"
#include "server/store/Clock.h"
#include "server/store/Engine.h"
#include "server/store/LocalFiles.h"
#include "server/store/LocalPaths.h"
#include "server/store/WorkingCopies.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>

namespace store {

namespace {

using ItemPtr = std::shared_ptr<const ItemRecord>;

// Contents up to this size may live in the log, whose sizes are not known
// without reading them.
constexpr std::uint64_t kLargeContent = 64 * 1024;

// The root's spec already ends in a slash, so none is added there: "$/" and "a" give "$/a", while
// "$/a" and "b" give "$/a/b".
std::wstring ChildSpec(const std::wstring& parentSpec, const std::wstring& name)
{
    const bool top = parentSpec == L"$/";
    std::wstring spec;
    spec.reserve(parentSpec.size() + (top ? 0 : 1) + name.size());
    spec = parentSpec;
    if (!top)
        spec += L'/';
    spec += name;
    return spec;
}

// User names follow the same folding as item names, so a check-out made as "Ann" belongs to "ANN"
// too.
bool SameUser(const std::wstring& a, const std::wstring& b)
{
    return FoldName(a) == FoldName(b);
}

// The pointer leads into the item's own list, so the item must be kept for as long as the result
// is used.
const CheckoutInfo* CheckoutOf(const ItemRecord& item, const std::wstring& user)
{
    for (const CheckoutInfo& c : item.checkouts)
        if (SameUser(c.user, user))
            return &c;
    return nullptr;
}

std::wstring Text(const wchar_t* s)
{
    // Building a std::wstring from a null pointer is undefined, so null becomes an empty text
    // here.
    return s == nullptr ? std::wstring() : std::wstring(s);
}

// Null and an empty string both count as not given, which sends the callers to the working folder
// or to a refusal.
bool Given(const wchar_t* s)
{
    return s != nullptr && *s != L'\0';
}

// What tells one local folder from another however it is reached.
std::tuple<DWORD, DWORD, DWORD> LocalFolderIdentity(const std::wstring& folder)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Links are followed, as no
    // flag asks for the link itself, so a linked folder and its target give the same identity.
    // Full sharing leaves the folder usable by others meanwhile.
    FileHandle h(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info))
        throw StoreError(ErrorCode::LocalFile, L"Reading the folder " + folder + L" failed: " + SystemText(GetLastError()) + L".");
    // The file index is unique only within a volume, so the volume's serial number goes with it.
    return std::make_tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
}

// Splits "$/a/b" into its names; "$/" and "$" give none.
std::vector<std::wstring> SplitSpec(const std::wstring& spec)
{
    std::wstring s = spec;
    if (s == L"$")
        return {};
    if (s.size() < 2 || s[0] != L'$' || s[1] != L'/')
        throw StoreError(ErrorCode::NotFound, (spec.empty() ? std::wstring(L"An empty path") : spec) +
                                                  L" was not found: SourceSafe paths start with $/.");
    // Trailing slashes are dropped, but the "$/" itself stays: "$/a//" becomes "$/a", and "$//"
    // becomes the root.
    while (s.size() > 2 && s.back() == L'/')
        s.pop_back();
    std::vector<std::wstring> names;
    size_t at = 2;
    // For "$/a/b" the search from 2 finds the slash at 3 and takes "a"; from 4 it finds none and
    // takes "b" as the last name.
    while (at < s.size()) {
        size_t slash = s.find(L'/', at);
        std::wstring name = s.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at);
        // Two slashes in the middle, as in "$/a//b", leave an empty name, which no item has.
        if (name.empty())
            throw StoreError(ErrorCode::NotFound, spec + L" was not found.");
        names.push_back(name);
        if (slash == std::wstring::npos)
            break;
        at = slash + 1;
    }
    return names;
}

// A version record holds no path of its own, so the caller passes the item's present one; old
// versions are therefore shown under the name the item has now.
VersionInfo ToInfo(const VersionRecord& r, const std::wstring& spec)
{
    VersionInfo v;
    v.number = static_cast<long>(r.number);
    v.user = r.user;
    v.date = r.date;
    v.action = r.action;
    v.label = r.label;
    v.comment = r.comment;
    v.spec = spec;
    return v;
}

// A local path the caller gave, normalised; a stream, a device or a path
// the system would take for another is refused.
std::wstring GivenPath(const wchar_t* local)
{
    const std::wstring path = FullPath(local);
    std::wstring folder = path;   // a folder given as "C:\out\" is checked as "C:\out"
    // Stopping at three characters keeps a drive root such as "C:\" whole. The caller gets `path`
    // back with its trailing backslash; the trimmed form serves the check alone.
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    std::wstring problem = LocalPathProblem(folder);
    if (!problem.empty())
        throw StoreError(ErrorCode::LocalFile, L"The local path " + ShownName(local) + L" is refused. " + problem);
    return path;
}

// A file's local path that names an existing folder means the file of that name in it.
std::wstring IntoFolder(const std::wstring& path, const std::wstring& name)
{
    // With an existing folder C:\out and the name a.txt this gives C:\out\a.txt; if C:\out is no
    // folder, it is taken as the file's own path.
    return FolderExists(path) ? PathBelow(path, name) : path;
}

void CheckItemName(const std::wstring& name)
{
    std::wstring problem = NameProblem(name);
    if (!problem.empty())
        throw StoreError(ErrorCode::BadName, problem);
}

// The writable-copy rule of Get and Checkout: gives whether to write. A
// copy that already holds the content is never written (its time stays).
// A read-only copy of another size differs without being read (the store
// knows the sizes of contents kept in files of their own).
bool ShouldWrite(Engine& e, WorkingCopies& copies, const WorkingCopies::Copy& copy, const Bytes& hash, long flags,
                 const std::wstring& what)
{
    switch (copy.state) {
    case LocalState::Folder:
        throw StoreError(ErrorCode::LocalFile, copy.path + L" is a folder; " + what + L" cannot be written there.");
    case LocalState::Missing:
        return true;
    case LocalState::ReadOnly: {
        std::uint64_t stored = 0;
        // A copy of 100,000 bytes against a stored size of 90,000 is known to differ without
        // hashing. Equal sizes prove nothing, and a copy of up to 64 KB may have no size on
        // record, so both go on to the hash.
        if (copy.size > kLargeContent && e.StoredBlobSize(hash, stored) && stored != copy.size)
            return true;
        return copies.HashOf(copy) != hash;
    }
    case LocalState::Writable:
        break;
    }
    // Compared before the flags are looked at, so a writable copy with the right content is no
    // conflict under any of them.
    if (copies.HashOf(copy) == hash)
        return false;   // the same content, writable: nothing to do
    // Tested before RepSkip, so replacing wins when a caller sets both flags.
    if (flags & flags::RepReplace)
        return true;
    if (flags & flags::RepSkip)
        return false;
    // A damaged content is reported as such, not as a refusal.
    e.ReadBlobInParts(hash, [](const std::uint8_t*, size_t) {});
    // Reached by a writable copy that differs when neither flag decides for the caller; local
    // changes are not overwritten unasked.
    throw StoreError(ErrorCode::WritableCopy, copy.path + L" is a writable copy that differs from " + what +
                                                  L". Use VSSFLAG_REPREPLACE to replace it, or VSSFLAG_REPSKIP to keep it.");
}

} // namespace

// Everything below runs inside a scope of the database's engine.
class SessionOps {
public:
    // Keeps references to the engine and to the user's name, so both must outlive this object. The
    // operations make it on the stack, inside their scope.
    SessionOps(Engine& e, const std::wstring& user) : e_(e), user_(user) {}

    ItemInfo Info(const ItemRecord& r, std::wstring spec) const
    {
        // The spec comes from the caller because a record knows just its own name and parent. The
        // version number is that of the latest version.
        ItemInfo i;
        i.id = r.id;
        i.parent = r.parent;
        i.type = r.type;
        i.spec = std::move(spec);
        i.name = r.name;
        i.versionNumber = static_cast<long>(r.versionCount);
        i.checkouts = r.checkouts;
        i.checkoutState = StateOf(r);
        return i;
    }

    CheckoutState StateOf(const ItemRecord& r) const
    {
        if (r.checkouts.empty())
            return CheckoutState::None;
        // The user's own check-out decides, even when others stand in the list beside it.
        return CheckoutOf(r, user_) != nullptr ? CheckoutState::ThisUser : CheckoutState::OtherUser;
    }

    ItemInfo Info(ItemId id) { return Info(*e_.GetItem(id), e_.SpecOf(id)); }

    // Gives the item and, in `stored`, its spec as the records spell it: asking for "$/SRC/main.c"
    // may give "$/src/Main.c". The cache is keyed by the folded spec, so spellings that differ in
    // case share an entry.
    ItemPtr Resolve(const std::wstring& spec, std::wstring& stored)
    {
        std::wstring folded = FoldName(spec);
        ItemId known = 0;
        if (e_.CachedLookup(folded, known, stored)) {
            // A remembered id counts only while its item can still be found; otherwise the spec is
            // walked again and the entry renewed.
            if (ItemPtr item = e_.FindItem(known))
                return item;
        }
        ItemPtr found = Walk(spec, stored);
        e_.RememberLookup(folded, found->id, stored);
        return found;
    }

    ItemPtr Walk(const std::wstring& spec, std::wstring& stored)
    {
        std::vector<std::wstring> names = SplitSpec(spec);
        // The descent starts at the root and takes one name per step, so "$/" alone gives the root
        // item.
        ItemPtr at = e_.GetItem(kRootId);
        stored = L"$/";
        for (const std::wstring& name : names) {
            // A file that still has names after it has no children to search, so "$/a.txt/b" ends
            // as not found.
            const ChildEntry* child = at->type == ItemType::Project ? FindChild(at->children, name) : nullptr;
            if (child == nullptr)
                throw StoreError(ErrorCode::NotFound, spec + L" was not found.");
            at = e_.GetItem(child->id);
            // Uses the name from the item's record, not the caller's spelling, which is how
            // `stored` gets the true case.
            stored = ChildSpec(stored, at->name);
        }
        return at;
    }

    // Besides fetching the item, this is the guard for operations that make sense on projects
    // alone.
    ItemPtr Project(ItemId id)
    {
        ItemPtr p = e_.GetItem(id);
        if (p->type != ItemType::Project)
            throw StoreError(ErrorCode::NotAProject, e_.SpecOf(id) + L" is a file, not a project.");
        return p;
    }

    const UserRecord& Me()
    {
        // Looked up anew on each call, since the user may have been removed after the session
        // began. The reference leads into the engine's table, so the operations that change a user
        // copy the table first.
        const UserRecord* u = e_.Users().Find(user_);
        if (u == nullptr)
            throw StoreError(ErrorCode::UnknownUser, user_ + L" is no longer a user of the database " + e_.IniPath() + L".");
        return *u;
    }

    // A project's working folder, or none.
    bool ProjectFolder(ItemId id, std::wstring& folder)
    {
        const UserRecord& me = Me();
        // Names passed on the way up, lowest first. If $/a has C:\w and $/a/b/c is asked for, this
        // holds c, b.
        std::vector<std::wstring> below;
        ItemId at = id;
        // Climbs by parent ids until one is 0. The nearest project with a folder wins, so a folder
        // set on a sub-project overrides one set higher up.
        for (int depth = 0; at != 0; ++depth) {
            for (const auto& w : me.workingFolders) {
                if (w.first == at) {
                    folder = w.second;
                    // Taken from the back, since the highest project comes first in a path: b,
                    // then c, gives C:\w\b\c.
                    for (size_t i = below.size(); i-- > 0;)
                        folder = PathBelow(folder, below[i]);
                    return true;
                }
            }
            ItemPtr item = e_.GetItem(at);
            // Damaged parent links could lead round in a circle; the limit turns that into an
            // error.
            if (depth > 10000)
                throw StoreError(ErrorCode::Damaged, ChunkOfItem(id) + L" is damaged: the projects above item " +
                                                         std::to_wstring(id) + L" form a loop.");
            below.push_back(item->name);
            at = item->parent;
        }
        return false;
    }

    std::wstring LocalSpec(ItemId id)
    {
        ItemPtr item = e_.GetItem(id);
        std::wstring folder;
        if (item->type == ItemType::Project) {
            if (!ProjectFolder(id, folder))
                throw StoreError(ErrorCode::NoWorkingFolder, L"No working folder is set for " + e_.SpecOf(id) + L".");
            return folder;
        }
        // A file has no working folder of its own: it lies in its project's, under its name.
        if (!ProjectFolder(item->parent, folder))
            throw StoreError(ErrorCode::NoWorkingFolder, L"No working folder is set for " + e_.SpecOf(item->parent) +
                                                             L", the project of " + e_.SpecOf(id) + L".");
        return PathBelow(folder, item->name);
    }

    // Used in error messages, so that they name the chunk file in which the record of the item
    // lies.
    std::wstring ChunkOfItem(ItemId id) const { return e_.Path(ChunkPath(ChunkOf(id))); }

    // A child as its project's list of children names it; its own record
    // must agree (its parent, name and type), so that a walk meets only the
    // tree the records describe.
    ItemPtr Child(const ItemRecord& project, const ChildEntry& c, const std::wstring& projectSpec)
    {
        // The parent is compared apart from name and type, so the error can tell a child claimed
        // by another project from a list that is merely out of step.
        ItemPtr child = e_.GetItem(c.id);
        if (child->parent != project.id)
            throw StoreError(ErrorCode::Damaged, ChunkOfItem(c.id) + L" is damaged: item " + std::to_wstring(c.id) +
                                                     L", listed in " + projectSpec + L", names another project as its parent.");
        if (child->name != c.name || child->type != c.type)
            throw StoreError(ErrorCode::Damaged, ChunkOfItem(c.id) + L" is damaged: item " + std::to_wstring(c.id) +
                                                     L" does not match the list of children of " + projectSpec + L".");
        return child;
    }

    // A walk meets every item once: one met again means projects that list
    // each other (or share an item), which would make the walk endless.
    void MeetOnce(std::unordered_set<ItemId>& met, ItemId id, const std::wstring& projectSpec)
    {
        // insert gives false in `second` when the id was in the set already. The set must span the
        // whole walk, not one project.
        if (!met.insert(id).second)
            throw StoreError(ErrorCode::Damaged, ChunkOfItem(id) + L" is damaged: item " + std::to_wstring(id) + L", listed in " +
                                                     projectSpec + L", is met twice: the projects form a loop.");
    }

    // Two children whose names Windows takes for one would share a local file.
    void DistinctNames(const ItemRecord& project, const std::wstring& spec)
    {
        // A set is used instead of comparing neighbours, because a project and a file of one name
        // lie in different parts of the sorted list.
        std::unordered_set<std::wstring> names;
        for (const ChildEntry& c : project.children)
            if (!names.insert(FoldName(c.name)).second)
                throw StoreError(ErrorCode::Damaged, ChunkOfItem(project.id) + L" is damaged: " + spec + L" lists two items named " +
                                                         ShownName(c.name) + L", ignoring case.");
    }

    // The files an operation on `id` covers, each with its local path.
    struct Target {
        ItemPtr item;
        std::wstring spec;
        // Empty when no folder is known; Mine refuses such a target unless a check-out path has
        // filled it in.
        std::wstring local;
    };

    // Depth first, in listing order (a sub-project's files before those
    // that follow it), on a stack of its own: no tree a store file describes
    // runs this out of stack or round in a loop.
    void CollectFiles(ItemPtr project, const std::wstring& spec, const std::wstring& folder, bool recurse,
                      std::vector<Target>& out)
    {
        // A project under way, with the index of the child to take next; this is what a recursive
        // call would have kept in its frame.
        struct Level {
            ItemPtr project;
            std::wstring spec;
            std::wstring folder;
            size_t next;
        };
        // The starting project is counted as met, so a list below it that names it again is caught
        // as a loop.
        std::unordered_set<ItemId> met{project->id};
        DistinctNames(*project, spec);
        std::vector<Level> stack{Level{project, spec, folder, 0}};
        while (!stack.empty()) {
            Level& at = stack.back();
            if (at.next == at.project->children.size()) {
                stack.pop_back();
                continue;
            }
            // The index moves on before a level is pushed, so the project resumes with the
            // following child when its sub-project is finished.
            const ChildEntry& c = at.project->children[at.next++];
            // Skipped before the child is read, so without recursion a damaged sub-project does
            // not stop the work on the files beside it.
            if (c.type == ItemType::Project && !recurse)
                continue;
            ItemPtr child = Child(*at.project, c, at.spec);
            MeetOnce(met, c.id, at.spec);
            std::wstring childSpec = ChildSpec(at.spec, child->name);
            // An empty folder is handed down as empty: joining a name to it would make a relative
            // path out of "not known".
            std::wstring childLocal = at.folder.empty() ? std::wstring() : PathBelow(at.folder, child->name);
            if (child->type == ItemType::File) {
                out.push_back(Target{child, childSpec, childLocal});
            } else {
                DistinctNames(*child, childSpec);
                stack.push_back(Level{child, childSpec, childLocal, 0});   // `at` is not used after this
            }
        }
    }

    // Where a check-out put its copy, as its record holds it.
    std::wstring CheckoutPath(const ItemRecord& item, const CheckoutInfo& c, const std::wstring& spec)
    {
        // The path comes from a stored record, not from this call, so it has to pass the same
        // check as a path the caller gives; a failure is reported as damage to the chunk.
        std::wstring problem = LocalPathProblem(c.localPath);
        if (!problem.empty())
            throw StoreError(ErrorCode::Damaged, ChunkOfItem(item.id) + L" is damaged: the check-out of " + spec + L" by " + c.user +
                                                     L" names the local path " + ShownName(c.localPath) + L". " + problem);
        return c.localPath;
    }

    // `local` given: the path (file) or folder (project); else the working folder.
    // `useCheckoutPath`: a file's own check-out path wins over the working folder.
    std::vector<Target> Targets(ItemId id, const wchar_t* local, long flags, bool useCheckoutPath)
    {
        // For a file the order of choice is the path given, then the user's own check-out path if
        // asked for, then the working folder. A project is collected with one folder for the tree,
        // after which check-out paths may replace single entries.
        ItemPtr item = e_.GetItem(id);
        std::wstring spec = e_.SpecOf(id);
        std::vector<Target> out;
        if (item->type == ItemType::File) {
            std::wstring path;
            if (Given(local)) {
                path = IntoFolder(GivenPath(local), item->name);
            } else {
                const CheckoutInfo* mine = CheckoutOf(*item, user_);
                path = (useCheckoutPath && mine != nullptr && !mine->localPath.empty()) ? CheckoutPath(*item, *mine, spec)
                                                                                       : LocalSpec(id);
            }
            out.push_back(Target{item, spec, path});
            return out;
        }
        std::wstring folder;
        if (Given(local)) {
            folder = GivenPath(local);
        } else if (!ProjectFolder(id, folder)) {
            // With check-out paths in use, a missing working folder is no error yet: each file may
            // bring its own path, and Mine later refuses those that have none.
            if (!useCheckoutPath)
                throw StoreError(ErrorCode::NoWorkingFolder, L"No working folder is set for " + spec + L".");
            folder.clear();
        }
        CollectFiles(item, spec, folder, (flags & flags::RecursYes) != 0, out);
        if (useCheckoutPath) {
            for (Target& t : out) {
                const CheckoutInfo* mine = CheckoutOf(*t.item, user_);
                // A folder given by the caller holds for every file, so check-out paths apply only
                // in its absence.
                if (!Given(local) && mine != nullptr && !mine->localPath.empty())
                    t.local = CheckoutPath(*t.item, *mine, t.spec);
            }
        }
        return out;
    }

    // Keeps the targets checked out by this user; a single file that is not is refused.
    std::vector<Target> Mine(std::vector<Target> targets, bool single)
    {
        // From a project, files not checked out by this user are dropped without a word, as
        // checking in a tree is meant to pass over them; for a single file the same case is an
        // error.
        std::vector<Target> out;
        for (Target& t : targets) {
            if (CheckoutOf(*t.item, user_) != nullptr) {
                // Asked of the user's own files alone, so a file that is not theirs cannot fail
                // the operation for want of a path.
                if (t.local.empty())
                    throw StoreError(ErrorCode::NoWorkingFolder, L"No local path is known for " + t.spec + L".");
                out.push_back(std::move(t));
            } else if (single) {
                // Two messages: one names the user who holds the file, the other says that nobody
                // does.
                if (!t.item->checkouts.empty())
                    throw StoreError(ErrorCode::NotCheckedOut, t.spec + L" is checked out by " + t.item->checkouts[0].user +
                                                                   L", not by you.");
                throw StoreError(ErrorCode::NotCheckedOut, t.spec + L" is not checked out.");
            }
        }
        return out;
    }

    // Fills in who, when and what, then leaves the rest to AppendVersion, which works on the
    // caller's `item`. That record must be stored with PutItem afterwards, as the callers do.
    void AppendRecord(ItemRecord& item, const std::wstring& action, const std::wstring& label, const std::wstring& comment,
                      const Bytes& blob, std::uint64_t size)
    {
        VersionRecord v;
        v.user = user_;
        v.date = NowAsOleDate();
        v.action = action;
        v.label = label;
        v.comment = comment;
        v.blob = blob;
        v.size = size;
        e_.AppendVersion(item, v);
    }

    // Lists the child in its project, with the record "Added NAME".
    void AddChild(ItemId project, const ChildEntry& child, const std::wstring& comment)
    {
        // The same kind of record as in AppendRecord, but handed over together with the child, so
        // that the entry in the list and its history go to the engine in one call. The callers
        // store the child's own record first.
        VersionRecord v;
        v.user = user_;
        v.date = NowAsOleDate();
        v.action = L"Added " + child.name;
        v.comment = comment;
        e_.AddChild(project, child, v);
    }

    Engine& e_;
    const std::wstring& user_;
};

// The session shares ownership of the database, so the engine lives as long as the session. The
// operations follow one pattern: reads run inside Reading or a ReadScope, and changes are made
// under a WriteScope and end with Commit, which an exception on the way leaves unreached.
// SessionOps does the work inside either scope, and checks that can refuse are placed as early as
// possible.
Session::Session(std::shared_ptr<Database> database, std::wstring user) : database_(std::move(database)), user_(std::move(user)) {}

std::wstring Session::CurrentProject()
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&]() -> std::wstring {
        SessionOps ops(e, user_);
        // FindItem is used because the stored project may be gone: null, or an item that is no
        // project, falls back to the root instead of failing.
        ItemPtr p = e.FindItem(ops.Me().currentProject);
        if (!p || p->type != ItemType::Project)
            return L"$/";
        return e.SpecOf(p->id);
    });
}

void Session::SetCurrentProject(const std::wstring& spec)
{
    Engine& e = database_->GetEngine();
    // Shared by the read and the write below. The spec is resolved afresh in each, since another
    // session may change the tree between the two scopes.
    auto resolveProject = [&](SessionOps& ops) {
        std::wstring stored;
        ItemPtr p = ops.Resolve(spec, stored);
        if (p->type != ItemType::Project)
            throw StoreError(ErrorCode::NotAProject, stored + L" is a file, not a project.");
        return p;
    };
    // A client names the current project again at every start: that is
    // answered by a read, which keeps what this process has cached (a
    // change drops it).
    const bool current = Reading(e, [&] {
        SessionOps ops(e, user_);
        const ItemId id = resolveProject(ops)->id;
        return ops.Me().currentProject == id;
    });
    if (current)
        return;
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    ItemPtr p = resolveProject(ops);
    // A copy of the table, so the change is made apart and handed back whole by PutUsers; `me`
    // points into this copy.
    UserTable users = e.Users();
    UserRecord* me = users.Find(user_);
    // Throws if the user is gone, which is also what keeps `me` from being null when it is used
    // next.
    ops.Me();
    // Asked again under the write scope: another session of the same user may have made the same
    // change since the read.
    if (me->currentProject == p->id)
        return;
    me->currentProject = p->id;
    e.PutUsers(users);
    write.Commit();
}

ItemInfo Session::Lookup(const std::wstring& spec)
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&] {
        SessionOps ops(e, user_);
        std::wstring stored;
        ItemPtr item = ops.Resolve(spec, stored);
        // The caller gets the spec as stored, not as typed.
        return ops.Info(*item, stored);
    });
}

ItemInfo Session::Item(ItemId id)
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&] { return SessionOps(e, user_).Info(id); });
}

CheckoutState Session::CheckoutStateOf(ItemId id)
{
    Engine& e = database_->GetEngine();
    // Fetches the item's record and no spec, which makes it lighter than asking for the whole
    // ItemInfo.
    return Reading(e, [&] { return SessionOps(e, user_).StateOf(*e.GetItem(id)); });
}

ItemInfo Session::ItemAtVersion(ItemId id, long version)
{
    Engine& e = database_->GetEngine();
    // Describes the item as it is now; the version number alone is replaced, so name, spec and
    // check-outs are the present ones.
    ItemInfo info = Reading(e, [&] { return SessionOps(e, user_).Info(id); });
    // Unlike in Get, 0 is not taken for the latest version here.
    if (version < 1 || version > info.versionNumber)
        throw StoreError(ErrorCode::NotFound, L"Version " + std::to_wstring(version) + L" of " + info.spec +
                                                  L" was not found; its versions are 1 to " + std::to_wstring(info.versionNumber) + L".");
    info.versionNumber = version;
    return info;
}

std::vector<ItemInfo> Session::Children(ItemId project)
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&] {
        SessionOps ops(e, user_);
        ItemPtr p = ops.Project(project);
        std::wstring spec = e.SpecOf(project);
        // Names all the children to the engine at once, before the loop asks for them one by one.
        e.Preload(p->children);
        std::vector<ItemInfo> out;
        out.reserve(p->children.size());
        for (const ChildEntry& c : p->children) {
            ItemPtr child = e.GetItem(c.id);
            // Built from the project's spec, which was found once before the loop.
            out.push_back(ops.Info(*child, ChildSpec(spec, child->name)));
        }
        return out;
    });
}

ChildListing Session::ListChildren(ItemId project)
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&] {
        // Reads the project's record alone: ids, types and names come from its list of children.
        // The listing shares that unchangeable record, so it stays as it was read after the scope
        // has ended, even if the project changes.
        ItemPtr p = SessionOps(e, user_).Project(project);
        return ChildListing(p, e.SpecOf(project));
    });
}

void Session::ReadChildrenAhead(const ChildListing& listing)
{
    // A listing without a project has nothing to read ahead.
    if (!listing.project_)
        return;
    Engine& e = database_->GetEngine();
    try {
        Reading(e, [&] { e.Preload(listing.project_->children); });
    } catch (const StoreError&) {
        // Each child's own read meets the failure again and reports it.
    }
}

ChildListing::ChildListing(std::shared_ptr<const ItemRecord> project, std::wstring projectSpec) noexcept
    : project_(std::move(project)), projectSpec_(std::move(projectSpec))
{
}

// Copes with a listing that has no project. The accessors below do not, so a caller asks for the
// count first and stays under it.
size_t ChildListing::Count() const noexcept { return project_ ? project_->children.size() : 0; }
// at() throws std::out_of_range for an index past the end, here and in the two accessors that
// follow.
ItemId ChildListing::Id(size_t index) const { return project_->children.at(index).id; }
ItemType ChildListing::Type(size_t index) const { return project_->children.at(index).type; }
// The reference leads into the shared record and lasts as long as something still holds that.
const std::wstring& ChildListing::Name(size_t index) const { return project_->children.at(index).name; }
std::wstring ChildListing::SpecOf(size_t index) const { return ChildSpec(projectSpec_, Name(index)); }

std::wstring Session::LocalSpec(ItemId id)
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&] { return SessionOps(e, user_).LocalSpec(id); });
}

void Session::SetWorkingFolder(ItemId project, const std::wstring& folder)
{
    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    // Called for its check: a file or an unknown user is refused before the table is copied and
    // changed.
    ops.Project(project);
    ops.Me();
    UserTable users = e.Users();
    UserRecord* me = users.Find(user_);
    auto& list = me->workingFolders;
    // The old entry goes first, so a project has at most one folder. With an empty `folder`
    // nothing is put back, which is how a working folder is cleared.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::pair<ItemId, std::wstring>& w) { return w.first == project; }),
               list.end());
    if (!folder.empty()) {
        std::wstring full = FullPath(folder);
        // Removes trailing separators but leaves "C:\" alone, as "C:" would mean the current
        // folder of that drive.
        while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
            full.pop_back();
        list.emplace_back(project, full);
    }
    e.PutUsers(users);
    write.Commit();
}

std::vector<VersionInfo> Session::Versions(ItemId id, long flags)
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&] { return VersionsOf(e, id, flags); });
}

// Opens no scope itself; Versions calls it inside Reading.
std::vector<VersionInfo> Session::VersionsOf(Engine& e, ItemId id, long flags)
{
    ItemPtr item = e.GetItem(id);
    std::wstring spec = e.SpecOf(id);
    const std::vector<VersionRecord>& own = *e.ReadLog(*item);
    std::vector<VersionInfo> out;
    out.reserve(own.size());
    // The log runs from version 1 upwards, and the caller gets the newest first.
    for (size_t i = own.size(); i-- > 0;)
        out.push_back(ToInfo(own[i], spec));
    if (item->type == ItemType::File || (flags & flags::HistIgnoreFiles))
        return out;

    // The records of everything below, merged by commit, newest first; the
    // project's own record of a commit comes before those of its items.
    struct Entry {
        std::uint64_t seq;
        int depth;
        ItemId item;
        VersionInfo info;
    };
    std::vector<Entry> all;
    // `out` is the reverse of `own`, so entry i has its info at own.size() - 1 - i: of three
    // versions, own[0] belongs to out[2].
    for (size_t i = 0; i < own.size(); ++i)
        all.push_back(Entry{own[i].seq, 0, id, out[own.size() - 1 - i]});
    struct Walk {
        ItemId id;
        std::wstring spec;
        int depth;
    };
    SessionOps ops(e, user_);
    // Starts with the project itself, so that meeting it again below counts as a loop.
    std::unordered_set<ItemId> met{id};
    std::vector<Walk> stack{Walk{id, spec, 0}};
    while (!stack.empty()) {
        // Copied before the pop, because the loop below pushes onto the same vector while still
        // using it.
        Walk w = stack.back();
        stack.pop_back();
        ItemPtr project = e.GetItem(w.id);
        for (const ChildEntry& c : project->children) {
            ItemPtr child = ops.Child(*project, c, w.spec);
            ops.MeetOnce(met, c.id, w.spec);
            Walk below{c.id, ChildSpec(w.spec, c.name), w.depth + 1};
            auto log = e.ReadLog(*child);
            for (const VersionRecord& r : *log)
                all.push_back(Entry{r.seq, below.depth, below.id, ToInfo(r, below.spec)});
            // Moved last, after the loop over the log has used its spec and depth.
            if (child->type == ItemType::Project)
                stack.push_back(std::move(below));
        }
    }
    // Newest commit first, then the shallower item, then the lower id, then the higher version.
    // When commit 9 adds a file, the project's "Added" at depth 0 comes before the file's
    // "Created" at depth 1.
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        if (a.seq != b.seq)
            return a.seq > b.seq;
        if (a.depth != b.depth)
            return a.depth < b.depth;
        if (a.item != b.item)
            return a.item < b.item;
        return a.info.number > b.info.number;
    });
    out.clear();
    out.reserve(all.size());
    for (Entry& x : all)
        out.push_back(std::move(x.info));
    return out;
}

VersionInfo Session::Version(ItemId id, long number)
{
    Engine& e = database_->GetEngine();
    return Reading(e, [&] {
        ItemPtr item = e.GetItem(id);
        std::wstring spec = e.SpecOf(id);
        if (number < 1 || static_cast<std::uint32_t>(number) > item->versionCount)
            throw StoreError(ErrorCode::NotFound, L"Version " + std::to_wstring(number) + L" of " + spec + L" was not found.");
        auto log = e.ReadLog(*item);
        // DecodeLog accepts a history only when version n is its entry n - 1, which is what this
        // index rests on.
        return ToInfo((*log)[static_cast<size_t>(number - 1)], spec);
    });
}

void Session::Checkout(ItemId id, const wchar_t* comment, const wchar_t* local, long flags)
{
    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    // A file named directly and a project's files follow different rules below when the user holds
    // them already.
    bool single = e.GetItem(id)->type == ItemType::File;
    // The last argument is false because a path from an earlier check-out has no say in where a
    // new one goes.
    std::vector<SessionOps::Target> targets = ops.Targets(id, local, flags, false);
    std::vector<SessionOps::Target> todo;
    for (SessionOps::Target& t : targets) {
        // A file is held by one user at a time. Another user's check-out refuses the whole
        // operation; one's own is an error for a single file and is passed over in a project.
        if (!t.item->checkouts.empty()) {
            const CheckoutInfo* mine = CheckoutOf(*t.item, user_);
            if (mine == nullptr)
                throw StoreError(ErrorCode::CheckedOut, t.spec + L" is checked out by " + t.item->checkouts[0].user + L".");
            if (single)
                throw StoreError(ErrorCode::CheckedOut, t.spec + L" is checked out by you already.");
            continue;
        }
        todo.push_back(std::move(t));
    }
    // Every refusal is known before the first local file is touched.
    WorkingCopies working(todo.size() > 1, database_->WorkingCopyPaths(), &database_->WorkingFolderNames());
    std::vector<WorkingCopies::Copy> copies;
    std::vector<bool> writes;
    // This loop only looks and decides. ShouldWrite may throw for a folder or a changed copy, and
    // at that point no local file has been altered yet.
    for (const SessionOps::Target& t : todo) {
        copies.push_back(working.Look(t.local));
        writes.push_back(ShouldWrite(e, working, copies.back(), t.item->latestBlob, flags,
                                     L"version " + std::to_wstring(t.item->versionCount) + L" of " + t.spec));
    }
    // Taken once, so all files of one check-out carry the same time.
    double now = NowAsOleDate();
    for (size_t i = 0; i < todo.size(); ++i) {
        const SessionOps::Target& t = todo[i];
        if (writes[i]) {
            // The final false leaves the copy writable, since it was checked out to be edited.
            working.Write(copies[i], [&](const WorkingCopies::PartSink& put) { e.ReadBlobInParts(t.item->latestBlob, put); },
                          false);
        } else if (copies[i].state == LocalState::ReadOnly) {
            // The content is right already, so clearing the attribute is enough and the file keeps
            // its time.
            working.SetReadOnly(copies[i], false);
        }
        // Records from the engine are shared and const, so a copy is changed and stored in place
        // of the old one.
        ItemRecord r = *t.item;
        CheckoutInfo c;
        c.user = user_;
        c.localPath = t.local;
        c.date = now;
        c.comment = Text(comment);
        // Notes which version the user starts from.
        c.version = static_cast<long>(r.versionCount);
        r.checkouts.push_back(c);
        e.PutItem(r);
    }
    write.Commit();
}

void Session::UndoCheckout(ItemId id, const wchar_t* local, long flags)
{
    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    bool single = e.GetItem(id)->type == ItemType::File;
    // The true lets the path noted at check-out win over the working folder, so the copy that was
    // really made is the one put back.
    std::vector<SessionOps::Target> todo = ops.Mine(ops.Targets(id, local, flags, true), single);
    WorkingCopies working(todo.size() > 1, database_->WorkingCopyPaths(), &database_->WorkingFolderNames());
    for (size_t i = 0; i < todo.size(); ++i) {
        const SessionOps::Target& t = todo[i];
        // RepSkip leaves the local file untouched, but the check-out itself is still ended below.
        if ((flags & flags::RepSkip) == 0) {
            WorkingCopies::Copy copy = working.Look(t.local);
            // Writes the latest stored content without consulting ShouldWrite: undoing means that
            // local edits are given up. The copy becomes read-only unless UserRoNo is set.
            working.Write(copy, [&](const WorkingCopies::PartSink& put) { e.ReadBlobInParts(t.item->latestBlob, put); },
                          (flags & flags::UserRoNo) == 0);
        }
        ItemRecord r = *t.item;
        // Removes each entry of this user, whatever the case of the name, and leaves those of
        // others.
        r.checkouts.erase(std::remove_if(r.checkouts.begin(), r.checkouts.end(),
                                         [&](const CheckoutInfo& c) { return SameUser(c.user, user_); }),
                          r.checkouts.end());
        e.PutItem(r);
    }
    write.Commit();
}

void Session::Checkin(ItemId id, const wchar_t* comment, const wchar_t* local, long flags)
{
    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    bool single = e.GetItem(id)->type == ItemType::File;
    std::vector<SessionOps::Target> todo = ops.Mine(ops.Targets(id, local, flags, true), single);
    bool keep = (flags & flags::KeepYes) != 0;
    // A file that stays checked out must stay writable, so KeepYes overrides the read-only
    // default; otherwise UserRoNo alone prevents it.
    bool readOnly = !keep && (flags & flags::UserRoNo) == 0;
    // A few copies stay open until they are made read-only; a project's
    // many go by name, so as not to hold a handle for each.
    constexpr size_t kHeldCopies = 16;
    std::vector<CheckinCopy> copies;
    copies.reserve(todo.size());
    // copies.size() is the number made before this one, so the first 16 are held open and the rest
    // go by name. None is held when the copies are to stay writable.
    for (const SessionOps::Target& t : todo)
        copies.emplace_back(t.local, readOnly && copies.size() < kHeldCopies);
    for (size_t i = 0; i < todo.size(); ++i) {
        const SessionOps::Target& t = todo[i];
        LocalReader& copy = copies[i].Reader();
        ItemRecord r = *t.item;
        std::uint64_t size = 0;
        // The content is pulled through the callback part by part, so a large file need not fit in
        // memory. The call gives the hash that names the content and sets `size`.
        Bytes blob = e.PutBlobFrom([&](std::uint8_t* buffer, size_t room) { return copy.ReadPart(buffer, room); }, size);
        // Comes before the check-outs are updated, because the version number used there has to be
        // the new one.
        ops.AppendRecord(r, L"Checked in " + t.spec, std::wstring(), Text(comment), blob, size);
        r.latestBlob = blob;
        if (keep) {
            // The check-out goes on from the version just made: after checking in version 4 it
            // stands at 4, not at 3.
            for (CheckoutInfo& c : r.checkouts)
                if (SameUser(c.user, user_))
                    c.version = static_cast<long>(r.versionCount);
        } else {
            r.checkouts.erase(std::remove_if(r.checkouts.begin(), r.checkouts.end(),
                                             [&](const CheckoutInfo& c) { return SameUser(c.user, user_); }),
                              r.checkouts.end());
        }
        e.PutItem(r);
    }
    write.Commit();
    // Only a copy whose check-in was saved becomes read-only.
    if (readOnly)
        for (CheckinCopy& copy : copies)
            copy.MakeReadOnly();
}

std::wstring Session::Get(ItemId id, long version, const wchar_t* local, long flags)
{
    Engine& e = database_->GetEngine();
    // Held until the end, because contents are still read from the store while the local copies
    // are being written.
    Engine::ReadScope read(e);
    SessionOps ops(e, user_);
    ItemPtr item = e.GetItem(id);
    std::wstring spec = e.SpecOf(id);
    // 0 stands for the latest version and passes; negative numbers and those above the count are
    // refused.
    if (version < 0 || static_cast<std::uint32_t>(version) > item->versionCount)
        throw StoreError(ErrorCode::NotFound, L"Version " + std::to_wstring(version) + L" of " + spec + L" was not found.");
    bool readOnly = (flags & flags::UserRoNo) == 0;

    // A copy to be brought up to date: where it goes, the hash of its content, and the words a
    // refusal uses for it.
    struct Plan {
        std::wstring path;
        Bytes hash;
        std::wstring what;
    };
    std::vector<Plan> plan;
    std::wstring written;
    SystemPaths& paths = database_->WorkingCopyPaths();
    FolderNames& names = database_->WorkingFolderNames();
    // Optional because the two branches make it at different times: a file needs it at once to
    // look at its path, a project only after its plan has been counted.
    std::optional<WorkingCopies> copies;
    if (item->type == ItemType::File) {
        copies.emplace(false, paths, &names);
        Bytes hash = item->latestBlob;
        long number = static_cast<long>(item->versionCount);
        // The latest content is named in the item's record itself, so the history is read for
        // older versions only.
        if (version > 0 && static_cast<std::uint32_t>(version) != item->versionCount) {
            hash = (*e.ReadLog(*item))[static_cast<size_t>(version - 1)].blob;
            number = version;
        }
        if (Given(local)) {
            // Asked once: the look at a new copy is its costly part under Wine.
            written = GivenPath(local);
            // A given path that is an existing folder means the file of the item's name inside it.
            if (copies->Look(written).state == LocalState::Folder)
                written = PathBelow(written, item->name);
        } else {
            written = ops.LocalSpec(id);
        }
        plan.push_back(Plan{written, hash, L"version " + std::to_wstring(number) + L" of " + spec});
    } else {
        // A project's files as they stood at that version of the project.
        std::uint64_t until = ~std::uint64_t(0);
        if (version > 0 && static_cast<std::uint32_t>(version) != item->versionCount)
            until = (*e.ReadLog(*item))[static_cast<size_t>(version - 1)].seq;
        std::vector<SessionOps::Target> targets = ops.Targets(id, local, flags, false);
        // The folder returned to the caller, and the one made below even if the project has no
        // files.
        written = Given(local) ? GivenPath(local) : ops.LocalSpec(id);
        for (const SessionOps::Target& t : targets) {
            Bytes hash = t.item->latestBlob;
            long number = static_cast<long>(t.item->versionCount);
            if (until != ~std::uint64_t(0)) {
                auto log = e.ReadLog(*t.item);
                hash.clear();
                // Sequence numbers tie a file's history to the project's. If the project's version
                // came with commit 12 and the file has versions from commits 5, 9 and 14, the last
                // match is the one from 9. The loop runs to the end so that later matches replace
                // earlier ones.
                for (const VersionRecord& r : *log) {
                    if (r.seq <= until) {
                        hash = r.blob;
                        number = static_cast<long>(r.number);
                    }
                }
                if (hash.empty())
                    continue;   // added after that version
            }
            plan.push_back(Plan{t.local, hash, L"version " + std::to_wstring(number) + L" of " + t.spec});
        }
        CreateFolders(written);
    }
    // Every refusal is known before the first copy is written; each content
    // is read only when its copy is written.
    if (!copies)
        copies.emplace(plan.size() > 1, paths, &names);
    std::vector<WorkingCopies::Copy> found;
    std::vector<bool> writes;
    found.reserve(plan.size());
    // As in Checkout, all decisions are made before any copy is changed.
    for (const Plan& p : plan) {
        found.push_back(copies->Look(p.path));
        writes.push_back(ShouldWrite(e, *copies, found.back(), p.hash, flags, p.what));
    }
    for (size_t i = 0; i < plan.size(); ++i) {
        if (writes[i]) {
            copies->Write(found[i], [&](const WorkingCopies::PartSink& put) { e.ReadBlobInParts(plan[i].hash, put); },
                          readOnly);
        } else if (!readOnly && found[i].state == LocalState::ReadOnly) {
            // A copy that is right already loses its read-only mark when writable copies were
            // asked for. The reverse is not done: an unwritten copy that is writable stays so.
            copies->SetReadOnly(found[i], false);
        }
    }
    return written;
}

void Session::Label(ItemId id, const wchar_t* label, const wchar_t* comment)
{
    std::wstring text = Text(label);
    if (text.empty())
        throw StoreError(ErrorCode::InvalidArgument, L"The label is empty: a label needs a name.");
    // The message shows the first 40 characters, since the whole label would swamp it.
    if (text.size() > 259)
        throw StoreError(ErrorCode::BadName, L"The label " + text.substr(0, 40) + L"... is longer than 259 characters.");
    // Refuses the codes below 0x20 and 0x7F, which include line breaks and tabs.
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F)
            throw StoreError(ErrorCode::BadName, L"The label " + text + L" contains a control character.");
    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    ItemRecord r = *e.GetItem(id);
    // A label is a version of its own. It repeats the item's present content hash, so that Get
    // finds the right content under the label's number; for a project that hash is empty.
    ops.AppendRecord(r, L"Labeled \"" + text + L"\"", text, Text(comment), r.latestBlob, 0);
    e.PutItem(r);
    write.Commit();
}

ItemInfo Session::Add(ItemId project, const wchar_t* local, const wchar_t* comment, long flags)
{
    if (!Given(local))
        throw StoreError(ErrorCode::InvalidArgument, L"No local file was given to add.");
    std::wstring path = FullPath(local);
    // Without this, "C:\src\" would have no last part to serve as the item's name.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    std::wstring name = FileNamePart(path);
    if (InspectLocal(path) == LocalState::Folder) {
        if ((flags & flags::RecursYes) == 0)
            throw StoreError(ErrorCode::LocalFile, path + L" is a folder; adding a folder needs VSSFLAG_RECURSYES.");
        Engine& e = database_->GetEngine();
        // NewSubproject and Import each open a scope of their own within this one, and this Commit
        // comes after both have finished.
        Engine::WriteScope write(e);
        ItemInfo sub = NewSubproject(project, name.c_str(), comment);
        Import(sub.id, path);
        write.Commit();
        // Read again because `sub` was filled in before the import gave the project its children.
        return Item(sub.id);
    }
    // The name and the local file are dealt with before the write scope is entered, so a plain
    // mistake does not hold up other writers.
    CheckItemName(name);
    LocalReader content(path);

    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    std::wstring spec = ChildSpec(e.SpecOf(project), name);
    {
        // Let go before the add, which then grows the record in place.
        ItemPtr parent = ops.Project(project);
        // The search ignores case and covers projects too; the message shows the name as it is
        // stored.
        if (const ChildEntry* existing = FindChild(parent->children, name))
            throw StoreError(ErrorCode::AlreadyExists, ChildSpec(e.SpecOf(project), existing->name) + L" already exists.");
    }
    ItemRecord file;
    file.id = e.NewId();
    file.parent = project;
    file.type = ItemType::File;
    file.name = name;
    std::uint64_t size = 0;
    file.latestBlob = e.PutBlobFrom([&](std::uint8_t* buffer, size_t room) { return content.ReadPart(buffer, room); }, size);
    // Takes the hash and size from the content stored just before, so this must come after
    // PutBlobFrom.
    ops.AppendRecord(file, L"Created", std::wstring(), Text(comment), file.latestBlob, size);
    // KeepYes adds the file as checked out by its author, with the local file as the working copy.
    if (flags & flags::KeepYes) {
        CheckoutInfo c;
        c.user = user_;
        c.localPath = path;
        c.date = NowAsOleDate();
        c.comment = Text(comment);
        // The "Created" entry appended above is the file's first version.
        c.version = 1;
        file.checkouts.push_back(c);
    }
    // A file that stays checked out is left writable, so KeepYes outweighs UserRoYes.
    if ((flags & flags::UserRoYes) && (flags & flags::KeepYes) == 0)
        SetLocalReadOnly(path, true);
    // The file's record is stored before its project lists it, so the list does not name an item
    // without a record.
    e.PutItem(file);
    ops.AddChild(project, ChildEntry{file.id, ItemType::File, name}, Text(comment));
    ItemInfo info = ops.Info(file, spec);
    write.Commit();
    return info;
}

ItemInfo Session::NewSubproject(ItemId project, const wchar_t* name, const wchar_t* comment)
{
    // A null name becomes an empty one and meets the same check as any other.
    std::wstring text = Text(name);
    CheckItemName(text);
    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    SessionOps ops(e, user_);
    std::wstring parentSpec = e.SpecOf(project);
    {
        ItemPtr parent = ops.Project(project);   // let go before the add, as in Add
        // Finds files as well as projects, so a sub-project cannot take the name of a file beside
        // it.
        if (const ChildEntry* existing = FindChild(parent->children, text))
            throw StoreError(ErrorCode::AlreadyExists, ChildSpec(parentSpec, existing->name) + L" already exists.");
    }
    ItemRecord sub;
    sub.id = e.NewId();
    sub.parent = project;
    sub.type = ItemType::Project;
    sub.name = text;
    // A project has no content, hence the empty hash and the size of 0.
    ops.AppendRecord(sub, L"Created", std::wstring(), Text(comment), Bytes(), 0);
    e.PutItem(sub);
    ops.AddChild(project, ChildEntry{sub.id, ItemType::Project, text}, Text(comment));
    ItemInfo info = ops.Info(sub, ChildSpec(parentSpec, text));
    write.Commit();
    return info;
}

// Brings a local folder tree into a project, taking folders from a stack so that depth costs no
// call stack. Within a folder, sub-projects are made first and then the files are added to one
// copy of the project's record. Returns the number of files added; folders and skipped names are
// not counted.
long Session::Import(ItemId project, const std::wstring& localDir, std::vector<std::wstring>* clashes)
{
    const long kImportPart = 2000;
    std::wstring folder = FullPath(localDir);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    if (InspectLocal(folder) != LocalState::Folder)
        throw StoreError(ErrorCode::LocalFile, folder + L" is not a folder.");
    Engine& e = database_->GetEngine();
    Engine::WriteScope write(e);
    long files = 0;
    // A folder still to be imported, and the project made for it.
    struct Pending {
        ItemId project;
        std::wstring folder;
        size_t above;   // in `listed`, the folder it lies in
    };
    // The folders listed, each with the one it lies in: a folder that is
    // one above it again (reached through a link) would make the import endless.
    struct Listed {
        std::tuple<DWORD, DWORD, DWORD> identity;
        size_t above;
    };
    // Marks the folder the import began with, which has none above it; no index into `listed` can
    // reach this value.
    constexpr size_t kTop = ~size_t(0);
    std::vector<Listed> listed;
    std::vector<Pending> stack{Pending{project, folder, kTop}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        const std::tuple<DWORD, DWORD, DWORD> identity = LocalFolderIdentity(p.folder);
        const bool known = std::get<1>(identity) != 0 || std::get<2>(identity) != 0;   // some file systems give no index
        // Follows the chain of folders above this one, not all that were listed. A folder linked
        // from two places side by side is therefore imported twice, while a link back to an
        // ancestor is refused.
        for (size_t at = p.above; known && at != kTop; at = listed[at].above)
            if (listed[at].identity == identity)
                throw StoreError(ErrorCode::LocalFile, p.folder + L" is a link to a folder above it; importing it would not end.");
        listed.push_back(Listed{identity, p.above});
        const size_t self = listed.size() - 1;
        std::vector<std::pair<std::wstring, bool>> entries;
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW(JoinPath(p.folder, L"*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            // This code means that nothing matched the pattern, so the folder counts as empty;
            // other codes are failures.
            if (err != ERROR_FILE_NOT_FOUND)
                throw StoreError(ErrorCode::LocalFile, L"Listing " + p.folder + L" failed: " + SystemText(err) + L".");
        } else {
            do {
                std::wstring n = found.cFileName;
                // These two entries are the folder itself and the one above it; following them
                // would never end.
                if (n == L"." || n == L"..")
                    continue;
                entries.emplace_back(n, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        // Gives a fixed order whatever the file system returns, so the same name wins each time
        // names clash: of "A.txt" and "a.txt", the first is kept.
        std::sort(entries.begin(), entries.end());
        // Sub-projects first; then the files, added to one copy of the
        // project's record (a copy per file would make a large folder
        // quadratic), which is stored whenever a part is committed.
        // A name that differs only in case from one before it, skipped when asked.
        auto clash = [&](const std::wstring& path, const std::wstring& existing) {
            // Without a list to report to, false sends the caller on to its error; with one, the
            // name is noted and skipped.
            if (clashes == nullptr)
                return false;
            clashes->push_back(path + L": " + existing + L" is there already");
            return true;
        };
        for (const auto& entry : entries) {
            if (entry.second) {
                // Fetched for each folder, because the sub-project made in the round before has
                // changed the list.
                ItemPtr now = e.GetItem(p.project);
                if (const ChildEntry* existing = FindChild(now->children, entry.first)) {
                    if (clash(JoinPath(p.folder, entry.first), existing->name))
                        continue;
                }
                // When a clash was not to be skipped, the call still comes here and NewSubproject
                // raises the error.
                ItemInfo sub = NewSubproject(p.project, entry.first.c_str(), L"Imported");
                // Left for later, so this folder's files are added before those of the folders in
                // it. `self` links it to the chain that the loop check follows.
                stack.push_back(Pending{sub.id, JoinPath(p.folder, entry.first), self});
            }
        }
        SessionOps ops(e, user_);
        // Copied after the sub-projects are made. The copy is later stored as a whole, so one
        // taken earlier would wipe them from the list again.
        ItemRecord parent = *ops.Project(p.project);
        const std::wstring parentSpec = e.SpecOf(p.project);
        std::vector<ChildEntry> added;
        // Names not yet in parent.children, which FindChild therefore cannot see; the value keeps
        // the spelling for the message.
        std::map<std::wstring, std::wstring> addedNames;   // folded -> as added
        // Merges the added files into the sorted list and stores the project. Each name is folded
        // once beforehand, where sorting with ChildBefore would fold two names at every
        // comparison.
        auto store = [&] {
            if (added.empty())
                return;
            std::vector<std::pair<std::wstring, ChildEntry>> keyed;
            keyed.reserve(parent.children.size() + added.size());
            for (ChildEntry& c : parent.children)
                keyed.emplace_back(FoldName(c.name), std::move(c));
            for (ChildEntry& c : added)
                keyed.emplace_back(FoldName(c.name), std::move(c));
            // Must give the same order as ChildBefore, since FindChild searches the stored list by
            // it.
            std::sort(keyed.begin(), keyed.end(), [](const std::pair<std::wstring, ChildEntry>& a,
                                                     const std::pair<std::wstring, ChildEntry>& b) {
                if (a.second.type != b.second.type)
                    return a.second.type == ItemType::Project;
                if (a.first != b.first)
                    return a.first < b.first;
                return a.second.name < b.second.name;
            });
            // The entries were moved out above, so the emptied shells are cleared before the
            // sorted ones come in.
            parent.children.clear();
            for (auto& k : keyed)
                parent.children.push_back(std::move(k.second));
            // Emptied so that the next call does not add the same files a second time.
            added.clear();
            e.PutItem(parent);
        };
        for (const auto& entry : entries) {
            if (entry.second)
                continue;
            std::wstring path = JoinPath(p.folder, entry.first);
            const std::wstring& name = entry.first;
            CheckItemName(name);
            // Covers what the project held before, the sub-projects just made and the files of
            // parts already stored.
            if (const ChildEntry* existing = FindChild(parent.children, name)) {
                if (clash(path, existing->name))
                    continue;
                throw StoreError(ErrorCode::AlreadyExists, ChildSpec(parentSpec, existing->name) + L" already exists.");
            }
            // emplace gives false when a file added in this round has the same folded name, and
            // then points to that earlier one.
            auto before = addedNames.emplace(FoldName(name), name);
            if (!before.second) {
                if (clash(path, before.first->second))
                    continue;
                throw StoreError(ErrorCode::AlreadyExists, ChildSpec(parentSpec, name) + L" already exists.");
            }
            LocalReader content(path);
            ItemRecord file;
            file.id = e.NewId();
            file.parent = p.project;
            file.type = ItemType::File;
            file.name = name;
            std::uint64_t size = 0;
            file.latestBlob =
                e.PutBlobFrom([&](std::uint8_t* buffer, size_t room) { return content.ReadPart(buffer, room); }, size);
            ops.AppendRecord(file, L"Created", std::wstring(), L"Imported", file.latestBlob, size);
            e.PutItem(file);
            // Each file leaves an "Added" version in the project's history, kept in the working
            // copy until store() puts it.
            ops.AppendRecord(parent, L"Added " + name, std::wstring(), L"Imported", Bytes(), 0);
            added.push_back(ChildEntry{file.id, ItemType::File, name});
            ++files;
            // A large tree is committed in parts, each one whole.
            if (files % kImportPart == 0) {
                // Goes before the partial commit, so the part that is saved lists the files it
                // contains. The count runs over the whole import, so this happens at files 2000,
                // 4000 and so on, wherever in the tree that falls.
                store();
                e.CommitBatchPart();
            }
        }
        // Stores what was added since the last part; with nothing left over it returns at once.
        store();
    }
    write.Commit();
    return files;
}

} // namespace store
