#include "operations/ProjectGet.h"

#include <set>
#include <string>
#include <vector>
#include "operations/ItemCommands.h"
#include "operations/LongCommand.h"
#include "toolkit/Com.h"
#include "toolkit/Error.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

constexpr long kIntoSubprojects = VSSFLAG_RECURSYES;
// While a project is listed, the window is served every this many children.
constexpr long kPumpEveryChildren = 32;
// The end's box names at most this many failures.
constexpr size_t kFailuresNamed = 5;

struct ProjectToWalk {
    tk::ComPtr<IVSSItem> item;
    tk::String spec;
    tk::String folder;
};

struct FileToGet {
    tk::ComPtr<IVSSItem> item;
    tk::String spec;
    tk::String name;
    tk::String folder;   // empty: the name leads out of its project's folder
};

class Failures {
public:
    void Add(const tk::String& text) {
        if (count_++ < kFailuresNamed) texts_ += (texts_.IsEmpty() ? L"" : L"\n") + text;
    }
    void Add(const VssOutcome& outcome) { Add(outcome.Described() ? outcome.Description() : tk::String(kFailedText)); }
    size_t Count() const noexcept { return count_; }
    tk::String Texts() const {
        if (count_ <= kFailuresNamed) return texts_;
        return texts_ + L"\n" + tk::String::Format(L"...and %u more.", static_cast<unsigned>(count_ - kFailuresNamed));
    }

private:
    size_t count_ = 0;
    tk::String texts_;
};

// Specs name one item whatever their letter case.
std::wstring KeyOf(const tk::String& spec) {
    std::wstring key(spec.c_str(), spec.Length());
    if (!key.empty()) CharLowerBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

tk::String TextOf(HRESULT status, const tk::BStr& text) {
    return SUCCEEDED(status) && !text.IsNull() ? text.ToString() : tk::String();
}

tk::String SpecOf(IVSSItem& item) {
    tk::BStr text;
    const HRESULT status = item.get_Spec(text.Put());
    ClearVssError();
    return TextOf(status, text);
}

tk::String NameOf(IVSSItem& item) {
    tk::BStr text;
    const HRESULT status = item.get_Name(text.Put());
    ClearVssError();
    return TextOf(status, text);
}

bool IsDeviceName(const tk::String& name) {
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
        if (length < capacity) {
            full.ReleaseBuffer(length);
            return full;
        }
        full.ReleaseBuffer(0);
        capacity = length + 1;
    }
    return full;
}

