#pragma once
// An open database: the folder of a srcsafe.ini, shared with other processes.
// Every member takes the store's lock for its own duration; none keeps it
// between calls. Not thread-safe: use one Database per thread (or apartment).
#include "server/store/FolderNames.h"
#include "server/store/StoreError.h"
#include "server/store/StoreTypes.h"
#include "server/store/SystemPaths.h"

#include <memory>
#include <string>
#include <vector>

namespace store {

class Disk;     // the store's files (Disk.h)
class Engine;   // the store's inner working (Engine.h, not part of the API)
class Session;

struct CreateOptions {
    // Iterations of PBKDF2-HMAC-SHA-256 for passwords set in this database
    // (10,000 to 10,000,000; Passwords.h).
    unsigned long passwordIterations = 600000;
    // Password of the user Admin that every new database has.
    std::wstring adminPassword;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens the database whose srcsafe.ini is `iniPath`. Throws StoreError
    // (NotFound when there is no database there, Damaged when its files fail
    // their checks). Opening reads the database's header, its log and its users.
    static std::shared_ptr<Database> Open(const std::wstring& iniPath);
    // The same on another disk (the tests' simulated one).
    static std::shared_ptr<Database> Open(const std::wstring& iniPath, std::shared_ptr<Disk> disk);

    // Creates a database in `folder` (created when missing; must not hold a
    // database already) with the user Admin, and opens it.
    static std::shared_ptr<Database> Create(const std::wstring& folder, const CreateOptions& options = {});
    static std::shared_ptr<Database> Create(const std::wstring& folder, const CreateOptions& options, std::shared_ptr<Disk> disk);

    // The default database's srcsafe.ini: the folder named by the environment
    // variable SSDIR, else the per-user default set by SetDefaultIniPath.
    // Throws NoDefaultDatabase when neither is set.
    static std::wstring DefaultIniPath();
    // Stores the per-user default (HKCU\Software\Plenmark\SourceSafe Server, DefaultDatabase).
    static void SetDefaultIniPath(const std::wstring& iniPath);

    // The user name used when none is given: SSUSER, else the Windows user name.
    static std::wstring DefaultUserName();

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The full path of srcsafe.ini as opened.
    const std::wstring& IniPath() const;

    // Logs `user` in with `password`. Null user: DefaultUserName(); null
    // password: empty. Throws UnknownUser or WrongPassword with the user named
    // (an unknown name costs one hash as a wrong password does), Damaged when
    // the user's iteration count is out of range.
    Session Login(const wchar_t* user, const wchar_t* password);

    // A session for `user` without a password: for the admin command only,
    // whose caller already has the files in hand.
    Session Trusted(const std::wstring& user);

    // Users (names compare ignoring case).
    std::vector<std::wstring> Users();
    void AddUser(const std::wstring& name, const std::wstring& password);
    void RemoveUser(const std::wstring& name);
    void SetPassword(const std::wstring& name, const std::wstring& password);

    // Iterations used for passwords set from now on (10,000 to 10,000,000).
    void SetPasswordIterations(unsigned long iterations);

    // Marks the database as used from several machines: every call then
    // takes the lock and reads the log, never answering from shared memory.
    void SetSharedAcrossMachines(bool shared);
    bool SharedAcrossMachines();

    // Verifies every file of the store (records, logs, blobs, the links
    // between them). Gives the findings; empty means clean. Never repairs.
    std::vector<CheckFinding> Check();

    // Copies what the store's log holds into the store's own files, as a
    // writer does once the log has grown (for tools and tests).
    void Checkpoint();

    // Brings a database of an earlier format up to this one, in place.
    // Gives false when it was up to date already.
    static bool Upgrade(const std::wstring& iniPath);

    // Groups every change made through this database (by any of its
    // sessions) until the object is destroyed into one atomic commit, taken
    // under one hold of the lock. For bulk work (import, building a large
    // database); readers of other processes wait for the whole batch.
    class Batch {
    public:
        explicit Batch(Database& database);
        ~Batch();              // commits, unless left by an exception (then drops the batch)
        void Commit();         // commits now and ends the batch; throws StoreError
        void CommitPart();     // commits what is staged and goes on batching
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    private:
        Database* database_;
        int unwinding_;
    };

    Engine& GetEngine() { return *engine_; }
    // The paths the working copies are written by (see SystemPaths).
    SystemPaths& WorkingCopyPaths() { return *workingCopyPaths_; }
    // The names of the folders working copies got one by one lie in (see FolderNames).
    FolderNames& WorkingFolderNames() { return *workingFolderNames_; }

private:
    explicit Database(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SystemPaths> workingCopyPaths_;
    std::unique_ptr<FolderNames> workingFolderNames_;
};

} // namespace store
