#pragma once
// Makers of the server's objects. Each gives a new object with one
// reference for the caller.
#include <memory>
#include <vector>

#include "server/store/Store.h"
#include "sourcesafe.h"

namespace vsscom {

// An item, now (version 0) or bound to one of its versions.
IVSSItem* NewItem(const store::Session& session, store::ItemId id, long version);
// The same, with the identity already read (name, spec and type never change).
IVSSItem* NewItem(const store::Session& session, const store::ItemInfo& info, long version);

IVSSItems* NewItems(const store::Session& session, const std::wstring& projectSpec,
                    std::vector<store::ItemInfo> children);

IVSSCheckouts* NewCheckouts(const std::wstring& fileSpec, std::vector<store::CheckoutInfo> checkouts);

IVSSVersions* NewVersions(std::vector<store::VersionInfo> versions);

} // namespace vsscom
