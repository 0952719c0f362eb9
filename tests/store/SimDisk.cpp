// The simulated disk: files and folders in memory, with their durable and
// their latest state side by side.
#include "tests/store/SimDisk.h"
#include "server/store/FileIo.h"
#include "server/store/HeldFiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <limits>
#include <set>

namespace storetest {

namespace {

using store::Bytes;
using store::ErrorCode;
using store::StoreError;

using NodeId = std::uint32_t;
// Node ids are indexes into State::nodes, so the largest value can stand for "no node".
constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();
// The unit a write tears at, both in a crash image and in a partial write under a fault.
constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kLargestFile = std::uint64_t(1) << 28;   // beyond it the disk is full

// The map key is folded, so lookups ignore case, while `name` keeps the spelling that List and
// Files hand back.
struct Entry {
    std::wstring name;   // as spelt when made
    NodeId node;
};
using Entries = std::map<std::wstring, Entry>;   // by folded name

// One change to a file's contents that no flush has made durable yet. `seq` comes from the same
// counter as EntryChange, so changes to files and folders can be put in one order.
struct DataChange {
    std::uint64_t seq;
    bool isLength;           // SetLength to `offset`, else a write at `offset`
    std::uint64_t offset;
    Bytes bytes;
};

// A Move is one change, so a crash keeps or loses it whole. A rename between folders is recorded
// as a Remove and an Add instead, and a crash can keep one without the other.
enum class EntryKind { Add, Remove, Move };

struct EntryChange {
    std::uint64_t seq;
    EntryKind kind;
    std::wstring name;       // Add, Remove: the entry; Move: the old name
    std::wstring to;         // Move: the new name
    NodeId node;
};

// `data` and `entries` are what operations see now; the durable pair is what the last flush left.
// Replaying the pending list in order over the durable state gives the latest state, and a flush
// copies latest to durable and empties the list. Nodes stay in State::nodes after a delete,
// because durable entries or pending changes may still name them.
struct Node {
    bool folder = false;
    Bytes data, durableData;
    std::vector<DataChange> dataPending;
    Entries entries, durableEntries;
    std::vector<EntryChange> entryPending;
};

// What locks and counters need after the disk itself may be gone.
struct Health {
    bool crashed = false;
    // The number of the operation that met the crash, counted from 1; every SimCrash thrown
    // carries it.
    std::uint64_t refused = 0;
};

// A mapped counter's numbers; a new one holds zeros.
using CounterCells = std::array<std::uint64_t, store::SharedCounter::kSlots>;

// Upper-cases a name for use as a map key. Plain ASCII is done in the loop and the system call is
// left for other letters; an empty string counts as ASCII, so &f[0] is not reached for it.
std::wstring Fold(const std::wstring& s)
{
    std::wstring f = s;
    bool ascii = true;
    for (wchar_t& c : f) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= 0x80)
            ascii = false;
    }
    if (!ascii)
        CharUpperBuffW(&f[0], static_cast<DWORD>(f.size()));
    return f;
}

// `valid` starts false, so each early return in Parse reports a bad path without further work.
struct ParsedPath {
    bool valid = false;
    std::wstring root;                 // "C:" or "\\server\share", as written
    std::vector<std::wstring> parts;   // below the root
};

// Splits an absolute path into its root and the parts below, resolving "." and ".." by text alone.
// "C:/a/./b/../c" gives the root "C:" and the parts "a" and "c": "b" is pushed, then popped by
// "..".
ParsedPath Parse(const std::wstring& raw)
{
    ParsedPath p;
    std::wstring s = raw;
    std::replace(s.begin(), s.end(), L'/', L'\\');
    size_t at = 0;
    if (s.size() >= 2 && s[1] == L':' && iswalpha(s[0])) {
        p.root = s.substr(0, 2);
        at = 2;
        if (at < s.size() && s[at] != L'\\')
            return p;   // "C:x" is relative to a current folder
    } else if (s.compare(0, 2, L"\\\\") == 0) {
        // For "\\srv\share\x" this finds the separator after "srv", and the next search the one
        // after "share", so the root is "\\srv\share". An empty server or share name makes the
        // path invalid.
        size_t server = s.find(L'\\', 2);
        if (server == std::wstring::npos || server == 2)
            return p;
        size_t share = s.find(L'\\', server + 1);
        if (share == std::wstring::npos)
            share = s.size();
        if (share == server + 1)
            return p;
        p.root = s.substr(0, share);
        at = share;
    } else {
        return p;
    }
    // Doubled, leading and trailing separators give empty parts, which are skipped, so "C:\a\\b\"
    // and "C:\a\b" parse alike.
    while (at < s.size()) {
        size_t next = s.find(L'\\', at);
        if (next == std::wstring::npos)
            next = s.size();
        std::wstring part = s.substr(at, next - at);
        if (part == L"..") {
            // A ".." at the root stays at the root.
            if (!p.parts.empty())
                p.parts.pop_back();
        } else if (!part.empty() && part != L".") {
            p.parts.push_back(part);
        }
        at = next + 1;
    }
    p.valid = true;
    return p;
}

// One spelling per place, whatever the case, separators or dots of the path: "c:/x/../b" gives
// "C:\B". Counters are stored under it, and Rename compares keys to catch a folder moved below
// itself.
std::wstring Key(const ParsedPath& p)
{
    std::wstring k = Fold(p.root);
    for (const std::wstring& part : p.parts)
        k += L"\\" + Fold(part);
    return k;
}

// Reports a failed operation as a StoreError. A simulated crash is a SimCrash instead, so a caller
// can tell the two apart.
[[noreturn]] void Fail(const std::wstring& what, const std::wstring& path, DWORD error)
{
    throw StoreError(ErrorCode::Io, what + L" " + path + L" failed: " + store::SystemText(error) + L".");
}

void ApplyWrite(Bytes& data, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size)
{
    // Leaving here keeps an empty write from lengthening the file when its offset lies past the
    // end.
    if (size == 0)
        return;
    std::size_t at = static_cast<std::size_t>(offset);
    // Grows the file only when the write runs past its end; bytes already beyond the write stay.
    if (data.size() < at + size)
        data.resize(at + size);
    std::copy(bytes, bytes + size, data.begin() + static_cast<std::ptrdiff_t>(at));
}

