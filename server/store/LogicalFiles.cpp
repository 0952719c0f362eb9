// The overlay of the log's writes on the store's base files.
#include "server/store/LogicalFiles.h"
#include "server/store/Codec.h"
#include "server/store/LogFormat.h"

#include <algorithm>
#include <map>
#include <utility>

namespace store {

namespace {

// A log names only files the store itself lays out; anything else is refused.
bool SafeRelativePath(const std::wstring& p)
{
    // Dots, colons and forward slashes fall outside the characters allowed below, so neither ".."
    // nor a drive letter gets through. Capitals are refused too, which leaves one spelling for
    // each file as a key of files_.
    if (p.empty() || p.size() > 200 || p[0] == L'\\')
        return false;
    for (wchar_t c : p)
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'\\'))
            return false;
    return p.find(L"\\\\") == std::wstring::npos;
}

using FrameRecords = std::map<ItemId, std::shared_ptr<const ItemRecord>>;
using FrameWrites = std::map<std::wstring, std::pair<std::uint64_t, std::uint64_t>>;   // path: offset, end

// An add logs the child's record and the project's history in the frame
// that adds the child: an entry that disagrees with them is damage.
void CheckAddedInFrame(ItemId project, const ChildAddition& a, const FrameRecords& recorded, const FrameWrites& written,
                       const std::wstring& where)
{
    const std::wstring what = where + L" is damaged: a commit adds " + a.child.name + L" to item " + std::to_wstring(project);
    // The child's own record must name this project as its parent and agree on type and name, or
    // the two records would tell different stories once laid over their chunks.
    auto child = recorded.find(a.child.id);
    if (child == recorded.end() || child->second->parent != project || child->second->type != a.child.type ||
        child->second->name != a.child.name)
        throw StoreError(ErrorCode::Damaged, what + L" without the record of that child.");
    auto history = written.find(LogPath(project));
    // The history must end inside what this frame wrote: a write of 40 bytes at offset 100 is
    // noted as 100 and 140, so a logBytes of 101 to 140 agrees, while 100 would mean that nothing
    // was added.
    if (history == written.end() || a.logBytes <= history->second.first || a.logBytes > history->second.second)
        throw StoreError(ErrorCode::Damaged, what + L" with a history it does not write.");
}

} // namespace

// Entries are laid over the files as they are decoded, and the added children are checked after
// the last one. An exception therefore leaves the entries before it in the overlay.
void LogicalFiles::Apply(const std::uint8_t* payload, size_t size, const std::wstring& where)
{
    Decoder d(payload, size, where);
    std::uint32_t count = DecodeEntryCount(d);
    // What the frame itself logs, for its added children to agree with.
    std::vector<std::pair<ItemId, ChildAddition>> added;
    FrameRecords recorded;
    FrameWrites written;
    for (std::uint32_t i = 0; i < count; ++i) {
        FrameEntry e = DecodeFrameEntry(d);
        if ((e.kind != FrameEntryKind::Whole && e.kind != FrameEntryKind::WriteAt && e.kind != FrameEntryKind::Record &&
             e.kind != FrameEntryKind::ChildAdded) ||
            !SafeRelativePath(e.path))
            d.Bad();
        if (e.kind == FrameEntryKind::ChildAdded) {
            // For this kind the offset field carries the project's id. Comparing the cast value
            // with the field again catches an id too large for ItemId, and the path must be the
            // chunk that holds that id.
            const ItemId project = static_cast<ItemId>(e.offset);
            if (project == 0 || project != e.offset || ChunkPath(ChunkOf(project)) != e.path)
                d.Bad();
            added.emplace_back(project, DecodeChildAddition(e.bytes, where));
            LayOverAddition(e.path, project, added.back().second);
            continue;
        }
        if (e.kind == FrameEntryKind::Record) {
            auto record = std::make_shared<const ItemRecord>(DecodeItem(e.bytes, where));
            if (record->id == 0 || record->id != e.offset || ChunkPath(ChunkOf(record->id)) != e.path)
                d.Bad();
            // Shares the record with the overlay, and has to come before the next line moves the
            // pointer away. A second record of the same id in the frame replaces the first.
            recorded[record->id] = record;
            LayOverRecord(e.path, std::move(record));
            continue;
        }
        // Only writes at an offset are noted, so a history logged as a whole file does not vouch
        // for an added child.
        if (e.kind == FrameEntryKind::WriteAt)
            written[e.path] = std::make_pair(e.offset, e.offset + e.bytes.size());
        auto laid = files_.find(e.path);
        if (e.kind == FrameEntryKind::WriteAt && laid != files_.end() && laid->second.HasRecords())
            d.Bad();   // only chunks have records, and nothing writes into a chunk
        // With 100 bytes kept and a tail of 40, a write at 140 appends and one at 141 is refused.
        // The first comparison keeps the subtraction from wrapping below zero. A file's first
        // write has no overlay to measure against; ReadUnderRecords notices a base that is too
        // short for it.
        if (e.kind == FrameEntryKind::WriteAt && laid != files_.end() && e.offset > laid->second.keep &&
            e.offset - laid->second.keep > laid->second.tail.size()) {
            // Every write appends where the file ended: a gap past the end
            // would be filled with as many zeros as the offset asks.
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: a commit writes past the end of " + Path(e.path) + L".");
        }
        LayOver(e.path, e.kind == FrameEntryKind::Whole, e.offset, std::move(e.bytes));
    }
    d.ExpectEnd();
    // Done after the loop because a frame may log the child's record or the history after the
    // addition itself.
    for (const auto& a : added)
        CheckAddedInFrame(a.first, a.second, recorded, written, where);
}

