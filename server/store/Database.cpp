// Opening and creating databases, the defaults, and the users.
#include "server/store/Database.h"
#include "server/store/Clock.h"
#include "server/store/Crypto.h"
#include "server/store/Disk.h"
#include "server/store/FileIo.h"
#include "server/store/Engine.h"
#include "server/store/NewStore.h"
#include "server/store/Passwords.h"
#include "server/store/Session.h"

#include <windows.h>

#include <exception>

namespace store {

namespace {

// Finds, creates and opens databases, and manages their users and settings on top of Engine.
// Create ends by calling Open, which locates the ini, derives the data folder beside it and lets
// the Engine read the log before a Database object exists. A change to users or settings runs in a
// WriteScope: it is staged in the engine and reaches the log through Commit, while a scope left
// earlier drops it. Inside a Batch the scopes neither commit nor drop, and the outermost batch
// decides. AddUser, SetPassword and Login hash between their own lock scopes, because hashing is
// slow.
const wchar_t kIniName[] = L"srcsafe.ini";
const wchar_t kDefaultKey[] = L"Software\\Plenmark\\SourceSafe Server";
const wchar_t kDefaultValue[] = L"DefaultDatabase";
const wchar_t kAdmin[] = L"Admin";
constexpr size_t kSaltBytes = 16;

// Accepts either the database's folder or the ini itself. A path that is not an existing folder
// comes back as a full path, without a check that it exists.
std::wstring IniOf(Disk& disk, const std::wstring& path)
{
    std::wstring full = FullPath(path);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    if (disk.IsFolder(full))
        return JoinPath(full, kIniName);
    return full;
}

// The store is found from where the ini lies; the ini's text is not read for it.
std::wstring DataOf(const std::wstring& ini)
{
    return JoinPath(ParentFolder(ini), L"data");
}

std::wstring Environment(const wchar_t* name)
{
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    // On success the count leaves out the terminator, so 1023 characters is the longest value that
    // fits. For a longer one the call gives the size needed, and the variable then counts as
    // unset, like an empty one.
    if (n == 0 || n >= 1024)
        return std::wstring();
    return std::wstring(buffer, n);
}

// Draws a new salt on each call, so two users with the same password get different hashes. The
// iteration count is kept in the record, so a password still verifies after the database's setting
// changes. Callers run this outside their own lock scopes, as the hash is slow.
UserRecord NewUserRecord(const std::wstring& name, const std::wstring& password, std::uint32_t iterations)
{
    UserRecord u;
    u.name = name;
    u.salt = RandomBytes(kSaltBytes);
    u.iterations = iterations;
    u.hash = Pbkdf2Sha256(password, u.salt, iterations);
    return u;
}

// The count new passwords are hashed with, as data\meta holds it.
std::uint32_t CheckedIterations(Engine& engine)
{
    // Meta() gives what the engine last read, so the caller must hold a scope for the count to be
    // current.
    std::uint32_t iterations = engine.Meta().iterations;
    if (!IterationsAccepted(iterations))
        throw StoreError(ErrorCode::Damaged,
                         IterationsDamage(engine.Path(kMetaPath), L"it asks for passwords hashed with", iterations));
    return iterations;
}

// For a count the caller asks for, hence InvalidArgument; CheckedIterations reports a bad stored
// count as Damaged.
void CheckIterationsAsked(unsigned long iterations)
{
    if (!IterationsAccepted(iterations))
        throw StoreError(ErrorCode::InvalidArgument, L"The iteration count " + std::to_wstring(iterations) + L" is " +
                                                         IterationRangeText() + L".");
}

void CheckUserName(const std::wstring& name)
{
    std::wstring problem = NameProblem(name);
    if (!problem.empty())
        throw StoreError(ErrorCode::BadName, problem);
}

} // namespace

Database::Database(std::unique_ptr<Engine> engine)
    : engine_(std::move(engine)), workingCopyPaths_(new SystemPaths), workingFolderNames_(new FolderNames)
{
}

// Defined here because Engine is only declared in the header, and unique_ptr needs the complete
// type to delete it.
Database::~Database() = default;

const std::wstring& Database::IniPath() const
{
    return engine_->IniPath();
}

std::shared_ptr<Database> Database::Open(const std::wstring& iniPath)
{
    return Open(iniPath, RealDisk());
}

std::shared_ptr<Database> Database::Open(const std::wstring& iniPath, std::shared_ptr<Disk> disk)
{
    if (iniPath.empty())
        throw StoreError(ErrorCode::InvalidArgument, L"No database was named.");
    // The ini named (the usual case) is found with one question to the disk.
    std::wstring ini = FullPath(iniPath);
    while (ini.size() > 3 && (ini.back() == L'\\' || ini.back() == L'/'))
        ini.pop_back();
    if (!disk->IsFile(ini)) {
        // Not a file, so it is tried as a folder: D:\vss leads to D:\vss\srcsafe.ini. The error
        // below names the path that was finally tried.
        ini = IniOf(*disk, ini);
        if (!disk->IsFile(ini))
            throw StoreError(ErrorCode::NotFound, L"There is no database at " + ini + L".");
    }
    std::wstring data = DataOf(ini);
    if (!disk->IsFile(JoinPath(data, kMetaPath)))
        throw StoreError(ErrorCode::Damaged, L"The database " + ini + L" has no store this server can read: " +
                                                 JoinPath(data, kMetaPath) + L" is missing.");
    std::unique_ptr<Engine> engine(new Engine(ini, data, std::move(disk)));
    {
        Engine::ReadScope read(*engine);   // reads the header and the log
        // Every session begins by finding its user: the users are read on
        // the same hold of the lock. A file that fails here is reported by
        // the call that needs it.
        try {
            engine->Users();
        } catch (const StoreError&) {
        }
    }
    // The constructor is private, out of reach of make_shared. The shared_ptr is required, as
    // Login and Trusted call shared_from_this.
    return std::shared_ptr<Database>(new Database(std::move(engine)));
}

std::shared_ptr<Database> Database::Create(const std::wstring& folder, const CreateOptions& options)
{
    return Create(folder, options, RealDisk());
}

std::shared_ptr<Database> Database::Create(const std::wstring& folder, const CreateOptions& options, std::shared_ptr<Disk> disk)
{
    if (folder.empty())
        throw StoreError(ErrorCode::InvalidArgument, L"No folder was named for the new database.");
    // Checked before the disk is touched, so a refused count leaves no folder behind.
    CheckIterationsAsked(options.passwordIterations);
    std::wstring full = FullPath(folder);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    if (disk->IsFile(full))
        throw StoreError(ErrorCode::AlreadyExists, full + L" is a file, not a folder.");
    std::wstring ini = JoinPath(full, kIniName);
    std::wstring data = JoinPath(full, L"data");
    // Either file alone is enough to refuse, so a store already in place is not written over.
    if (disk->IsFile(ini) || disk->IsFile(JoinPath(data, kMetaPath)))
        throw StoreError(ErrorCode::AlreadyExists, L"A database exists already in " + full + L".");
    std::vector<std::wstring> madeFolders = disk->CreateFolders(full);

    MetaRecord meta;
    meta.iterations = static_cast<std::uint32_t>(options.passwordIterations);
    UserTable users;
    users.users.push_back(NewUserRecord(kAdmin, options.adminPassword, meta.iterations));
    ItemRecord root;
    root.id = kRootId;
    root.type = ItemType::Project;
    root.name = L"$/";
    VersionRecord created;
    created.number = 1;
    created.user = kAdmin;
    created.date = NowAsOleDate();
    created.action = L"Created";
    // AppendVersion stamps the commit number plus one, so 0 marks a version that no logged commit
    // made.
    created.seq = 0;
    CreateStore(*disk, data, meta, users, root, created);

    // The store and every folder down to it are durable before the ini, whose
    // appearance makes the database, is put in place in one rename: a crash
    // leaves the database whole or absent.
    disk->FlushFolder(full);
    for (const std::wstring& made : madeFolders)
        disk->FlushFolder(ParentFolder(made));
    std::string text = "; Korvane SourceSafe database. The store lies in the folder below.\r\nData_Path = data\r\n";
    // Written and flushed under another name first, so the ini never appears with partial text. A
    // leftover of an earlier attempt is overwritten and cut to the new length. The folder flush
    // after the rename makes the new entry durable.
    std::wstring fresh = ini + L".new";
    disk->WriteEndAndFlush(fresh, 0, Bytes(text.begin(), text.end()));
    disk->Rename(fresh, ini);
    disk->FlushFolder(full);
    return Open(ini, std::move(disk));
}

std::wstring Database::DefaultIniPath()
{
    std::wstring dir = Environment(L"SSDIR");
    if (!dir.empty())
        return IniOf(*RealDisk(), dir);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDefaultKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        wchar_t buffer[2048];
        // Holds back one character of the buffer for the terminator added below, since registry
        // strings may be stored without one. A value that does not fit makes the query fail and
        // counts as not set.
        DWORD size = sizeof buffer - sizeof(wchar_t);
        DWORD type = 0;
        LONG rc = RegQueryValueExW(key, kDefaultValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            // The size is in bytes: a four-character path stored with its terminator takes 10, so
            // this writes index 5. The string is then built up to the first terminator, so none
            // ends up inside it.
            buffer[size / sizeof(wchar_t)] = L'\0';
            std::wstring value(buffer);
            if (!value.empty())
                return value;
        }
    }
    throw StoreError(ErrorCode::NoDefaultDatabase,
                     L"No default database is set: set SSDIR to the database's folder, or run vssdb default with its srcsafe.ini.");
}