// Applies one change to a folder's entries. The same code serves the latest state, where every
// earlier change is present, and a crash image, where earlier ones may have been lost, so it can't
// assume the entry is as it was when the change was made.
void ApplyEntry(Entries& entries, const EntryChange& c)
{
    switch (c.kind) {
    case EntryKind::Add:
        entries[Fold(c.name)] = Entry{c.name, c.node};
        break;
    case EntryKind::Remove: {
        auto it = entries.find(Fold(c.name));
        // The node must match, not just the name. Say durable "a" is node 3, and pending are
        // Remove a(3), Add a(7), Remove a(7). If a crash keeps just the last, "a" still names 3
        // and must stay.
        if (it != entries.end() && it->second.node == c.node)
            entries.erase(it);
        break;
    }
    case EntryKind::Move: {
        auto it = entries.find(Fold(c.name));
        // Erasing before inserting matters when both names fold alike: renaming "a" to "A" drops
        // the entry and adds it again with the new spelling.
        if (it != entries.end() && it->second.node == c.node)
            entries.erase(it);
        // Added even if the old entry was not found, and over any entry of that name, which is how
        // a rename replaces a file.
        entries[Fold(c.to)] = Entry{c.to, c.node};
        break;
    }
    }
}

// SplitMix64: small, fast, and the same on every compiler.
class Rng {
public:
    // The seed alone fixes the sequence, so how many numbers are drawn, and in what order, decides
    // what a crash plan produces.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1; for n = 0 it returns 0 and draws nothing.
    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
    // The top 53 bits, scaled by 2^-53, give a value from 0 up to but not including 1, so p = 1 is
    // always true. For p of 0 or less nothing is drawn, and the later numbers don't shift.
    bool Chance(double p) { return p > 0 && static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) < p; }

private:
    std::uint64_t state_;
};

// A kept write as the crash left it: some 512-byte sectors of it may be
// missing (torn) or hold garbage.
void ApplyCrashedWrite(Bytes& data, const DataChange& c, const CrashPlan& plan, Rng& rng)
{
    // The part of the write that falls in one sector: `offset` is its place in the file, `from`
    // its place in the written bytes.
    struct Piece {
        std::uint64_t offset;
        std::size_t from, size;
        bool keep = true, garbage = false;
    };
    std::vector<Piece> pieces;
    std::uint64_t end = c.offset + c.bytes.size();
    // Cuts at sector boundaries of the file, not of the write. 700 bytes at offset 300 become 300
    // to 512 (212 bytes, from 0) and 512 to 1000 (488 bytes, from 212).
    for (std::uint64_t at = c.offset; at < end;) {
        std::uint64_t next = std::min(end, (at / kSector + 1) * kSector);
        pieces.push_back(Piece{at, static_cast<std::size_t>(at - c.offset), static_cast<std::size_t>(next - at)});
        at = next;
    }
    // A write within one sector is not torn: a sector arrives whole or the write was dropped
    // earlier by the caller.
    if (pieces.size() > 1 && rng.Chance(plan.tear)) {
        if (rng.Chance(0.5)) {
            // With 4 pieces `kept` is 0 to 3, so at least the last piece is lost, and 0 loses the
            // whole write.
            std::uint64_t kept = rng.Below(pieces.size());   // a prefix, never all of it
            for (std::size_t i = 0; i < pieces.size(); ++i)
                pieces[i].keep = i < kept;
        } else {
            for (Piece& p : pieces)
                p.keep = rng.Chance(0.5);   // sectors reach the disk in any order
        }
    }
    if (!pieces.empty() && rng.Chance(plan.garbage)) {
        // Once garbage is chosen, at least one piece is marked. A marked piece that tearing also
        // dropped stays dropped, so the garbage may not show.
        bool any = false;
        for (Piece& p : pieces)
            any |= (p.garbage = rng.Chance(0.5));
        if (!any)
            pieces[rng.Below(pieces.size())].garbage = true;
    }
    // A dropped piece leaves the file's earlier bytes in place. If it lay past the end and a later
    // piece is kept, ApplyWrite's resize fills the gap.
    for (const Piece& p : pieces) {
        if (!p.keep)
            continue;
        if (p.garbage) {
            Bytes junk(p.size);
            for (std::uint8_t& b : junk)
                b = static_cast<std::uint8_t>(rng.Next());
            ApplyWrite(data, p.offset, junk.data(), junk.size());
        } else {
            ApplyWrite(data, p.offset, c.bytes.data() + p.from, p.size);
        }
    }
}

// Mixes bytes into a running hash. The result depends on how the input is split into calls, so
// disks compare equal only when hashed by the same steps.
void HashBytes(std::uint64_t& h, const void* data, std::size_t size)
{
    // Eight bytes a step: the disks hashed hold hundreds of kilobytes.
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        // Copied out with memcpy since `p + i` need not be aligned for a 64-bit read.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    // The last 0 to 7 bytes go in one at a time.
    for (; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
}

void HashText(std::uint64_t& h, const std::wstring& s)
{
    // The length goes in first, so that two texts in a row can't run together: "ab", "c" and "a",
    // "bc" hash differently.
    std::uint64_t n = s.size();
    HashBytes(h, &n, sizeof n);
    HashBytes(h, s.data(), s.size() * sizeof(wchar_t));
}

// A lock that is granted at once while the disk runs. It shares the Health record rather than
// pointing at the disk, so it may outlive the SimDisk that opened it.
class SimLock : public store::DiskLock {
public:
    explicit SimLock(std::shared_ptr<Health> health) : health_(std::move(health)) {}
    bool TryLock(bool) override
    {
        // Refused after a crash, but not counted as an operation, so taking a lock doesn't move
        // the crash point.
        if (health_->crashed)
            throw SimCrash{health_->refused};
        return true;
    }
    // Also called by destructors while a crash unwinds: never throws.
    void Unlock() override {}

private:
    std::shared_ptr<Health> health_;
};

// A view of counter cells shared by every mapping of the same path on one disk. Loads and stores
// are not counted operations: they are refused after a crash but don't set one off. A stored value
// is seen at once and has no pending state.
class SimCounter : public store::SharedCounter {
public:
    SimCounter(std::shared_ptr<Health> health, std::shared_ptr<CounterCells> cells)
        : health_(std::move(health)), cells_(std::move(cells))
    {
    }
    std::uint64_t LoadSlot(Slot slot) const override
    {
        if (health_->crashed)
            throw SimCrash{health_->refused};
        return (*cells_)[slot];
    }
    void StoreSlot(Slot slot, std::uint64_t value) override
    {
        if (health_->crashed)
            throw SimCrash{health_->refused};
        (*cells_)[slot] = value;
    }

private:
    std::shared_ptr<Health> health_;
    std::shared_ptr<CounterCells> cells_;
};

} // namespace

