#pragma once
// A logged-in user on a database. Cheap to copy (it shares the database).
// Every member reads the store afresh, so it sees every change committed by
// any process before the call; every change is atomic and durable when the
// member returns. Failures throw StoreError with a description.
// Cost: records a call reads are kept by the Database until any process
// commits; until then a read answers from memory without a system call. A
// change costs one flush of the store's log.
#include "server/store/Database.h"
#include "server/store/Names.h"

#include <memory>
#include <string>
#include <vector>

namespace store {

struct ItemRecord;

// A project's children as its own record lists them, held as that record:
// each child's id, type and name. A snapshot: later changes to the project
// do not show in it.
class ChildListing {
public:
    ChildListing(std::shared_ptr<const ItemRecord> project, std::wstring projectSpec) noexcept;
    size_t Count() const noexcept;
    ItemId Id(size_t index) const;
    ItemType Type(size_t index) const;
    const std::wstring& Name(size_t index) const;
    // "$/Web" + "/" + name; below "$/" just "$/" + name.
    std::wstring SpecOf(size_t index) const;
    const std::wstring& ProjectSpec() const noexcept { return projectSpec_; }
private:
    friend class Session;
    std::shared_ptr<const ItemRecord> project_;
    std::wstring projectSpec_;
};

class Session {
public:
    const std::wstring& UserName() const { return user_; }
    const std::wstring& IniPath() const { return database_->IniPath(); }
    Database& GetDatabase() const { return *database_; }

    // The user's current project, kept in the database ("$/" at first).
    std::wstring CurrentProject();
    // Must name an existing project; stores its stored spelling.
    void SetCurrentProject(const std::wstring& spec);

    // Lookup by path, ignoring case; "$/" or "$" is the root. The info's
    // spec is the stored spelling. Throws NotFound ("$/Web/a.txt was not found.").
    ItemInfo Lookup(const std::wstring& spec);
    // The item by id, now. Throws NotFound.
    ItemInfo Item(ItemId id);
    // Item(id).checkoutState without the rest of the info (a listing asks
    // it of every file).
    CheckoutState CheckoutStateOf(ItemId id);
    // The item as of `version` (1..latest): versionNumber is `version`.
    ItemInfo ItemAtVersion(ItemId id, long version);

    // A project's non-deleted children: sub-projects first, then files, each
    // group by name ignoring case.
    std::vector<ItemInfo> Children(ItemId project);
    // The same children in the same order, as the project's record lists
    // them: only the project's own record is read, so a listing's count
    // costs nothing per child (a tree asks it of every project it shows).
    ChildListing ListChildren(ItemId project);
    // Reads the records of a listing's children together, chunk files in
    // parallel, so that the reads of each child that follow answer from
    // memory. Only a hint: a record it could not read fails that child's
    // own read, as it would have without it.
    void ReadChildrenAhead(const ChildListing& listing);

    // The working folder of a project, or a file's local path (its project's
    // folder + "\" + name); inherited from the nearest project above that has
    // one. Throws NoWorkingFolder when none applies.
    std::wstring LocalSpec(ItemId id);
    // Sets (an empty folder clears) this user's working folder of a project.
    void SetWorkingFolder(ItemId project, const std::wstring& folder);

    // History, newest first. A project's history holds its own records and,
    // unless `flags` has flags::HistIgnoreFiles, those of everything below it.
    std::vector<VersionInfo> Versions(ItemId id, long flags);
    // One record of the item's own history. Throws NotFound.
    VersionInfo Version(ItemId id, long number);

    // Checks out a file (a project: its files; with flags::RecursYes also
    // those below) to `local` (null or empty: LocalSpec). Writes the latest
    // content there, writable. Refused with the holder's name when another
    // user has it checked out.
    void Checkout(ItemId id, const wchar_t* comment, const wchar_t* local, long flags);
    // Ends this user's check-out and puts the latest version back at `local`
    // (unless flags::RepSkip).
    void UndoCheckout(ItemId id, const wchar_t* local, long flags);
    // Reads `local`, stores it as a new version ("Checked in $/..."), ends the
    // check-out (unless flags::KeepYes) and makes the local copy read-only
    // (unless flags::UserRoNo).
    void Checkin(ItemId id, const wchar_t* comment, const wchar_t* local, long flags);
    // Writes `version` (0 = latest) to `local` (null or empty: LocalSpec),
    // creating folders; a project writes its files into the folder (with
    // flags::RecursYes also below). Read-only unless flags::UserRoNo. A
    // writable local copy that differs is refused unless flags::RepReplace
    // (replace) or flags::RepSkip (keep). Gives the path written.
    std::wstring Get(ItemId id, long version, const wchar_t* local, long flags);
    // Adds a labelled version (the next number). Empty label refused.
    void Label(ItemId id, const wchar_t* label, const wchar_t* comment);
    // Adds the local file as a new file (version 1) under the project and
    // records "Added NAME" in the project's history. flags::KeepYes leaves
    // it checked out to this user.
    ItemInfo Add(ItemId project, const wchar_t* local, const wchar_t* comment, long flags);
    // Creates a sub-project.
    ItemInfo NewSubproject(ItemId project, const wchar_t* name, const wchar_t* comment);

    // Imports a local folder tree as projects and files under `project`,
    // committed in parts of 2,000 files. Gives the number of files added.
    // A file or folder whose name differs only in case from one before it
    // (or from an item there) is refused with AlreadyExists; given
    // `clashes`, it is skipped instead and described there ("faq.html:
    // FAQ.html is there already"), and the rest is imported.
    long Import(ItemId project, const std::wstring& localDir, std::vector<std::wstring>* clashes = nullptr);

private:
    friend class Database;
    std::vector<VersionInfo> VersionsOf(Engine& e, ItemId id, long flags);
    Session(std::shared_ptr<Database> database, std::wstring user);
    std::shared_ptr<Database> database_;
    std::wstring user_;
};

} // namespace store