// Makes the folder and any missing above it; true when it is there.
bool MakeFolders(const tk::String& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Every prefix ending before a separator, from the top; those that exist refuse, which is fine.
    for (size_t at = folder.Find(L'\\', 1); at != tk::String::npos; at = folder.Find(L'\\', at + 1))
        CreateDirectoryW(folder.Left(at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const DWORD made = GetFileAttributesW(folder.c_str());
    return made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ULONGLONG SizeOf(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Lists every file below the project, depth first; the walk's own failures
// (a project that cannot be listed, a name with no folder) go to `failures`.
// Gives false when the user stopped it.
bool ListFiles(LongCommand& command, IVSSItem& top, const tk::String& folder, std::vector<FileToGet>& files,
               Failures& failures) {
    std::set<std::wstring> met;
    std::vector<ProjectToWalk> stack;
    const tk::String topSpec = SpecOf(top);
    met.insert(KeyOf(topSpec));
    stack.push_back({tk::ComPtr<IVSSItem>(&top), topSpec, folder});
    while (!stack.empty()) {
        ProjectToWalk project = std::move(stack.back());
        stack.pop_back();
        if (!command.Pump(tk::VisibleText(project.spec))) return false;
        tk::ComPtr<IVSSItems> children;
        long count = 0;
        VssOutcome listed = VssCall([&] { return project.item->get_Items(VARIANT_FALSE, children.Put()); });
        if (SUCCEEDED(listed.Status()) && !listed.Described() && children)
            listed = VssCall([&] { return children->get_Count(&count); });
        if (FAILED(listed.Status()) || listed.Described() || !children) {
            failures.Add(listed);
            continue;
        }
        std::vector<ProjectToWalk> below;   // pushed in reverse, so they are walked in the server's order
        for (long index = 1; index <= count; ++index) {
            if (index % kPumpEveryChildren == 0 && !command.Pump(tk::VisibleText(project.spec))) return false;
            tk::Variant position(index);
            tk::ComPtr<IVSSItem> child;
            long type = -1;
            const VssOutcome got = VssCall([&] { return children->get_Item(position.Get(), child.Put()); });
            if (FAILED(got.Status()) || got.Described() || !child) {
                failures.Add(got);
                continue;
            }
            const bool typeRead = child->get_Type(&type) == S_OK;
            ClearVssError();
            const tk::String name = NameOf(*child.Get());
            // A project's own spec, for the set of those met; a file's is made
            // from its project's, one server call less a file.
            const tk::String spec = typeRead && type == VSSITEM_PROJECT
                                        ? SpecOf(*child.Get())
                                        : project.spec + (project.spec == L"$/" ? L"" : L"/") + name;
            tk::String path;
            const bool inside = ChildFolder(project.folder, name, path);
            if (!typeRead) {
                failures.Add(L"The type of " + tk::VisibleText(spec.IsEmpty() ? name : spec) + L" could not be read.");
            } else if (type == VSSITEM_PROJECT) {
                if (!met.insert(KeyOf(spec)).second) continue;   // met already: listed inside itself
                if (inside) below.push_back({child, spec, path});
                else failures.Add(L"No folder can be made for " + tk::VisibleText(spec) + L".");
            } else {
                files.push_back({child, spec, name, inside ? project.folder : tk::String()});
            }
        }
        for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
    }
    return true;
}

} // namespace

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
    const tk::String full = FullPath(base + name);
    // The system drops dots and spaces at the end; what is left must be one name right below.
    if (full.Length() <= base.Length() || CompareStringOrdinal(full.c_str(), static_cast<int>(base.Length()),
                                                               base.c_str(), static_cast<int>(base.Length()),
                                                               TRUE) != CSTR_EQUAL)
        return false;
    if (full.Find(L'\\', base.Length()) != tk::String::npos) return false;
    child = full;
    return true;
}

bool GetProjectLatest(HWND owner, IVSSItem& project, const tk::String& folder, long flags) {
    const tk::String spec = SpecOf(project);
    const long fileFlags = flags & ~kIntoSubprojects;
    Failures failures;
    std::vector<FileToGet> files;
    size_t retrieved = 0;
    bool stopped = false;
    bool closing = false;
    {
        LongCommand command(owner, L"Get Latest", tk::VisibleText(spec));
        stopped = !ListFiles(command, project, folder, files, failures);
        if (!stopped) command.SetTotal(files.size());
        tk::String made;   // the folder made last; a project's files come together
        for (const FileToGet& file : files) {
            if (stopped || !command.Next(tk::VisibleText(file.spec))) {
                stopped = true;
                break;
            }
            tk::String path;
            if (file.folder.IsEmpty() || !ChildFolder(file.folder, file.name, path)) {
                failures.Add(L"No local name can be made for " + tk::VisibleText(file.spec) + L".");
                continue;
            }
            if (file.folder != made) {
                if (!MakeFolders(file.folder)) {
                    failures.Add(L"The folder " + tk::VisibleText(file.folder) + L" could not be made.");
                    continue;
                }
                made = file.folder;
            }
            // The server may replace the string it is given; `local` frees whatever it holds then.
            tk::BStr local;
            BSTR* text = local.Put();
            *text = SysAllocStringLen(path.c_str(), static_cast<UINT>(path.Length()));
            if (!*text) tk::Raise(E_OUTOFMEMORY);
            const VssOutcome outcome = VssCall([&] { return file.item->Get(text, fileFlags); });
            if (outcome.Described() || FAILED(outcome.Status())) {
                failures.Add(outcome);
                continue;
            }
            command.Done(SizeOf(local.IsNull() ? path.c_str() : local.Get()));
        }
        retrieved = command.DoneCount();
        closing = command.ClosingOwner();
    }   // the progress window is gone and the controls are back before any box

    if (closing) return false;   // the user asked to close: the window goes, nothing more is said
    const tk::String total = LongCommand::Count(files.size());
    if (stopped) {
        // Stopped while the files were listed, none was retrieved yet.
        tk::String text = files.empty() && !retrieved
                              ? tk::String(L"Get Latest stopped before any file was retrieved.")
                              : L"Get Latest stopped: " + LongCommand::Count(retrieved) + L" of " + total +
                                    L" files were retrieved.";
        if (failures.Count())
            text += L" " + LongCommand::Count(failures.Count()) + L" could not be retrieved:\n\n" + failures.Texts();
        ShowInformation(text.c_str());
        return false;
    }
    if (!failures.Count()) return true;
    const tk::String text = L"Get Latest: " + LongCommand::Count(retrieved) + L" of " + total +
                            L" files were retrieved; " + LongCommand::Count(failures.Count()) +
                            (failures.Count() == 1 ? L" problem:" : L" problems:") + L"\n\n" + failures.Texts();
    ShowInformation(text.c_str());
    return false;
}

} // namespace itemcommands