const wchar_t* DiskOpName(DiskOp op)
{
    switch (op) {
    case DiskOp::ReadFile: return L"ReadFile";
    case DiskOp::ReadRange: return L"ReadRange";
    case DiskOp::FileSize: return L"FileSize";
    case DiskOp::IsFile: return L"IsFile";
    case DiskOp::IsFolder: return L"IsFolder";
    case DiskOp::List: return L"List";
    case DiskOp::WriteAt: return L"WriteAt";
    case DiskOp::SetLength: return L"SetLength";
    case DiskOp::FlushFile: return L"FlushFile";
    case DiskOp::CreateFolder: return L"CreateFolder";
    case DiskOp::FlushFolder: return L"FlushFolder";
    case DiskOp::Rename: return L"Rename";
    case DiskOp::Delete: return L"Delete";
    case DiskOp::OpenLock: return L"OpenLock";
    case DiskOp::MapCounter: return L"MapCounter";
    case DiskOp::IsRemote: return L"IsRemote";
    }
    return L"?";
}

const wchar_t* FaultKindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::DiskFull: return L"disk full";
    case FaultKind::AccessDenied: return L"access denied";
    case FaultKind::FlushFailed: return L"failed flush";
    case FaultKind::RenameFailed: return L"failed rename";
    }
    return L"?";
}

// Which operations a kind of fault can hit. The yes-or-no questions IsFile, IsFolder and IsRemote
// are hit by none.
bool FaultApplies(FaultKind kind, DiskOp op)
{
    switch (kind) {
    case FaultKind::DiskFull:
        return op == DiskOp::WriteAt || op == DiskOp::SetLength || op == DiskOp::CreateFolder || op == DiskOp::MapCounter;
    case FaultKind::AccessDenied:
        return op != DiskOp::IsFile && op != DiskOp::IsFolder && op != DiskOp::IsRemote;
    case FaultKind::FlushFailed:
        return op == DiskOp::FlushFile || op == DiskOp::FlushFolder;
    case FaultKind::RenameFailed:
        return op == DiskOp::Rename;
    }
    return false;
}

// The system error that a fault's StoreError describes, so injected failures read like ones from
// Windows.
DWORD FaultError(FaultKind kind)
{
    switch (kind) {
    case FaultKind::DiskFull: return ERROR_DISK_FULL;
    case FaultKind::AccessDenied: return ERROR_ACCESS_DENIED;
    case FaultKind::FlushFailed: return ERROR_IO_DEVICE;
    case FaultKind::RenameFailed: return ERROR_SHARING_VIOLATION;
    }
    return ERROR_GEN_FAILURE;
}

// Everything a disk holds: the node tree, the crash and fault settings, and the counts that tests
// read. Operations call Begin first, then Faulted, then SystemCall where there is one, and touch
// the tree last, so a plain failure leaves the tree as it was.
struct SimDisk::State {
    std::vector<Node> nodes;
    std::map<std::wstring, NodeId> roots;   // by folded root
    // Operations let through so far; a refused one is not added.
    std::uint64_t ops = 0;
    std::uint64_t seq = 0;                  // orders every change made
    // The largest value means the disk does not crash.
    std::uint64_t crashAfter = std::numeric_limits<std::uint64_t>::max();
    std::shared_ptr<Health> health = std::make_shared<Health>();
    bool faultArmed = false;
    // Lets a sticky fault go on failing later operations, once it has hit the one it was set for.
    bool faultFired = false;
    std::uint64_t faultAt = 0;
    Fault fault;
    std::uint64_t faultsThrown = 0;
    bool remote = false;
    bool record = false;
    std::vector<OpRecord> log;
    // Kept apart from the nodes: counter values are not written into the file's bytes, so
    // CrashImage and Clone have to copy them separately.
    std::map<std::wstring, std::shared_ptr<CounterCells>> counters;   // by folded path
    // System calls another program's hold fails (FailCalls), tried again as
    // the real disk tries them; the pauses are noted, not slept.
    bool heldArmed = false;
    DiskOp heldOp = DiskOp::Rename;
    // Failures still to hand out, counted by attempt and not by operation.
    std::uint64_t heldLeft = 0;
    DWORD heldError = 0;
    std::uint64_t heldTried = 0;
    std::vector<DWORD> heldWaits;
    // The callback holds `this`, so a State must not be copied or moved as a whole; Clone and
    // CrashImage fill a new one field by field.
    store::HeldFileRetry retry{[this](DWORD ms) { heldWaits.push_back(ms); }};

    // ---- operations

    // Counts the call, or refuses it when the disk has crashed.
    void Begin(DiskOp op, const std::wstring& path)
    {
        // After CrashAfter(3), operations 1 to 3 run and the fourth throws SimCrash{4}. As `ops`
        // stops growing there, later calls are refused with the same number.
        if (health->crashed || ops >= crashAfter) {
            health->crashed = true;
            health->refused = ops + 1;
            throw SimCrash{ops + 1};
        }
        // Counted before the record is made, so the first operation is number 1, the numbering
        // FailAt also uses.
        ++ops;
        if (record)
            log.push_back(OpRecord{ops, op, path});
    }

    // Whether the armed fault hits the operation just begun.
    bool Faulted(DiskOp op)
    {
        if (!faultArmed || !FaultApplies(fault.kind, op))
            return false;
        // With a sticky disk-full fault at 5, a WriteAt as operation 5 fails, a ReadFile as 6
        // passes and a WriteAt as 7 fails again. If operation 5 is one the kind can't hit, the
        // fault doesn't fire then or later, because faultFired stays false.
        if (ops == faultAt || (fault.sticky && faultFired && ops > faultAt)) {
            faultFired = true;
            ++faultsThrown;
            return true;
        }
        return false;
    }

    [[noreturn]] void FailFault(const std::wstring& what, const std::wstring& path) { Fail(what, path, FaultError(fault.kind)); }

    // The system call beneath the operation just begun (the one the real
    // disk opens a file, renames or deletes with), tried as the real disk
    // tries it.
    void SystemCall(DiskOp op, const std::wstring& what, const std::wstring& path)
    {
        // Without FailCalls, or for another operation, nothing happens and nothing is counted.
        if (!heldArmed || op != heldOp)
            return;
        // The callback plays the system call: it fails while heldLeft lasts, then succeeds. The
        // attempts used up here are gone for the next operation too.
        const bool done = retry.Run([this] {
            ++heldTried;
            if (heldLeft == 0)
                return true;
            --heldLeft;
            // The error travels through the thread's last-error value, from which Fail takes it
            // below.
            SetLastError(heldError);
            return false;
        });
        if (!done)
            Fail(what, path, GetLastError());
    }

