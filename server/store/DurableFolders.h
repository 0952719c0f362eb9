#pragma once
// Folder durability: a file made in a folder is there after a crash only once
// the folder is flushed, and the folder itself only once the folder above it
// is. This keeps the folders whose own entry this process has seen made
// durable, so that each is flushed into its parent once; any other folder
// found in place may be the unflushed leftover of a change or checkpoint that
// failed or crashed, and is flushed into its parent again.
#include "server/store/Disk.h"

#include <set>
#include <string>
#include <vector>

namespace store {

class DurableFolders {
public:
    // What one change or checkpoint has to flush, gathered before its flushes.
    struct Pending {
        std::set<std::wstring> flush;
        std::vector<std::wstring> madeDurable;
    };

    explicit DurableFolders(Disk& disk) : disk_(disk) {}

    // A folder known to be durable (made and flushed with the store).
    void Known(const std::wstring& folder) { durable_.insert(folder); }
    // Makes `folder` and any missing above it for a file about to be made in
    // it, and notes the folders to flush for both.
    void MakeFolder(const std::wstring& folder, Pending& pending);
    // Flushes what `pending` noted, deepest first, so that no entry is made
    // durable before what it holds.
    void Flush(const Pending& pending);

private:
    Disk& disk_;
    std::set<std::wstring> durable_;   // folders (below blobs and logs) whose entry is durable
};

} // namespace store
