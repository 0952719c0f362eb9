// Flushing the folders a change or checkpoint gave entries.
#include "server/store/DurableFolders.h"
#include "server/store/FileIo.h"

namespace store {

void DurableFolders::MakeFolder(const std::wstring& folder, Pending& pending)
{
    // A file made in `folder` needs the folder flushed; the folder's own
    // entry needs the one above flushed, unless that is known to be done.
    pending.flush.insert(folder);
    if (durable_.count(folder) != 0)
        return;
    for (const std::wstring& made : disk_.CreateFolders(folder))
        pending.flush.insert(ParentFolder(made));
    pending.flush.insert(ParentFolder(folder));
    pending.madeDurable.push_back(folder);
}

void DurableFolders::Flush(const Pending& pending)
{
    for (auto f = pending.flush.rbegin(); f != pending.flush.rend(); ++f)
        disk_.FlushFolder(*f);
    durable_.insert(pending.madeDurable.begin(), pending.madeDurable.end());
}

} // namespace store