    // ---- the tree

    NodeId NewNode(bool folder)
    {
        // Adding a node can move the whole vector, so a Node reference or an iterator's owner must
        // be looked up again by id afterwards.
        nodes.push_back(Node());
        nodes.back().folder = folder;
        return static_cast<NodeId>(nodes.size() - 1);
    }

    // Makes a root on first use. No pending change is recorded for it, so a root is there in every
    // crash image.
    NodeId Root(const std::wstring& root)
    {
        std::wstring key = Fold(root);
        auto it = roots.find(key);
        if (it != roots.end())
            return it->second;
        NodeId id = NewNode(true);
        roots[key] = id;
        return id;
    }

    // The lookup that doesn't make the root, for const callers.
    NodeId FindRoot(const std::wstring& root) const
    {
        auto it = roots.find(Fold(root));
        return it == roots.end() ? kNoNode : it->second;
    }

    // The node at the path now, or kNoNode.
    NodeId Find(const ParsedPath& p) const
    {
        if (!p.valid)
            return kNoNode;
        NodeId at = FindRoot(p.root);
        if (at == kNoNode)
            return kNoNode;
        for (const std::wstring& part : p.parts) {
            // A path that leads on through a file finds nothing, the same as a missing part.
            const Node& n = nodes[at];
            if (!n.folder)
                return kNoNode;
            auto it = n.entries.find(Fold(part));
            if (it == n.entries.end())
                return kNoNode;
            at = it->second.node;
        }
        return at;
    }

    // True for a well-formed root whether or not a node was made for it yet.
    bool IsRootPath(const ParsedPath& p) const { return p.valid && p.parts.empty(); }

    // The folder that holds the path's last part; kNoNode when it is missing.
    NodeId FindParent(const ParsedPath& p)
    {
        if (!p.valid || p.parts.empty())
            return kNoNode;
        // This can add a node for the root, so ids are kept across the call rather than
        // references.
        NodeId at = Root(p.root);
        // Walks every part but the last; whether the last one exists is left to the caller.
        for (std::size_t i = 0; i + 1 < p.parts.size(); ++i) {
            auto it = nodes[at].entries.find(Fold(p.parts[i]));
            if (it == nodes[at].entries.end() || !nodes[it->second.node].folder)
                return kNoNode;
            at = it->second.node;
        }
        return at;
    }

    // The node at a path, with a root made on first use.
    NodeId FindOrRoot(const ParsedPath& p)
    {
        if (IsRootPath(p))
            return Root(p.root);
        return Find(p);
    }

    // Like the two methods below: takes the next sequence number, changes the latest entries and
    // queues the change. The durable entries wait for FlushFolder or FlushAll. The change is moved
    // into the queue last, since ApplyEntry still reads it.
    void AddEntry(NodeId folder, const std::wstring& name, NodeId node)
    {
        EntryChange c{++seq, EntryKind::Add, name, std::wstring(), node};
        ApplyEntry(nodes[folder].entries, c);
        nodes[folder].entryPending.push_back(std::move(c));
    }

    void RemoveEntry(NodeId folder, const std::wstring& name, NodeId node)
    {
        EntryChange c{++seq, EntryKind::Remove, name, std::wstring(), node};
        ApplyEntry(nodes[folder].entries, c);
        nodes[folder].entryPending.push_back(std::move(c));
    }

    void MoveEntry(NodeId folder, const std::wstring& from, const std::wstring& to, NodeId node)
    {
        EntryChange c{++seq, EntryKind::Move, from, to, node};
        ApplyEntry(nodes[folder].entries, c);
        nodes[folder].entryPending.push_back(std::move(c));
    }

    void Write(NodeId file, std::uint64_t offset, const std::uint8_t* data, std::size_t size)
    {
        if (size == 0)
            return;
        // The bytes are copied into the change, as a crash image may need them long after the
        // caller's buffer is gone.
        DataChange c{++seq, false, offset, Bytes(data, data + size)};
        ApplyWrite(nodes[file].data, offset, data, size);
        nodes[file].dataPending.push_back(std::move(c));
    }

    void Resize(NodeId file, std::uint64_t length)
    {
        // The new length travels in `offset`, with no bytes.
        DataChange c{++seq, true, length, Bytes()};
        nodes[file].data.resize(static_cast<std::size_t>(length));
        nodes[file].dataPending.push_back(std::move(c));
    }

    // The file at the path, made (as a pending entry) when missing.
    NodeId OpenFile(const ParsedPath& p, const std::wstring& path, const wchar_t* what)
    {
        if (!p.valid)
            Fail(what, path, ERROR_INVALID_NAME);
        // A root is a folder, so it can't be opened as a file; an existing folder gets the same
        // error below.
        if (p.parts.empty())
            Fail(what, path, ERROR_ACCESS_DENIED);
        NodeId parent = FindParent(p);
        if (parent == kNoNode)
            Fail(what, path, ERROR_PATH_NOT_FOUND);
        auto it = nodes[parent].entries.find(Fold(p.parts.back()));
        if (it != nodes[parent].entries.end()) {
            if (nodes[it->second.node].folder)
                Fail(what, path, ERROR_ACCESS_DENIED);
            return it->second.node;
        }
        // The parent is held by id because NewNode may move the nodes. The new file's name is
        // durable only after its folder is flushed.
        NodeId file = NewNode(false);
        AddEntry(parent, p.parts.back(), file);
        return file;
    }

    // The existing file at the path, for reading; kNoNode when missing.
    NodeId ExistingFile(const ParsedPath& p, const std::wstring& path, const wchar_t* what) const
    {
        // A missing file, or a missing folder above it, is not an error here: the readers turn
        // kNoNode into false, while FlushFile and OpenLock fail on it.
        if (!p.valid)
            Fail(what, path, ERROR_INVALID_NAME);
        NodeId n = Find(p);
        if (IsRootPath(p) || (n != kNoNode && nodes[n].folder))
            Fail(what, path, ERROR_ACCESS_DENIED);
        return n;
    }

    // Walks the latest entries depth first and builds each path from the names as spelt. The order
    // follows folded names, so Files sorts the result.
    void CollectFiles(NodeId folder, const std::wstring& path, std::vector<std::wstring>& out) const
    {
        for (const auto& e : nodes[folder].entries) {
            std::wstring child = path + L"\\" + e.second.name;
            if (nodes[e.second.node].folder)
                CollectFiles(e.second.node, child, out);
            else
                out.push_back(child);
        }
    }

