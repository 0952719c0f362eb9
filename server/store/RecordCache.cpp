// The records a process keeps in memory, and their bounds.
#include "server/store/RecordCache.h"

namespace store {

void RecordCache::Clear()
{
    chunks_.clear();
    items_.clear();
    histories_.clear();
    // Must go back to 0 together with the histories, or KeepHistory would drop new ones too early.
    versions_ = 0;
    lookups_.clear();
    users_.reset();
}

RecordCache::History RecordCache::FindHistory(ItemId id, std::uint32_t versions) const
{
    auto it = histories_.find(id);
    // A different number of versions means the kept history is out of date, and the caller must
    // read it again.
    if (it == histories_.end() || it->second->size() != versions)
        return nullptr;
    return it->second;
}

void RecordCache::KeepHistory(ItemId id, History history)
{
    versions_ += history->size();
    // With 249,990 counted, a history of 20 makes 250,010: all others are dropped and the count
    // restarts at 20.
    if (versions_ > kVersions) {
        histories_.clear();
        versions_ = history->size();
    }
    histories_[id] = std::move(history);
}

bool RecordCache::FindLookup(const std::wstring& folded, ItemId& id, std::wstring& stored) const
{
    auto it = lookups_.find(folded);
    if (it == lookups_.end())
        return false;
    id = it->second.first;
    stored = it->second.second;
    return true;
}

void RecordCache::KeepLookup(const std::wstring& folded, ItemId id, const std::wstring& stored)
{
    // Checked before the insert, so the map can reach kLookups + 1 entries; the next call empties
    // it and starts over.
    if (lookups_.size() > kLookups)
        lookups_.clear();
    lookups_[folded] = std::make_pair(id, stored);
}

} // namespace store
