#pragma once
// Makers of the server's objects. Each gives a new object with one
// reference for the caller.
#include <memory>
#include <vector>

#include "SharedSession.h"
#include "server/store/Store.h"
#include "sourcesafe.h"

namespace vsscom {

// An item, now (version 0) or bound to one of its versions, as `info`
// describes it (its spec, name and type never change).
IVSSItem* NewItem(const SharedSession& session, const store::ItemInfo& info, long version);
// An item now, as its project's listing names it.
IVSSItem* NewListedItem(const SharedSession& session, store::ItemId id, store::ItemType type, std::wstring spec,
                        const std::wstring& name);

IVSSItems* NewItems(const SharedSession& session, store::ChildListing children);

IVSSCheckouts* NewCheckouts(const std::wstring& fileSpec, std::vector<store::CheckoutInfo> checkouts);

IVSSVersions* NewVersions(std::vector<store::VersionInfo> versions);

} // namespace vsscom