    void HashFolder(NodeId folder, std::uint64_t& h) const
    {
        for (const auto& e : nodes[folder].entries) {
            // The folded key is hashed, not the spelling, so renaming "a" to "A" leaves the
            // fingerprint alone.
            HashText(h, e.first);
            const Node& n = nodes[e.second.node];
            // Keeps an empty file and an empty folder of the same name apart.
            std::uint8_t kind = n.folder ? 1 : 2;
            HashBytes(h, &kind, 1);
            if (n.folder) {
                HashFolder(e.second.node, h);
            } else {
                std::uint64_t size = n.data.size();
                HashBytes(h, &size, sizeof size);
                HashBytes(h, n.data.data(), n.data.size());
            }
        }
        // Marks the folder's end, so "b" inside "a" hashes differently from "b" beside an empty
        // "a".
        std::uint8_t end = 0;
        HashBytes(h, &end, 1);
    }
};

SimDisk::SimDisk() : state_(new State) {}

// Defined here because State is a complete type only in this file.
SimDisk::~SimDisk() = default;

// ---- reading

bool SimDisk::ReadFile(const std::wstring& path, store::Bytes& out)
{
    State& s = *state_;
    s.Begin(DiskOp::ReadFile, path);
    // Cleared before anything below can fail, so a caller that catches the error is not left with
    // bytes from an earlier read.
    out.clear();
    if (s.Faulted(DiskOp::ReadFile))
        s.FailFault(L"Reading", path);
    s.SystemCall(DiskOp::ReadFile, L"Opening", path);
    NodeId n = s.ExistingFile(Parse(path), path, L"Reading");
    // False means missing; an empty file gives true with no bytes.
    if (n == kNoNode)
        return false;
    out = s.nodes[n].data;
    return true;
}

bool SimDisk::ReadRange(const std::wstring& path, std::uint64_t offset, std::uint64_t length, store::Bytes& out)
{
    State& s = *state_;
    s.Begin(DiskOp::ReadRange, path);
    out.clear();
    if (s.Faulted(DiskOp::ReadRange))
        s.FailFault(L"Reading", path);
    s.SystemCall(DiskOp::ReadRange, L"Opening", path);
    NodeId n = s.ExistingFile(Parse(path), path, L"Reading");
    if (n == kNoNode)
        return false;
    const Bytes& data = s.nodes[n].data;
    // An offset at or past the end is a successful read of nothing.
    if (offset < data.size()) {
        // Capping the length first keeps the sum from overflowing. In a 10-byte file, offset 6 and
        // length 100 give an end of 10, so 4 bytes are returned.
        std::uint64_t end = std::min<std::uint64_t>(data.size(), offset + std::min(length, kLargestFile));
        out.assign(data.begin() + static_cast<std::ptrdiff_t>(offset), data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return true;
}

bool SimDisk::FileSize(const std::wstring& path, std::uint64_t& size)
{
    // No SystemCall step here, so FailCalls has no effect on this operation; the same goes for
    // List, the folder operations and the three questions.
    State& s = *state_;
    s.Begin(DiskOp::FileSize, path);
    size = 0;
    if (s.Faulted(DiskOp::FileSize))
        s.FailFault(L"Reading the size of", path);
    NodeId n = s.ExistingFile(Parse(path), path, L"Reading the size of");
    if (n == kNoNode)
        return false;
    size = s.nodes[n].data.size();
    return true;
}

bool SimDisk::IsFile(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::IsFile, path);
    ParsedPath p = Parse(path);
    NodeId n = s.Find(p);
    // Invalid and missing paths are simply not files, with no error.
    return !s.IsRootPath(p) && n != kNoNode && !s.nodes[n].folder;
}

bool SimDisk::IsFolder(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::IsFolder, path);
    ParsedPath p = Parse(path);
    // Every well-formed drive or share root counts as a folder, even one nothing has used yet, for
    // which Find would report nothing.
    if (s.IsRootPath(p))
        return true;
    NodeId n = s.Find(p);
    return n != kNoNode && s.nodes[n].folder;
}

std::vector<std::wstring> SimDisk::List(const std::wstring& folder)
{
    State& s = *state_;
    s.Begin(DiskOp::List, folder);
    if (s.Faulted(DiskOp::List))
        s.FailFault(L"Listing", folder);
    std::vector<std::wstring> names;
    NodeId n = s.Find(Parse(folder));
    // A missing folder, an invalid path and a path to a file all give an empty list rather than an
    // error.
    if (n != kNoNode && s.nodes[n].folder)
        for (const auto& e : s.nodes[n].entries)
            names.push_back(e.second.name);
    return names;
}

// ---- writing

void SimDisk::WriteAt(const std::wstring& path, std::uint64_t offset, const std::uint8_t* data, std::size_t size)
{
    State& s = *state_;
    s.Begin(DiskOp::WriteAt, path);
    ParsedPath p = Parse(path);
    if (s.Faulted(DiskOp::WriteAt)) {
        // The parent is checked first so that a missing folder still ends in the fault's own
        // error, not in OpenFile's.
        if (s.fault.partialWrite && s.FindParent(p) != kNoNode) {
            // The sectors before the last boundary inside the write reached the disk.
            std::uint64_t boundary = (offset + size - (size > 0 ? 1 : 0)) / kSector * kSector;
            // The file is made even when no boundary lies inside the write, so a failed write can
            // leave a new empty file behind.
            NodeId file = s.OpenFile(p, path, L"Writing");
            if (boundary > offset)
                s.Write(file, offset, data, static_cast<std::size_t>(boundary - offset));
        }
        s.FailFault(L"Writing", path);
    }
    s.SystemCall(DiskOp::WriteAt, L"Opening", path);
    // Checked before OpenFile, so a write that is too large doesn't leave a new file.
    if (offset + size > kLargestFile)
        Fail(L"Writing", path, ERROR_DISK_FULL);
    NodeId file = s.OpenFile(p, path, L"Writing");
    // An empty write changes no bytes, but OpenFile has already made the file if it was missing.
    s.Write(file, offset, data, size);
}

