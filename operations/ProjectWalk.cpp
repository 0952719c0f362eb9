/*
 * Lists a project's files through the SourceSafe interfaces by walking an explicit stack, and
 * decides which names can become folders on disk. ListProjectFiles pops a project, reads its
 * children one by one, turns files into results and holds sub-projects back until the whole
 * project is read. A failure on one project or child becomes a text in the problems list and the
 * walk goes on; a stop from the pump ends it early. ChildFolder supplies each sub-project's path,
 * and when folders are wanted its refusal keeps that branch out of the walk.
 */
#include "operations/ProjectWalk.h"

#include <set>
#include <string>
#include <utility>
#include "operations/ItemCommands.h"
#include "operations/LongCommand.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// While a project is listed, the window is served every this many children.
constexpr long kPumpEveryChildren = 32;

struct ProjectToWalk {
    tk::ComPtr<IVSSItem> item;
    tk::String spec;
    tk::String folder;
};

// Specs name one item whatever their letter case.
std::wstring KeyOf(const tk::String& spec) {
    // A copy, because CharLowerBuffW changes the buffer in place; the key serves only to compare,
    // and the spec itself keeps its case.
    std::wstring key(spec.c_str(), spec.Length());
    if (!key.empty()) CharLowerBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

tk::String TextOf(HRESULT status, const tk::BStr& text) {
    return SUCCEEDED(status) && !text.IsNull() ? text.ToString() : tk::String();
}

// A name that cannot be read comes out empty, and ChildFolder refuses an empty name.
tk::String NameOf(IVSSItem& item) {
    tk::BStr text;
    const HRESULT status = item.get_Name(text.Put());
    ClearVssError();
    return TextOf(status, text);
}

tk::String FailureText(const VssOutcome& outcome) {
    return outcome.Described() ? outcome.Description() : tk::String(kFailedText);
}

bool IsDeviceName(const tk::String& name) {
    // What stands before the first dot decides, less its trailing spaces: "aux .txt" gives AUX and
    // is a device, "auxiliary.txt" gives AUXILIARY and is not.
    size_t end = name.Find(L'.');
    if (end == tk::String::npos) end = name.Length();
    while (end > 0 && name[end - 1] == L' ') --end;
    std::wstring base(name.c_str(), end);
    CharUpperBuffW(&base[0], static_cast<DWORD>(base.size()));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : kDevices)
        if (base == device) return true;
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        const wchar_t digit = base[3];
        // The superscript digits one, two and three name ports just as the plain ones do.
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
    }
    return false;
}

tk::String FullPath(const tk::String& path) {
    tk::String full;
    DWORD capacity = MAX_PATH;
    for (int tries = 0; tries < 3; ++tries) {
        wchar_t* buffer = full.GetBuffer(capacity);
        const DWORD length = GetFullPathNameW(path.c_str(), capacity, buffer, nullptr);
        if (length == 0) {
            full.ReleaseBuffer(0);
            return full;
        }
        // On success the length leaves out the terminating null, with too small a buffer it
        // includes it, so only a length below the capacity means the path was written. A result of
        // 300 against the first 260 leads to a second try with 301.
        if (length < capacity) {
            full.ReleaseBuffer(length);
            return full;
        }
        full.ReleaseBuffer(0);
        capacity = length + 1;
    }
    // Three buffers in a row were too small; the empty string tells ChildFolder that there is no
    // path.
    return full;
}

} // namespace

tk::String SpecOf(IVSSItem& item) {
    tk::BStr text;
    const HRESULT status = item.get_Spec(text.Put());
    ClearVssError();
    return TextOf(status, text);
}

