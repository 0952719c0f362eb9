/*
 * Runs a check-out, undo or check-in over a project by turning it into a list of single-file
 * items. The walk gathers the files that pass a filter on the user's own check-out state, each is
 * given a local path, and the list goes to RunEach. One LongCommand spans both the walk and the
 * run. Whatever cannot be listed or placed becomes a result with a reason and no name, so it is
 * reported without holding up the rest.
 */
#include "operations/ProjectBatch.h"

#include <utility>
#include <vector>
#include "operations/ItemCommands.h"
#include "operations/LongCommand.h"
#include "operations/ProjectWalk.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace batch {

namespace {

constexpr long kIntoSubprojects = VSSFLAG_RECURSYES;

// The files the command is for, by the user's check-out; a state that
// cannot be read leaves the file in, for the server to judge.
itemcommands::KeepFile FilesFor(OperationKind kind) {
    // A file checked out by someone else counts as not mine: a check-out keeps it, the other two
    // kinds drop it.
    return [kind](IVSSItem& file) {
        long state = VSSFILE_NOTCHECKEDOUT;
        const bool read = file.get_IsCheckedOut(&state) == S_OK;
        ClearVssError();
        if (!read) return true;
        const bool mine = state == VSSFILE_CHECKEDOUT_ME;
        return kind == OperationKind::CheckOut ? !mine : mine;
    };
}

// "$/Web/Lib" for "$/Web/Lib/a.txt" named "a.txt".
std::wstring ProjectOf(const itemcommands::ProjectFile& file) {
    // Cuts by length alone, so the spec must end in the name. For "$/a.txt" the cut leaves "$/",
    // whose slash stays because the size is not above 2.
    std::wstring spec(file.spec.c_str(), file.spec.Length());
    if (spec.size() > file.name.Length()) spec.resize(spec.size() - file.name.Length());
    if (spec.size() > 2 && spec.back() == L'/') spec.pop_back();
    return spec;
}

BatchResult Problem(const tk::String& text) {
    BatchResult result;
    result.reason.assign(text.c_str(), text.Length());
    return result;
}

} // namespace

void RunOnProject(HWND owner, OperationKind kind, IVSSItem& project, const BatchValues& values, BatchRun& run) {
    // Cleared before the kind is checked, so an unsupported kind leaves an empty run, not the
    // results of an earlier one.
    run = BatchRun();
    if (kind != OperationKind::CheckOut && kind != OperationKind::UndoCheckOut && kind != OperationKind::CheckIn)
        return;
    const tk::String spec = itemcommands::SpecOf(project);
    // The project's working folder; without one each file's call takes the server's own path.
    const tk::String folder = itemcommands::LocalSpecOf(project).ToString();
    BatchValues each = values;
    // The walk reads the recursion flag from `values`; only this copy, meant for single files,
    // loses it.
    each.flags &= ~kIntoSubprojects;

    LongCommand command(owner, CommandName(kind), tk::VisibleText(spec), KindOf(kind));
    std::vector<itemcommands::ProjectFile> files;
    std::vector<tk::String> problems;
    const bool intoSubprojects = (values.flags & kIntoSubprojects) != 0;
    const bool listed =
        itemcommands::ListProjectFiles(command, project, folder, intoSubprojects, FilesFor(kind), files, problems);
    for (const tk::String& problem : problems) run.results.push_back(Problem(problem));

    std::vector<BatchItem> items;
    items.reserve(files.size());
    for (const itemcommands::ProjectFile& file : files) {
        BatchItem item{file.item, std::wstring(file.name.c_str(), file.name.Length()), ProjectOf(file), std::wstring()};
        tk::String path;
        if (!folder.IsEmpty()) {
            // Checked only when the project has a working folder; otherwise `local` stays empty.
            if (file.folder.IsEmpty() || !itemcommands::ChildFolder(file.folder, file.name, path)) {
                run.results.push_back(
                    Problem(L"No local name can be made for " + tk::VisibleText(file.spec) + L"."));
                continue;
            }
            item.local.assign(path.c_str(), path.Length());
        }
        items.push_back(std::move(item));
    }
    if (listed) {
        RunEach(command, kind, items, each, run.results);
    } else {
        // Stopped while the files were listed: those found are not run.
        for (const BatchItem& item : items) {
            BatchResult result;
            result.name = item.name;
            result.folder = item.folder;
            result.stopped = true;
            run.results.push_back(std::move(result));
        }
    }
    // Read last, so that a close asked for during the run counts too.
    run.closing = command.Closing();
}

} // namespace batch
