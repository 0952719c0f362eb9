#pragma once
// The store's files as the engine reads them ("logical" files): each file on
// disk (its base) with the writes of every frame of data\wal since the last
// checkpoint laid over it. Only the overlay is kept in memory; the bases are
// read when asked for. How a frame's entries lay over a file: FORMAT.md,
// "data\wal".
#include "server/store/Disk.h"
#include "server/store/LogFormat.h"
#include "server/store/Records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace store {

class LogicalFiles {
public:
    // One file as the log has it: the first `keep` bytes of the base (none
    // when `whole`), then `tail`; or, with `onDisk`, the base as it is. A
    // chunk's item records logged one by one stand over the records of that,
    // and the children logged as added to a project since its record was
    // last logged whole are listed in that record (or the base's), in order.
    struct Overlay {
        bool whole = false;
        std::uint64_t keep = 0;
        Bytes tail;
        bool onDisk = false;
        std::map<ItemId, std::shared_ptr<const ItemRecord>> records;
        std::map<ItemId, std::vector<ChildAddition>> additions;
        bool HasRecords() const { return !records.empty() || !additions.empty(); }
    };

    // The files of the store in `dataFolder` (full path).
    LogicalFiles(Disk& disk, std::wstring dataFolder) : disk_(disk), data_(std::move(dataFolder)) {}

    // Lays the entries of one frame's payload over the files. Throws Damaged
    // naming `where` when an entry is malformed, names a file the store does
    // not lay out, writes into a chunk, or adds a child whose record and
    // project's history the frame does not log with it. Added children are
    // laid over their project's record only when it is read (Grown).
    void Apply(const std::uint8_t* payload, size_t size, const std::wstring& where);
    // Forgets every overlay (a new generation of the log).
    void Clear() { files_.clear(); }

    bool Empty() const { return files_.empty(); }
    // The overlay of `relative`; null when the log does not touch it.
    const Overlay* Find(const std::wstring& relative) const;
    const std::unordered_map<std::wstring, Overlay>& All() const { return files_; }
    // The relative paths the log lays over their base files, sorted.
    std::vector<std::wstring> Paths() const;

    // The project's record `base` (logged or of the base file) with the
    // children added since laid over it; throws Damaged naming the log.
    std::shared_ptr<const ItemRecord> Grown(const std::vector<ChildAddition>& additions, const ItemRecord& base) const;

    // The logical file; false when absent.
    bool Read(const std::wstring& relative, Bytes& out) const;
    // The same without the item records logged one by one (`overlay`: Find's).
    bool ReadUnderRecords(const std::wstring& relative, const Overlay* overlay, Bytes& out) const;
    // The first `length` bytes; `tooShort` when the file holds fewer.
    bool ReadStart(const std::wstring& relative, std::uint64_t length, Bytes& out, bool& tooShort) const;

private:
    std::wstring Path(const std::wstring& relative) const { return data_ + L"\\" + relative; }
    void LayOver(const std::wstring& rel, bool whole, std::uint64_t offset, Bytes bytes);
    void LayOverRecord(const std::wstring& rel, std::shared_ptr<const ItemRecord> record);
    void LayOverAddition(const std::wstring& rel, ItemId project, ChildAddition addition);

    Disk& disk_;
    const std::wstring data_;
    std::unordered_map<std::wstring, Overlay> files_;
};

} // namespace store