void Database::SetDefaultIniPath(const std::wstring& iniPath)
{
    // Stored as a full path, so the default does not depend on the current folder of the process
    // that reads it later.
    std::wstring ini = IniOf(*RealDisk(), iniPath);
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kDefaultKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        throw StoreError(ErrorCode::Io, L"Setting the default database failed: " + SystemText(static_cast<DWORD>(rc)) + L".");
    // The registry wants the size in bytes with the terminator: a path of 4 characters gives (4 +
    // 1) * 2 = 10.
    rc = RegSetValueExW(key, kDefaultValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(ini.c_str()),
                        static_cast<DWORD>((ini.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        throw StoreError(ErrorCode::Io, L"Setting the default database failed: " + SystemText(static_cast<DWORD>(rc)) + L".");
}

std::wstring Database::DefaultUserName()
{
    std::wstring user = Environment(L"SSUSER");
    if (!user.empty())
        return user;
    wchar_t buffer[257];
    DWORD n = 257;
    // Here the count includes the terminator: Ann gives 4, and 3 characters are kept. When the
    // call fails the name stays empty, which Login reports as UnknownUser.
    if (GetUserNameW(buffer, &n) && n > 1)
        return std::wstring(buffer, n - 1);
    return std::wstring();
}

Session Database::Login(const wchar_t* user, const wchar_t* password)
{
    std::wstring name = (user == nullptr || *user == L'\0') ? DefaultUserName() : std::wstring(user);
    std::wstring secret = password == nullptr ? std::wstring() : std::wstring(password);
    if (name.empty())
        throw StoreError(ErrorCode::UnknownUser, L"No user name was given, and the Windows user name is not known.");
    bool known = false;
    std::uint32_t newIterations = kDefaultIterations;
    // The record is copied out, because the engine's table may be replaced once the read is over
    // and the hash below still needs the salt and count.
    UserRecord found = Reading(*engine_, [&] {
        const UserRecord* u = engine_->Users().Find(name);
        known = u != nullptr;
        newIterations = engine_->Meta().iterations;
        return known ? *u : UserRecord();
    });
    // The slow hash runs outside the lock so that it holds up no writer. An
    // unknown name costs one hash too, with the count the users' own were
    // made with, so that the time taken does not tell which names exist.
    if (!known) {
        // As long as a real salt; its content does not matter, as the resulting hash is thrown
        // away.
        static const Bytes kNoSalt(16, 0x5A);
        Pbkdf2Sha256(secret, kNoSalt, IterationsAccepted(newIterations) ? newIterations : kDefaultIterations);
        throw StoreError(ErrorCode::UnknownUser, name + L" is not a user of the database " + IniPath() + L".");
    }
    // Checked before hashing, since a damaged count could keep the hash running for a very long
    // time.
    if (!IterationsAccepted(found.iterations))
        throw StoreError(ErrorCode::Damaged, IterationsDamage(engine_->Path(kUsersPath), L"the password of user " + found.name +
                                                                  L" is hashed with", found.iterations));
    Bytes hash = Pbkdf2Sha256(secret, found.salt, found.iterations);
    if (!ConstantTimeEqual(hash, found.hash))
        throw StoreError(ErrorCode::WrongPassword, L"The password is wrong for user " + found.name + L".");
    // The session gets the name as the table spells it, not as the caller typed it.
    return Session(shared_from_this(), found.name);
}

Session Database::Trusted(const std::wstring& user)
{
    std::wstring name = Reading(*engine_, [&] {
        const UserRecord* u = engine_->Users().Find(user);
        if (u == nullptr)
            throw StoreError(ErrorCode::UnknownUser, user + L" is not a user of the database " + IniPath() + L".");
        return u->name;
    });
    return Session(shared_from_this(), name);
}

std::vector<std::wstring> Database::Users()
{
    Engine::ReadScope read(*engine_);
    std::vector<std::wstring> names;
    for (const UserRecord& u : engine_->Users().users)
        names.push_back(u.name);
    return names;
}

void Database::AddUser(const std::wstring& name, const std::wstring& password)
{
    CheckUserName(name);
    std::uint32_t iterations;
    {
        Engine::ReadScope read(*engine_);
        iterations = CheckedIterations(*engine_);
    }
    // Hashed between the two scopes. If the setting changes meanwhile, the record is still valid,
    // as it carries its own count.
    UserRecord record = NewUserRecord(name, password, iterations);
    Engine::WriteScope write(*engine_);
    UserTable users = engine_->Users();
    // Looked up under the write lock, because another process may have added the name during the
    // hash.
    if (users.Find(name) != nullptr)
        throw StoreError(ErrorCode::AlreadyExists, L"The user " + name + L" exists already.");
    users.users.push_back(record);
    engine_->PutUsers(users);
    write.Commit();
}

void Database::RemoveUser(const std::wstring& name)
{
    Engine::WriteScope write(*engine_);
    UserTable users = engine_->Users();
    UserRecord* u = users.Find(name);
    if (u == nullptr)
        throw StoreError(ErrorCode::UnknownUser, name + L" is not a user of the database " + IniPath() + L".");
    if (FoldName(u->name) == FoldName(kAdmin))
        throw StoreError(ErrorCode::InvalidArgument, L"The user Admin cannot be removed.");
    // The pointer leads into this local copy of the table, so its distance from the start is the
    // index: the third user gives 2.
    users.users.erase(users.users.begin() + (u - users.users.data()));
    engine_->PutUsers(users);
    write.Commit();
}

void Database::SetPassword(const std::wstring& name, const std::wstring& password)
{
    std::uint32_t iterations;
    {
        Engine::ReadScope read(*engine_);
        iterations = CheckedIterations(*engine_);
        // Spares an unknown name the slow hash. The lookup is repeated under the write lock, as
        // the user may be removed in between.
        if (engine_->Users().Find(name) == nullptr)
            throw StoreError(ErrorCode::UnknownUser, name + L" is not a user of the database " + IniPath() + L".");
    }
    UserRecord fresh = NewUserRecord(name, password, iterations);
    Engine::WriteScope write(*engine_);
    UserTable users = engine_->Users();
    UserRecord* u = users.Find(name);
    if (u == nullptr)
        throw StoreError(ErrorCode::UnknownUser, name + L" is not a user of the database " + IniPath() + L".");
    // Only the password fields are replaced, so the name keeps its stored spelling whatever case
    // the caller used.
    u->salt = fresh.salt;
    u->iterations = fresh.iterations;
    u->hash = fresh.hash;
    engine_->PutUsers(users);
    write.Commit();
}

void Database::SetPasswordIterations(unsigned long iterations)
{
    CheckIterationsAsked(iterations);
    Engine::WriteScope write(*engine_);
    // Existing hashes are left alone; each user's record keeps the count it was made with.
    engine_->SetIterations(static_cast<std::uint32_t>(iterations));
    write.Commit();
}

void Database::SetSharedAcrossMachines(bool shared)
{
    Engine::WriteScope write(*engine_);
    std::uint32_t flags = engine_->Meta().flags;
    flags = shared ? (flags | kSharedAcrossMachines) : (flags & ~kSharedAcrossMachines);
    // Leaving without Commit stages nothing, so an unchanged setting adds no frame to the log.
    if (flags == engine_->Meta().flags)
        return;
    engine_->SetFlags(flags);
    write.Commit();
}

void Database::Checkpoint()
{
    // Taken for the exclusive lock that Engine::Checkpoint demands. This call stages nothing of
    // its own, so there is nothing to commit.
    Engine::WriteScope write(*engine_);
    engine_->Checkpoint();
}

bool Database::SharedAcrossMachines()
{
    Engine::ReadScope read(*engine_);
    // Tells the stored flag only; the engine also takes the lock every time when the folder is
    // remote, whatever the flag says.
    return (engine_->Meta().flags & kSharedAcrossMachines) != 0;
}

// Remembers how many exceptions are in flight now, so the destructor can tell a new one from one
// already unwinding. The Database is held by plain pointer and must outlive the batch.
Database::Batch::Batch(Database& database) : database_(&database), unwinding_(std::uncaught_exceptions())
{
    // Takes the exclusive lock and throws if a scope is open. Batches may nest; only the end of
    // the outermost one commits or drops.
    database_->engine_->BeginBatch();
}

Database::Batch::~Batch()
{
    if (database_ != nullptr) {
        // Left by an exception: the batch is dropped whole.
        bool commit = std::uncaught_exceptions() == unwinding_;
        // A destructor must not throw during unwinding, so a failed commit is swallowed here. A
        // caller that needs to know the outcome calls Commit.
        try {
            database_->engine_->EndBatch(commit);
        } catch (...) {
        }
    }
}

void Database::Batch::CommitPart()
{
    if (database_ != nullptr)
        database_->engine_->CommitBatchPart();
}

void Database::Batch::Commit()
{
    Database* d = database_;
    // Cleared before the commit, so that the destructor does not end the batch a second time when
    // EndBatch throws. A repeated Commit does nothing.
    database_ = nullptr;
    if (d != nullptr)
        d->engine_->EndBatch(true);
}

} // namespace store