void LogicalFiles::LayOver(const std::wstring& rel, bool whole, std::uint64_t offset, Bytes bytes)
{
    auto it = files_.find(rel);
    // The first write to a file at offset 500 keeps 500 bytes of the base and puts the new bytes
    // after them. A whole write keeps none, and also drops the records and additions logged
    // earlier, which belonged to the content it replaces.
    if (it == files_.end() || whole) {
        Overlay& o = files_[rel];
        o.whole = whole;
        o.keep = whole ? 0 : offset;
        o.tail = std::move(bytes);
        o.onDisk = false;
        o.records.clear();
        o.additions.clear();
        return;
    }
    Overlay& o = it->second;
    // The tail starts at file offset keep. With keep 100 and a tail of 40 bytes, a write of 10
    // bytes at 120 cuts the tail to 20 and then extends it to 30, so the file ends at 130.
    if (o.whole || offset >= o.keep) {
        // The write sets the file's length to its end, as a log append does.
        o.tail.resize(static_cast<size_t>(offset - o.keep));
        o.tail.insert(o.tail.end(), bytes.begin(), bytes.end());
    } else {
        // A write that starts below keep, say at 60 when keep is 100, shortens the part taken from
        // the base. The old tail began at 100, past that point, so none of it survives.
        o.keep = offset;
        o.tail = std::move(bytes);
    }
}

void LogicalFiles::LayOverRecord(const std::wstring& rel, std::shared_ptr<const ItemRecord> record)
{
    auto it = files_.find(rel);
    if (it == files_.end()) {
        it = files_.emplace(rel, Overlay()).first;
        // Without this flag a fresh overlay would read as an empty file, with nothing kept and no
        // tail, and the base's other records would be lost.
        it->second.onDisk = true;
    }
    // Read before the move, which leaves `record` null.
    const ItemId id = record->id;
    it->second.records[id] = std::move(record);
    it->second.additions.erase(id);   // the whole record lists them
}

void LogicalFiles::LayOverAddition(const std::wstring& rel, ItemId project, ChildAddition addition)
{
    auto it = files_.find(rel);
    if (it == files_.end()) {
        it = files_.emplace(rel, Overlay()).first;
        it->second.onDisk = true;
    }
    // Kept in commit order beside the records, which are shared and const and so cannot be changed
    // in place.
    it->second.additions[project].push_back(std::move(addition));
}

std::shared_ptr<const ItemRecord> LogicalFiles::Grown(const std::vector<ChildAddition>& additions,
                                                      const ItemRecord& base) const
{
    // Works on a copy, so whoever holds `base` sees no change.
    auto grown = std::make_shared<ItemRecord>(base);
    const std::wstring wal = Path(kWalPath);
    for (const ChildAddition& a : additions)
        ApplyChildAddition(*grown, a, wal);
    return grown;
}

