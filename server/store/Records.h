#pragma once
// The records the store keeps, their encoding, and where each lives. Every
// file of a database and its bytes, with what makes each valid:
// server/FORMAT.md. Item names appear only inside records, never in a host
// path.
#include "server/store/StoreTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace store {

using Bytes = std::vector<std::uint8_t>;

// Format 1 kept one record file per item and a journal deleted after each
// commit; format 2 keeps item records in chunks and commits through a
// write-ahead log (Engine.h). vssdb upgrade turns 1 into 2.
constexpr std::uint32_t kFormat1 = 1;
constexpr std::uint32_t kFormat = 2;

enum class RecordKind : std::uint8_t { Meta = 'M', Item = 'I', Users = 'U', Chunk = 'C' };

// Meta flags.
constexpr std::uint32_t kSharedAcrossMachines = 1;   // never answer from memory without the lock

struct MetaRecord {
    std::uint32_t format = kFormat;
    std::uint64_t seq = 0;           // number of the last commit
    ItemId nextId = kRootId + 1;
    std::uint32_t iterations = 600000;
    std::uint32_t flags = 0;         // format 2
    std::uint32_t generation = 0;    // format 2: checkpoints made; frames of the log carry it
};

// Item records are kept together in chunks of consecutive ids.
constexpr ItemId kChunkItems = 64;
inline std::uint32_t ChunkOf(ItemId id) { return id / kChunkItems; }

struct ChildEntry {
    ItemId id = 0;
    ItemType type = ItemType::File;
    std::wstring name;
};

struct ItemRecord {
    ItemId id = 0;
    ItemId parent = 0;
    ItemType type = ItemType::File;
    std::wstring name;
    std::uint32_t versionCount = 0;
    std::uint64_t logBytes = 0;      // the committed length of the log
    Bytes latestBlob;                // files: hash of the latest content
    std::vector<CheckoutInfo> checkouts;
    std::vector<ChildEntry> children;   // projects: sub-projects first, then files, by folded name
};

struct VersionRecord {
    std::uint32_t number = 0;
    std::wstring user;
    double date = 0;
    std::wstring action;
    std::wstring label;
    std::wstring comment;
    Bytes blob;                      // files: the content of this version
    std::uint64_t size = 0;
    std::uint64_t seq = 0;           // the commit that made it
};

struct UserRecord {
    std::wstring name;
    Bytes salt;
    std::uint32_t iterations = 0;
    Bytes hash;
    ItemId currentProject = kRootId;
    std::vector<std::pair<ItemId, std::wstring>> workingFolders;
};

struct UserTable {
    std::vector<UserRecord> users;
    UserRecord* Find(const std::wstring& name);
    const UserRecord* Find(const std::wstring& name) const;
};

// Framing of whole record files.
Bytes FrameRecord(RecordKind kind, const Bytes& payload);
// Gives the payload; throws Damaged naming `where` when the frame is wrong.
Bytes UnframeRecord(RecordKind kind, const Bytes& file, const std::wstring& where);
// The same check, without the copy: the payload follows the 12-byte frame.
void CheckFrame(RecordKind kind, const Bytes& file, const std::wstring& where);

Bytes EncodeMeta(const MetaRecord& r);
MetaRecord DecodeMeta(const Bytes& payload, const std::wstring& where);
Bytes EncodeItem(const ItemRecord& r);
ItemRecord DecodeItem(const Bytes& payload, const std::wstring& where);
ItemRecord DecodeItem(const std::uint8_t* payload, size_t size, const std::wstring& where);
// A chunk: the records of the items whose ids share a chunk number, by id.
Bytes EncodeChunk(const std::vector<ItemRecord>& items);
std::vector<ItemRecord> DecodeChunk(const Bytes& payload, const std::wstring& where);
// Where one record lies in a chunk file, so that it can be decoded alone.
struct ChunkSpan {
    ItemId id = 0;
    size_t at = 0;             // offset in the file
    std::uint32_t length = 0;
    std::uint32_t crc = 0;
};
// The records of a sound chunk file of chunk `chunk`, by id, without
// decoding them; false when the file fails any check of its framing.
bool IndexChunk(const Bytes& file, std::uint32_t chunk, std::vector<ChunkSpan>& spans);
// One record of an indexed chunk file; throws Damaged naming `where`.
ItemRecord DecodeChunkRecord(const Bytes& file, const ChunkSpan& span, const std::wstring& where);
// The records of a chunk file that pass their own checks; `damage` is empty
// when the whole file is sound, else what is wrong with it.
std::vector<ItemRecord> ReadChunkRecords(const Bytes& file, const std::wstring& where, std::wstring& damage);
Bytes EncodeUsers(const UserTable& t);
UserTable DecodeUsers(const Bytes& payload, const std::wstring& where);

// One framed log entry (length, CRC-32, payload). An entry names the item
// whose history it is (`owner`; 0 for none, as the first entries did), so
// that another item's history never passes for its own.
Bytes EncodeVersionEntry(const VersionRecord& r, ItemId owner = 0);
// Splits the history of `owner` into its entries; throws Damaged on a bad
// frame or an entry of another item.
std::vector<VersionRecord> DecodeLog(const Bytes& log, const std::wstring& where, ItemId owner);

// Relative paths inside data\.
std::wstring ItemPath(ItemId id);          // format 1
std::wstring ChunkPath(std::uint32_t chunk);
std::wstring LogPath(ItemId id);
std::wstring BlobPath(const Bytes& hash);
extern const wchar_t kMetaPath[];
extern const wchar_t kUsersPath[];
extern const wchar_t kJournalPath[];      // format 1
extern const wchar_t kWalPath[];
extern const wchar_t kCounterPath[];
extern const wchar_t kStagingPath[];   // large contents on their way to data\blobs
extern const wchar_t kLockPath[];

// Names compare by their upper-case form.
std::wstring FoldName(const std::wstring& name);
// Orders children: projects first, then files, each by folded name.
bool ChildBefore(const ChildEntry& a, const ChildEntry& b);
// Inserts in order; gives false if a child of that name exists already.
bool InsertChild(std::vector<ChildEntry>& children, const ChildEntry& child);
// Finds a child by name ignoring case (either type); null when absent.
const ChildEntry* FindChild(const std::vector<ChildEntry>& children, const std::wstring& name);

} // namespace store
