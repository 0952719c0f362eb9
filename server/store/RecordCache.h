#pragma once
// What a process keeps of the store in memory between calls: chunk files,
// item records, histories, path lookups and the users. It is valid for one
// commit; the engine drops it when another process commits. Histories and
// lookups are bounded, so that a long session that reads many does not keep
// them all.
#include "server/store/Records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace store {

class RecordCache {
public:
    using Item = std::shared_ptr<const ItemRecord>;
    using History = std::shared_ptr<const std::vector<VersionRecord>>;

    struct Chunk {
        // A sound file's records, decoded one by one as they are asked for
        // (into the items); the records of a damaged one and those the log
        // holds are decoded at once.
        Bytes file;
        std::vector<ChunkSpan> spans;   // by id
        std::wstring where;             // the file's full path
        std::wstring damage;   // what is wrong with the file; its sound records still read
        bool absent = false;   // no such file
    };

    // Everything (another process committed).
    void Clear();

    const Chunk* FindChunk(std::uint32_t chunk) const
    {
        auto it = chunks_.find(chunk);
        return it == chunks_.end() ? nullptr : &it->second;
    }
    const Chunk& KeepChunk(std::uint32_t chunk, Chunk c) { return chunks_.emplace(chunk, std::move(c)).first->second; }
    void DropChunk(std::uint32_t chunk) { chunks_.erase(chunk); }
    // Every chunk file (a change reads those it writes into afresh); the
    // records decoded from them stay.
    void DropChunks() { chunks_.clear(); }

    // Null when not in memory.
    const Item* FindItem(ItemId id) const
    {
        auto it = items_.find(id);
        return it == items_.end() ? nullptr : &it->second;
    }
    const Item& KeepItem(ItemId id, Item item) { return items_[id] = std::move(item); }

    // The history of `id` when it is in memory with `versions` versions; else null.
    History FindHistory(ItemId id, std::uint32_t versions) const;
    void KeepHistory(ItemId id, History history);
    void DropHistory(ItemId id) { histories_.erase(id); }

    bool FindLookup(const std::wstring& folded, ItemId& id, std::wstring& stored) const;
    void KeepLookup(const std::wstring& folded, ItemId id, const std::wstring& stored);

    const UserTable* Users() const { return users_.get(); }
    void KeepUsers(std::unique_ptr<UserTable> users) { users_ = std::move(users); }

private:
    static constexpr size_t kVersions = 250000;   // histories are dropped past this many versions
    static constexpr size_t kLookups = 100000;

    std::unordered_map<std::uint32_t, Chunk> chunks_;
    std::unordered_map<ItemId, Item> items_;
    std::unordered_map<ItemId, History> histories_;
    size_t versions_ = 0;   // in histories_, counted as they were kept (a replaced one stays counted)
    std::unordered_map<std::wstring, std::pair<ItemId, std::wstring>> lookups_;
    std::unique_ptr<UserTable> users_;
};

} // namespace store