void SimDisk::SetLength(const std::wstring& path, std::uint64_t length)
{
    State& s = *state_;
    s.Begin(DiskOp::SetLength, path);
    if (s.Faulted(DiskOp::SetLength))
        s.FailFault(L"Setting the length of", path);
    s.SystemCall(DiskOp::SetLength, L"Opening", path);
    if (length > kLargestFile)
        Fail(L"Setting the length of", path, ERROR_DISK_FULL);
    // Like a write, this makes a missing file; the limit is checked first so that a refused length
    // makes none.
    NodeId file = s.OpenFile(Parse(path), path, L"Setting the length of");
    s.Resize(file, length);
}

void SimDisk::FlushFile(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::FlushFile, path);
    if (s.Faulted(DiskOp::FlushFile))
        s.FailFault(L"Flushing", path);
    s.SystemCall(DiskOp::FlushFile, L"Opening", path);
    NodeId n = s.ExistingFile(Parse(path), path, L"Flushing");
    if (n == kNoNode)
        Fail(L"Flushing", path, ERROR_FILE_NOT_FOUND);
    // Makes the contents durable, not the name: a new file that was flushed can still vanish in a
    // crash until its folder is flushed. A flush that fails has thrown before this point and
    // leaves the changes pending.
    Node& file = s.nodes[n];
    file.durableData = file.data;
    file.dataPending.clear();
}

void SimDisk::CreateFolder(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::CreateFolder, path);
    if (s.Faulted(DiskOp::CreateFolder))
        s.FailFault(L"Creating the folder", path);
    ParsedPath p = Parse(path);
    if (!p.valid)
        Fail(L"Creating the folder", path, ERROR_INVALID_NAME);
    // A root has no parent to hold an entry, so naming it is enough to make it.
    if (p.parts.empty()) {
        s.Root(p.root);
        return;
    }
    // One level at a time: the folders above must exist already.
    NodeId parent = s.FindParent(p);
    if (parent == kNoNode)
        Fail(L"Creating the folder", path, ERROR_PATH_NOT_FOUND);
    auto it = s.nodes[parent].entries.find(Fold(p.parts.back()));
    // An existing folder counts as success, so the call may be repeated; a file of that name is an
    // error.
    if (it != s.nodes[parent].entries.end()) {
        if (!s.nodes[it->second.node].folder)
            Fail(L"Creating the folder", path, ERROR_ALREADY_EXISTS);
        return;
    }
    NodeId folder = s.NewNode(true);
    s.AddEntry(parent, p.parts.back(), folder);
}

void SimDisk::FlushFolder(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::FlushFolder, path);
    if (s.Faulted(DiskOp::FlushFolder))
        s.FailFault(L"Flushing the folder", path);
    ParsedPath p = Parse(path);
    if (!p.valid)
        Fail(L"Flushing the folder", path, ERROR_INVALID_NAME);
    NodeId n = s.FindOrRoot(p);
    if (n == kNoNode)
        Fail(L"Flushing the folder", path, ERROR_FILE_NOT_FOUND);
    if (!s.nodes[n].folder)
        Fail(L"Flushing the folder", path, ERROR_DIRECTORY);
    // Covers this folder's own entries. Those of folders below, and the contents of the files
    // named, need their own flushes.
    Node& folder = s.nodes[n];
    folder.durableEntries = folder.entries;
    folder.entryPending.clear();
}

void SimDisk::Rename(const std::wstring& from, const std::wstring& to)
{
    State& s = *state_;
    // Both names go into one record, since a rename counts as one operation.
    std::wstring both = from + L" -> " + to;
    s.Begin(DiskOp::Rename, both);
    const std::wstring what = L"Renaming " + from + L" to";
    if (s.Faulted(DiskOp::Rename))
        s.FailFault(what, to);
    s.SystemCall(DiskOp::Rename, what, to);
    ParsedPath src = Parse(from), dst = Parse(to);
    if (!src.valid || !dst.valid)
        Fail(what, to, ERROR_INVALID_NAME);
    if (src.parts.empty() || dst.parts.empty())
        Fail(what, to, ERROR_ACCESS_DENIED);
    NodeId srcParent = s.FindParent(src);
    if (srcParent == kNoNode)
        Fail(what, to, ERROR_PATH_NOT_FOUND);
    auto it = s.nodes[srcParent].entries.find(Fold(src.parts.back()));
    if (it == s.nodes[srcParent].entries.end())
        Fail(what, to, ERROR_FILE_NOT_FOUND);
    // Node and name are copied out now: FindParent below may add a root and move the nodes, and
    // the move itself erases the entry `it` points to.
    NodeId node = it->second.node;
    std::wstring oldName = it->second.name;
    NodeId dstParent = s.FindParent(dst);
    if (dstParent == kNoNode)
        Fail(what, to, ERROR_PATH_NOT_FOUND);
    // A rename that changes just the case finds its own entry at the target; that is no
    // replacement, so it is allowed for folders too.
    bool sameEntry = srcParent == dstParent && Fold(src.parts.back()) == Fold(dst.parts.back());
    NodeId existing = s.Find(dst);
    if (!sameEntry && existing != kNoNode && (s.nodes[existing].folder || s.nodes[node].folder))
        Fail(what, to, ERROR_ACCESS_DENIED);   // a folder is never replaced, nor replaces
    if (s.nodes[node].folder) {
        std::wstring srcKey = Key(src), dstKey = Key(dst);
        // The separator is part of the test: "C:\a\b" lies below "C:\a", while "C:\ab" merely
        // starts the same way.
        if (dstKey.compare(0, srcKey.size() + 1, srcKey + L"\\") == 0)
            Fail(what, to, ERROR_ACCESS_DENIED);   // into itself
    }
    // Within a folder one change covers both names, so a crash leaves the old or the new. Between
    // folders the two changes are pending in different folders, and a crash can leave the file
    // under both names or under neither.
    if (srcParent == dstParent) {
        s.MoveEntry(srcParent, oldName, dst.parts.back(), node);
    } else {
        s.RemoveEntry(srcParent, oldName, node);
        s.AddEntry(dstParent, dst.parts.back(), node);
    }
}

void SimDisk::Delete(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::Delete, path);
    if (s.Faulted(DiskOp::Delete))
        s.FailFault(L"Deleting", path);
    s.SystemCall(DiskOp::Delete, L"Deleting", path);
    ParsedPath p = Parse(path);
    if (!p.valid)
        Fail(L"Deleting", path, ERROR_INVALID_NAME);
    if (p.parts.empty())
        Fail(L"Deleting", path, ERROR_ACCESS_DENIED);
    NodeId parent = s.FindParent(p);
    // Deleting what isn't there succeeds, whether the file or a folder above it is missing.
    if (parent == kNoNode)
        return;
    auto it = s.nodes[parent].entries.find(Fold(p.parts.back()));
    if (it == s.nodes[parent].entries.end())
        return;
    if (s.nodes[it->second.node].folder)
        Fail(L"Deleting", path, ERROR_ACCESS_DENIED);
    // Just the entry goes; the node and its bytes stay for crash images in which the delete was
    // lost. RemoveEntry copies the name into its change before erasing the entry this reference
    // points into.
    s.RemoveEntry(parent, it->second.name, it->second.node);
}