bool ListProjectFiles(LongCommand& command, IVSSItem& top, const tk::String& folder, bool intoSubprojects,
                      const KeepFile& keep, std::vector<ProjectFile>& files, std::vector<tk::String>& problems) {
    const bool withFolders = !folder.IsEmpty();
    std::set<std::wstring> met;
    std::vector<ProjectToWalk> stack;
    const tk::String topSpec = SpecOf(top);
    // The top counts as met before the walk starts, so a sub-project that leads back to it is
    // skipped.
    met.insert(KeyOf(topSpec));
    stack.push_back({tk::ComPtr<IVSSItem>(&top), topSpec, folder});
    while (!stack.empty()) {
        // Moved out before the pop, which destroys the element; the pushes further down may also
        // move the stack's storage.
        ProjectToWalk project = std::move(stack.back());
        stack.pop_back();
        // A stop leaves what was gathered so far in files and problems, so after false both lists
        // may be partial.
        if (!command.Pump(tk::VisibleText(project.spec))) return false;
        tk::ComPtr<IVSSItems> children;
        long count = 0;
        VssOutcome listed = VssCall([&] { return project.item->get_Items(VARIANT_FALSE, children.Put()); });
        if (SUCCEEDED(listed.Status()) && !listed.Described() && children)
            listed = VssCall([&] { return children->get_Count(&count); });
        // An error description counts as a failure even beside a success status.
        if (FAILED(listed.Status()) || listed.Described() || !children) {
            problems.push_back(FailureText(listed));
            continue;
        }
        std::vector<ProjectToWalk> below;   // pushed in reverse, so they are walked in the server's order
        for (long index = 1; index <= count; ++index) {
            // Serves the window at children 32, 64, 96 and so on; a project with fewer relies on
            // the call made when it was popped.
            if (index % kPumpEveryChildren == 0 && !command.Pump(tk::VisibleText(project.spec))) return false;
            tk::Variant position(index);
            tk::ComPtr<IVSSItem> child;
            long type = -1;
            const VssOutcome got = VssCall([&] { return children->get_Item(position.Get(), child.Put()); });
            if (FAILED(got.Status()) || got.Described() || !child) {
                problems.push_back(FailureText(got));
                continue;
            }
            // Only a type that was really read may choose a branch; otherwise the child would pass
            // for a file, since -1 is not the project type.
            const bool typeRead = child->get_Type(&type) == S_OK;
            ClearVssError();
            const tk::String name = NameOf(*child.Get());
            // A project's own spec, for the set of those met; a file's is made
            // from its project's, one server call less a file.
            const tk::String spec = typeRead && type == VSSITEM_PROJECT
                                        ? SpecOf(*child.Get())
                                        : project.spec + (project.spec == L"$/" ? L"" : L"/") + name;
            tk::String path;
            // For a file only the verdict counts, as its folder is the project's own; the path is
            // used for a sub-project. Without a top folder the check is skipped and the path stays
            // empty.
            const bool inside = withFolders && ChildFolder(project.folder, name, path);
            if (!typeRead) {
                problems.push_back(L"The type of " + tk::VisibleText(spec.IsEmpty() ? name : spec) +
                                   L" could not be read.");
            } else if (type == VSSITEM_PROJECT) {
                if (!intoSubprojects) continue;
                if (!met.insert(KeyOf(spec)).second) continue;   // met already: listed inside itself
                if (inside || !withFolders) below.push_back({child, spec, path});
                else problems.push_back(L"No folder can be made for " + tk::VisibleText(spec) + L".");
            } else if (!keep || keep(*child.Get())) {
                files.push_back({child, spec, name, inside ? project.folder : tk::String()});
            }
        }
        // The last push is popped first: children A, B, C go on as C, B, A, so A and all that lies
        // below it is walked before B.
        for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
    }
    return true;
}

bool ChildFolder(const tk::String& parent, const tk::String& name, tk::String& child) {
    if (name.IsEmpty() || name == L"." || name == L".." || IsDeviceName(name)) return false;
    for (size_t i = 0; i < name.Length(); ++i) {
        const wchar_t c = name[i];
        if (c < 0x20 || c == L'\\' || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' ||
            c == L'>' || c == L'|')
            return false;
    }
    tk::String base = FullPath(parent);
    if (base.IsEmpty()) return false;
    if (base[base.Length() - 1] != L'\\') base += L'\\';
    // For the parent C:\work and the name "src", base has 8 characters and full, C:\work\src, has
    // 11, so three are left for the name.
    const tk::String full = FullPath(base + name);
    // The system drops dots and spaces at the end; what is left must be one name right below.
    if (full.Length() <= base.Length() || CompareStringOrdinal(full.c_str(), static_cast<int>(base.Length()),
                                                               base.c_str(), static_cast<int>(base.Length()),
                                                               TRUE) != CSTR_EQUAL)
        return false;
    if (full.Find(L'\\', base.Length()) != tk::String::npos) return false;
    // Written only on success, in the system's own form of the path; a refusal leaves the caller's
    // string as it was.
    child = full;
    return true;
}

} // namespace itemcommands