const LogicalFiles::Overlay* LogicalFiles::Find(const std::wstring& relative) const
{
    // The pointer leads into files_. Later inserts leave it valid, but Clear does not.
    auto it = files_.find(relative);
    return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::wstring> LogicalFiles::Paths() const
{
    std::vector<std::wstring> paths;
    for (const auto& o : files_)
        paths.push_back(o.first);
    // files_ is unordered; sorting makes the result the same from run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool LogicalFiles::Read(const std::wstring& rel, Bytes& out) const
{
    const Overlay* o = Find(rel);
    const bool present = ReadUnderRecords(rel, o, out);
    if (o == nullptr || !o->HasRecords())
        return present;
    // The chunk with its logged records in place: a base that fails its
    // checks is reported, never merged over.
    const std::wstring where = Path(rel);
    std::vector<ItemRecord> records;
    // An absent base is no error here: the chunk is then made of the logged records alone.
    if (present)
        records = DecodeChunk(UnframeRecord(RecordKind::Chunk, out, where), where);
    std::vector<ItemRecord> merged;
    // Merges two lists that both ascend by id, the logged record winning: a base of 1, 3, 5 with 3
    // and 4 logged gives 1, logged 3, logged 4, 5.
    auto base = records.begin();
    for (const auto& logged : o->records) {
        while (base != records.end() && base->id < logged.first)
            merged.push_back(std::move(*base++));
        if (base != records.end() && base->id == logged.first)
            ++base;
        merged.push_back(*logged.second);
    }
    while (base != records.end())
        merged.push_back(std::move(*base++));
    // Additions come after the merge, so that they land on the project's logged record when there
    // is one and on the base's otherwise. The binary search relies on the order the merge kept.
    for (const auto& grown : o->additions) {
        auto project = std::lower_bound(merged.begin(), merged.end(), grown.first,
                                        [](const ItemRecord& r, ItemId id) { return r.id < id; });
        if (project == merged.end() || project->id != grown.first)
            throw StoreError(ErrorCode::Damaged, Path(kWalPath) + L" is damaged: a commit adds a child to item " +
                                                     std::to_wstring(grown.first) + L", whose record " + where +
                                                     L" does not hold.");
        for (const ChildAddition& a : grown.second)
            ApplyChildAddition(*project, a, Path(kWalPath));
    }
    // Framed and encoded again, so the caller gets the same form as a chunk read straight from
    // disk.
    out = FrameRecord(RecordKind::Chunk, EncodeChunk(merged));
    return true;
}

bool LogicalFiles::ReadUnderRecords(const std::wstring& rel, const Overlay* overlay, Bytes& out) const
{
    if (overlay == nullptr || overlay->onDisk)
        return disk_.ReadFile(Path(rel), out);
    const Overlay& o = *overlay;
    out.clear();
    // With keep at 0 the base is not read at all, so a file that exists only in the log needs none
    // on disk.
    if (!o.whole && o.keep > 0) {
        if (!disk_.ReadRange(Path(rel), 0, o.keep, out) || out.size() != o.keep)
            throw StoreError(ErrorCode::Damaged, Path(rel) + L" is damaged: it is shorter than its committed length.");
    }
    out.insert(out.end(), o.tail.begin(), o.tail.end());
    return true;
}

bool LogicalFiles::ReadStart(const std::wstring& rel, std::uint64_t length, Bytes& out, bool& tooShort) const
{
    tooShort = false;
    // Without an overlay only the range asked for is read from disk. Otherwise the whole logical
    // file is built first and then cut.
    if (Find(rel) == nullptr) {
        if (!disk_.ReadRange(Path(rel), 0, length, out))
            return false;
        tooShort = out.size() < length;
        return true;
    }
    if (!Read(rel, out))
        return false;
    // A short file still returns true, with `out` holding all its bytes; the caller has to look at
    // tooShort.
    tooShort = out.size() < length;
    if (!tooShort)
        out.resize(static_cast<size_t>(length));
    return true;
}

} // namespace store