// ---- sharing

std::unique_ptr<store::DiskLock> SimDisk::OpenLock(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::OpenLock, path);
    if (s.Faulted(DiskOp::OpenLock))
        s.FailFault(L"Opening", path);
    s.SystemCall(DiskOp::OpenLock, L"Opening", path);
    // Opening a lock doesn't make the file, unlike mapping a counter.
    if (s.ExistingFile(Parse(path), path, L"Opening") == kNoNode)
        Fail(L"Opening", path, ERROR_FILE_NOT_FOUND);
    return std::unique_ptr<store::DiskLock>(new SimLock(s.health));
}

std::unique_ptr<store::SharedCounter> SimDisk::MapCounter(const std::wstring& path)
{
    State& s = *state_;
    s.Begin(DiskOp::MapCounter, path);
    if (s.Faulted(DiskOp::MapCounter))
        s.FailFault(L"Mapping", path);
    s.SystemCall(DiskOp::MapCounter, L"Opening", path);
    ParsedPath p = Parse(path);
    NodeId existing = s.ExistingFile(p, path, L"Mapping");
    // A new counter file is an ordinary pending entry with a pending length; an existing file
    // keeps its length.
    if (existing == kNoNode) {
        NodeId file = s.OpenFile(p, path, L"Mapping");
        s.Resize(file, 4096);   // a page, as the real disk maps
    }
    // The lookup adds an empty pointer for a new path, filled just below. Later mappings find it
    // and so share the same cells.
    std::shared_ptr<CounterCells>& cells = s.counters[Key(p)];
    if (!cells)
        cells = std::make_shared<CounterCells>();
    return std::unique_ptr<store::SharedCounter>(new SimCounter(s.health, cells));
}

bool SimDisk::IsRemote(const std::wstring& folder)
{
    State& s = *state_;
    s.Begin(DiskOp::IsRemote, folder);
    // One setting for the whole disk, whichever folder is asked about.
    return s.remote;
}

void SimDisk::Hold(const std::wstring&)
{
    // Not counted as an operation and doing nothing else; it is refused after a crash like the
    // rest.
    if (state_->health->crashed)
        throw SimCrash{state_->health->refused};
}

// ---- counting, crashing, failing

std::uint64_t SimDisk::Operations() const
{
    return state_->ops;
}

void SimDisk::CrashAfter(std::uint64_t k)
{
    // `k` counts from the disk's beginning, not from this call. To allow n more operations pass
    // Operations() + n; a value already reached crashes the next one.
    state_->crashAfter = k;
}

bool SimDisk::Crashed() const
{
    return state_->health->crashed;
}

void SimDisk::FailAt(std::uint64_t k, const Fault& fault)
{
    // `k` is an absolute operation number, as in CrashAfter, but names the operation that fails,
    // not the last that runs. A new fault replaces the old one, while faultsThrown goes on adding
    // up.
    state_->faultArmed = true;
    state_->faultFired = false;
    state_->faultAt = k;
    state_->fault = fault;
}

void SimDisk::ClearFault()
{
    state_->faultArmed = false;
    state_->faultFired = false;
}

std::uint64_t SimDisk::FaultsThrown() const
{
    return state_->faultsThrown;
}

void SimDisk::FailCalls(DiskOp op, std::uint64_t times, DWORD error)
{
    // Starts afresh, with the attempt count and pauses cleared. Once the failures are used up the
    // setting stays armed, so later attempts succeed but are still counted; `times` = 0 just
    // counts.
    State& s = *state_;
    s.heldArmed = true;
    s.heldOp = op;
    s.heldLeft = times;
    s.heldError = error;
    s.heldTried = 0;
    s.heldWaits.clear();
}

std::uint64_t SimDisk::CallsTried() const
{
    return state_->heldTried;
}

const std::vector<DWORD>& SimDisk::Pauses() const
{
    // A reference into the disk: it goes with the disk, and the next FailCalls empties it.
    return state_->heldWaits;
}

void SimDisk::SetRemote(bool remote)
{
    state_->remote = remote;
}

void SimDisk::RecordOperations(bool on)
{
    // Turning recording off keeps what was logged.
    state_->record = on;
}

const std::vector<OpRecord>& SimDisk::Log() const
{
    return state_->log;
}

// ---- crash states

