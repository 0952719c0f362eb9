// Local paths made of a folder and item names.
#include "server/store/LocalPaths.h"
#include "server/store/FileIo.h"
#include "server/store/Names.h"

namespace store {

namespace {

// A path is accepted here only if the system takes it exactly as written. PathBelow joins a folder
// and one name, and LocalPathProblem tests a whole path; both compare with what FullPath gives and
// put names through NameProblem. The first throws on a problem, the second returns it as text.
// Trimming stops at three characters because "C:\" without its separator would mean the drive's
// current folder.
std::wstring TrimSeparators(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

// Where the names of an absolute path begin: after "C:\", "\\server\share\",
// "\\?\C:\" or "\\?\UNC\server\share\"; npos for any other path.
size_t NamesStart(const std::wstring& path)
{
    size_t at = 0;
    bool unc = false;
    // The longest prefix is tried first, since "\\?\UNC\" also begins with the two shorter ones.
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        at = 8;
        unc = true;
    } else if (path.compare(0, 4, L"\\\\?\\") == 0) {
        at = 4;
    } else if (path.compare(0, 2, L"\\\\") == 0) {
        at = 2;
        unc = true;
    }
    if (unc) {
        size_t server = path.find(L'\\', at);
        if (server == std::wstring::npos || server == at)
            return std::wstring::npos;
        const std::wstring name = path.substr(at, server - at);
        if (name == L"." || name == L"?")
            return std::wstring::npos;   // the system's own names: devices, volumes
        size_t share = path.find(L'\\', server + 1);
        if (share == server + 1)
            return std::wstring::npos;
        // For "\\srv\share\a" the separators are at 5 and 11, so names begin at 12. For
        // "\\srv\share" the path's size is given: no name follows.
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    wchar_t drive = path.size() > at ? path[at] : L'\0';
    bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    if (!letter || path.size() < at + 3 || path[at + 1] != L':' || path[at + 2] != L'\\')
        return std::wstring::npos;
    // 3 for "C:\a", 7 for "\\?\C:\a".
    return at + 3;
}

} // namespace

std::wstring PathBelow(const std::wstring& folder, const std::wstring& name)
{
    const std::wstring base = TrimSeparators(FullPath(folder));
    const std::wstring joined = JoinPath(base, name);
    std::wstring problem = NameProblem(name);
    // A name ending in a dot, for example, comes back from FullPath without it, so the two differ
    // and the path is refused.
    if (problem.empty() && FullPath(joined) == joined)
        return joined;
    if (problem.empty())
        problem = L"The system takes it for " + ShownName(FullPath(joined)) + L".";
    throw StoreError(ErrorCode::LocalFile, L"The local path " + ShownName(joined) + L" is refused: it would not be the file " +
                                               ShownName(name) + L" inside " + base + L". " + problem);
}

std::wstring LocalPathProblem(const std::wstring& path)
{
    size_t at = NamesStart(path);
    if (at == std::wstring::npos)
        return L"It is not an absolute path.";
    // The system takes a "\\?\" path without normalising it, so there is nothing to compare; its
    // names are still tested below.
    if (path.compare(0, 4, L"\\\\?\\") != 0 && FullPath(path) != path)
        return L"The system takes it for " + ShownName(FullPath(path)) + L".";
    while (at < path.size()) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring problem = NameProblem(path.substr(at, end - at));
        if (!problem.empty())
            return problem;
        // After the last name this is one past the path's size, which ends the loop.
        at = end + 1;
    }
    return std::wstring();
}

} // namespace store
