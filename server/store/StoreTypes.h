#pragma once
// Values the store hands out. Plain data: copying one never touches the store.
#include <cstdint>
#include <string>
#include <vector>

namespace store {

using ItemId = std::uint32_t;    // stable for the life of the database; 0 = none
constexpr ItemId kRootId = 1;    // "$/"

enum class ItemType : long { Project = 0, File = 1 };

// Check-out state relative to the session's user.
enum class CheckoutState : long { None = 0, OtherUser = 1, ThisUser = 2 };

// Flag bits the store honours; every other bit is accepted and ignored.
namespace flags {
constexpr long UserRoNo = 0x00000001;          // leave the local copy writable
constexpr long UserRoYes = 0x00000002;         // make the local copy read-only
constexpr long RepReplace = 0x00000200;        // replace a writable local copy
constexpr long RepSkip = 0x00000400;           // keep a writable local copy
constexpr long RecursYes = 0x00020000;         // into sub-projects
constexpr long KeepYes = 0x00200000;           // stay checked out (check in, add)
constexpr long HistIgnoreFiles = 0x40000000;   // a project's own records only
} // namespace flags

struct CheckoutInfo {
    std::wstring user;
    std::wstring localPath;   // where the user checked it out to
    double date = 0;          // OLE Automation date, local time
    std::wstring comment;
    long version = 0;         // the version that was checked out
};

struct ItemInfo {
    ItemId id = 0;
    ItemId parent = 0;        // 0 for "$/"
    ItemType type = ItemType::File;
    std::wstring spec;        // "$/Web/a.txt", stored spelling
    std::wstring name;        // "a.txt"; "$/" for the root
    long versionNumber = 0;   // the item's latest version
    CheckoutState checkoutState = CheckoutState::None;
    std::vector<CheckoutInfo> checkouts;   // files only
};

struct VersionInfo {
    long number = 0;
    std::wstring user;
    double date = 0;          // OLE Automation date, local time
    std::wstring action;      // "Created", "Checked in $/Web/a.txt", "Labeled", "Added a.txt", ...
    std::wstring label;       // empty unless a label record
    std::wstring comment;
    std::wstring spec;        // the item the record belongs to (differs in a project's full history)
};

// One finding of a full check.
struct CheckFinding {
    std::wstring what;        // e.g. "items/3a/0000003a: checksum mismatch"
};

} // namespace store