std::shared_ptr<SimDisk> SimDisk::CrashImage(const CrashPlan& plan) const
{
    // Builds a new disk from the durable state plus the pending changes the plan keeps. This disk
    // is only read, so one state can give many images from different seeds, whether or not it has
    // crashed.
    const State& s = *state_;
    Rng rng(plan.seed);
    std::uint64_t cut = std::numeric_limits<std::uint64_t>::max();
    if (plan.inOrder) {
        std::vector<std::uint64_t> seqs;
        for (const Node& n : s.nodes) {
            for (const DataChange& c : n.dataPending)
                seqs.push_back(c.seq);
            for (const EntryChange& c : n.entryPending)
                seqs.push_back(c.seq);
        }
        std::sort(seqs.begin(), seqs.end());
        // One more choice than there are changes. With pending numbers 3, 5 and 9, a draw of 1
        // sets the cut at 5 and keeps just 3; a draw of 0 keeps none, and 3 leaves the cut at its
        // maximum and keeps them all.
        std::uint64_t at = rng.Below(seqs.size() + 1);
        if (at < seqs.size())
            cut = seqs[static_cast<std::size_t>(at)];
    }
    // Every folder's entries as the crash left them; then the files they
    // name. Each change draws from the generator in the order it was made
    // within its node, nodes in order, so the same plan gives the same disk.
    std::vector<Entries> entries(s.nodes.size());
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        const Node& n = s.nodes[i];
        if (!n.folder)
            continue;
        // Starts from the durable entries and replays over them, so a lost change shows as the old
        // state.
        entries[i] = n.durableEntries;
        for (const EntryChange& c : n.entryPending)
            if (plan.inOrder ? c.seq < cut : rng.Chance(plan.keepEntry))
                ApplyEntry(entries[i], c);
    }
    std::vector<Bytes> data(s.nodes.size());
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        const Node& n = s.nodes[i];
        // Files with nothing pending are skipped here; the copier takes their durable bytes
        // straight from the node.
        if (n.folder || n.dataPending.empty())
            continue;
        data[i] = n.durableData;
        for (const DataChange& c : n.dataPending) {
            // An in-order plan draws nothing here, but the writes before the cut still pass
            // through tearing and garbage below.
            if (!(plan.inOrder ? c.seq < cut : rng.Chance(plan.keepWrite)))
                continue;
            if (c.isLength)
                data[i].resize(static_cast<std::size_t>(c.offset));
            else
                ApplyCrashedWrite(data[i], c, plan, rng);
        }
    }
    // Copy what the surviving entries reach; a folder reached again below
    // itself (possible only through lost folder renames) is cut off.
    auto image = std::make_shared<SimDisk>();
    State& t = *image->state_;
    // The folders between the root and the one being copied, not all those seen: a folder named in
    // two separate places is copied twice, and only a loop is cut.
    std::set<NodeId> onPath;
    struct Copier {
        const std::vector<Bytes>& data;
        const std::vector<Entries>& entries;
        const State& from;
        State& to;
        std::set<NodeId>& onPath;
        void Folder(NodeId src, NodeId dst)
        {
            onPath.insert(src);
            for (const auto& e : entries[src]) {
                NodeId child = e.second.node;
                if (from.nodes[child].folder) {
                    if (onPath.count(child))
                        continue;
                    NodeId copy = to.NewNode(true);
                    // `to.nodes` is indexed afresh each time because NewNode may have moved it.
                    to.nodes[dst].entries[e.first] = Entry{e.second.name, copy};
                    Folder(child, copy);
                } else {
                    NodeId copy = to.NewNode(false);
                    const Node& n = from.nodes[child];
                    // A file named by two surviving entries becomes two separate files in the
                    // image.
                    to.nodes[copy].durableData = n.dataPending.empty() ? n.durableData : data[child];
                    to.nodes[copy].data = to.nodes[copy].durableData;
                    to.nodes[dst].entries[e.first] = Entry{e.second.name, copy};
                }
            }
            // What survived the crash is durable by definition, so the image starts with nothing
            // pending.
            to.nodes[dst].durableEntries = to.nodes[dst].entries;
            onPath.erase(src);
        }
    } copier{data, entries, s, t, onPath};
    for (const auto& r : s.roots) {
        // Nodes get new ids in the image; the ids of this disk mean nothing there.
        NodeId copy = t.NewNode(true);
        t.roots[r.first] = copy;
        copier.Folder(r.second, copy);
    }
    // The cells are copied, not shared, so counting on the image leaves this disk's numbers alone.
    // Without keepCounters, new mappings start from zeros.
    if (plan.keepCounters)
        for (const auto& c : s.counters)
            t.counters[c.first] = std::make_shared<CounterCells>(*c.second);
    t.remote = s.remote;
    // The image has its own operation count, no crash and no fault set, so work can go on with it
    // at once.
    return image;
}

std::shared_ptr<SimDisk> SimDisk::Clone() const
{
    auto copy = std::make_shared<SimDisk>();
    State& t = *copy->state_;
    // Pending changes come along, and ids stay the same, so the roots can be copied as they are.
    // The operation count, crash, faults and log are not taken over.
    t.nodes = state_->nodes;
    t.roots = state_->roots;
    // Must go on from the old value: a new change numbered below a copied pending one would break
    // the order that CrashImage cuts by.
    t.seq = state_->seq;
    t.remote = state_->remote;
    for (const auto& c : state_->counters)
        t.counters[c.first] = std::make_shared<CounterCells>(*c.second);
    return copy;
}

void SimDisk::FlushAll()
{
    // Makes the whole tree durable without counting an operation or checking for a crash.
    for (Node& n : state_->nodes) {
        n.durableData = n.data;
        n.dataPending.clear();
        n.durableEntries = n.entries;
        n.entryPending.clear();
    }
}

// ---- inspection

std::vector<std::wstring> SimDisk::Files(const std::wstring& folder) const
{
    // This and the other inspections skip Begin, so they don't shift crash points and still work
    // after a crash.
    const State& s = *state_;
    std::vector<std::wstring> out;
    ParsedPath p = Parse(folder);
    NodeId n = s.IsRootPath(p) ? s.FindRoot(p.root) : s.Find(p);
    if (n == kNoNode || !s.nodes[n].folder)
        return out;
    // Results start with the folder as the caller spelt it; trailing separators go, so "C:\" gives
    // "C:\a" and not "C:\\a".
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/'))
        base.pop_back();
    s.CollectFiles(n, base, out);
    std::sort(out.begin(), out.end());
    return out;
}

store::Bytes SimDisk::Contents(const std::wstring& path) const
{
    const State& s = *state_;
    ParsedPath p = Parse(path);
    NodeId n = s.Find(p);
    // A missing file and an empty one look the same here.
    if (s.IsRootPath(p) || n == kNoNode || s.nodes[n].folder)
        return Bytes();
    return s.nodes[n].data;
}

std::size_t SimDisk::PendingChanges() const
{
    // A file's writes count while any entry, durable or not, still names it.
    const State& s = *state_;
    // A set, so a file named by several entries has its writes counted once.
    std::set<NodeId> named;
    std::size_t count = 0;
    for (const Node& n : s.nodes) {
        if (!n.folder)
            continue;
        count += n.entryPending.size();
        for (const auto& e : n.entries)
            named.insert(e.second.node);
        for (const auto& e : n.durableEntries)
            named.insert(e.second.node);
        // A file made and deleted before any flush is in neither entry map, but a crash may keep
        // the Add and lose the Remove, so its writes matter too.
        for (const EntryChange& c : n.entryPending)
            named.insert(c.node);
    }
    for (NodeId id : named)
        count += s.nodes[id].dataPending.size();
    return count;
}

std::uint64_t SimDisk::Fingerprint() const
{
    // Hashes the latest names and contents. Durable state, pending changes and counters are left
    // out, so flushing doesn't alter the result.
    const State& s = *state_;
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const auto& r : s.roots) {
        // Lookups can make a root as a side effect, and that must not make two otherwise equal
        // disks differ.
        if (s.nodes[r.second].entries.empty())
            continue;   // a root nothing was made in
        HashText(h, r.first);
        s.HashFolder(r.second, h);
    }
    return h;
}

} // namespace storetest
