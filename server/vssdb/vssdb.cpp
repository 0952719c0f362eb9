// vssdb: creates and administers databases of Korvane's SourceSafe server.
#include "server/store/Store.h"
#include "server/vssdb/Demo.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Printed to standard output by help and to standard error after a usage error. The commands named
// here are the ones Run compares with, so the two have to change together.
const wchar_t kUsage[] =
    L"Usage:\n"
    L"  vssdb create FOLDER [--password-stdin] [--iterations N]\n"
    L"      Makes a database (srcsafe.ini and its store) in FOLDER with the user Admin.\n"
    L"      Admin's password is empty, or the first line of standard input with --password-stdin.\n"
    L"  vssdb user add INI NAME [--password-stdin]\n"
    L"  vssdb user passwd INI NAME [--password-stdin]\n"
    L"  vssdb user remove INI NAME\n"
    L"      Passwords are read from standard input only; without --password-stdin it is empty.\n"
    L"  vssdb workfold INI USER $/PROJECT LOCALDIR\n"
    L"      Sets USER's working folder of a project.\n"
    L"  vssdb import INI LOCALDIR $/PROJECT\n"
    L"      Adds a folder tree as projects and files under $/PROJECT (made when missing).\n"
    L"  vssdb default INI\n"
    L"      Makes INI the current user's default database.\n"
    L"  vssdb check INI\n"
    L"      Verifies the whole store; exit status 1 when it finds damage.\n"
    L"  vssdb upgrade INI\n"
    L"      Brings a database written by an earlier version of the server up to date, in place.\n"
    L"  vssdb shared INI on|off\n"
    L"      Marks a database used from several machines (every call then reads the store under its lock).\n"
    L"  vssdb demo FOLDER [--iterations N]\n"
    L"      Makes a demo database in FOLDER, with working folders under FOLDER\\work.\n"
    L"INI is the path of a database's srcsafe.ini (or its folder).\n";

// Exit status for a command line that can't be carried out as given. Status 1 is kept for a
// command that failed, found damage or skipped names, so a script can tell the two apart.
constexpr int kUsageError = 2;

// Writes to stdout or stderr; `to` picks the matching system handle, and any stream other than
// stderr is taken as standard output.
void Print(FILE* to, const std::wstring& text)
{
    // Console output in the console's own code page; redirected output as UTF-8.
    HANDLE h = GetStdHandle(to == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, so its success is the test for a real console.
    if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        DWORD written = 0;
        WriteConsoleW(h, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // The first call gets no buffer and returns the number of bytes needed; the second fills them
    // in. A single é is one wchar_t but gives n = 2. Empty text gives 0, and then nothing is
    // converted or written.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    fwrite(out.data(), 1, out.size(), to);
    // Flushed at once, so that stdout and stderr sent to the same file keep the order of the
    // calls.
    fflush(to);
}

// Returns the exit status as well as printing, so that a command can end with `return
// UsageError(...)`.
int UsageError(const std::wstring& why)
{
    Print(stderr, L"vssdb: " + why + L"\n\n" + kUsage);
    return kUsageError;
}

// Reads one line of standard input (UTF-8 when redirected), without its line
// break; typed at a console, without echo.
bool ReadPasswordLine(std::wstring& password)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // As in Print, this call succeeds for a console only. Redirected input skips the prompt and is
    // read byte by byte further down.
    if (in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &mode)) {
        Print(stderr, L"Password: ");
        // Line input is switched on so that the read ends at Enter, whatever mode the console was
        // in.
        SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
        wchar_t buffer[1024];
        DWORD got = 0;
        BOOL ok = ReadConsoleW(in, buffer, 1023, &got, nullptr);
        // Restored before `ok` is looked at, so the echo comes back after a failed read too.
        SetConsoleMode(in, mode);
        // Enter was not echoed either, so the cursor still stands behind the prompt.
        Print(stderr, L"\n");
        if (!ok)
            return false;
        // The text arrives with its line break: typing abc gives got = 5, and the loop below takes
        // the \r\n off again, leaving 3 characters.
        password.assign(buffer, got);
        // Unlike a plain memset, SecureZeroMemory is not dropped by the optimizer when the buffer
        // is not read again.
        SecureZeroMemory(buffer, sizeof buffer);
        while (!password.empty() && (password.back() == L'\n' || password.back() == L'\r'))
            password.pop_back();
        return true;
    }
    std::string line;
    int c;
    // Stops at the first line break or at the end of the input, so a last line without a break is
    // taken as well. `c` is an int because EOF has to differ from every byte value.
    while ((c = fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    // Input that ends before its first byte is an empty password and not a failure; false needs a
    // read error with nothing read.
    if (c == EOF && line.empty() && ferror(stdin))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Measured first and filled in by a second call, as in Print. An empty line gives n = 0 and so
    // an empty password.
    int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    password.assign(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &password[0], n);
    SecureZeroMemory(&line[0], line.size());
    return true;
}

// What Parse makes of the arguments behind the command's name. When `error` is set, parsing
// stopped there and the other fields may be incomplete; Run checks it before any command sees
// them.
struct Options {
    // The arguments that are not options, in the order given. Each command checks their number
    // before it indexes them.
    std::vector<std::wstring> positional;
    bool passwordStdin = false;
    // 0 means not given; Parse refuses a 0 typed by the user, so the two can't be confused.
    unsigned long iterations = 0;
    std::wstring error;
};

// Options may stand before, between or after the positional arguments. `create --iterations 1000
// D:\db` gives positional = {D:\db} and iterations = 1000. All commands share this parser, so an
// option that a command has no use for is accepted and not looked at. If --iterations is given
// twice, the later one counts.
Options Parse(int argc, wchar_t** argv, int from)
{
    Options o;
    for (int i = from; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--password-stdin") {
            o.passwordStdin = true;
        } else if (a == L"--iterations") {
            if (i + 1 >= argc) {
                o.error = L"--iterations needs a number.";
                return o;
            }
            wchar_t* end = nullptr;
            // Moves `i` on to the number, so the loop does not take it for a positional argument.
            // wcstoul leaves `end` at the first character it can't use: 12x stops at the x and is
            // refused, and an empty argument gives 0 and is refused for that.
            o.iterations = wcstoul(argv[++i], &end, 10);
            if (end == nullptr || *end != L'\0' || o.iterations == 0) {
                o.error = L"--iterations needs a positive number, not " + std::wstring(argv[i]) + L".";
                return o;
            }
        } else if (a == L"--password" || a.rfind(L"--password=", 0) == 0) {
            // Command lines can be seen by other processes and are kept in shell histories. The
            // message leaves the argument out, so a password typed after --password= is not
            // printed back.
            o.error = L"passwords are never taken from the command line; use --password-stdin.";
            return o;
        } else if (a.size() > 2 && a[0] == L'-' && a[1] == L'-') {
            // Two dashes alone, or a word with a single dash, don't get here and count as
            // positional.
            o.error = L"unknown option " + a + L".";
            return o;
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

// Without --password-stdin the password is empty and the result is true; false comes from a failed
// read only, which the callers report as a usage error.
bool Password(const Options& o, std::wstring& password)
{
    password.clear();
    if (!o.passwordStdin)
        return true;
    return ReadPasswordLine(password);
}

int Create(const Options& o)
{
    if (o.positional.size() != 1)
        return UsageError(L"create takes one folder.");
    // Without --iterations the count stays at the default that CreateOptions brings along.
    store::CreateOptions options;
    if (o.iterations != 0)
        options.passwordIterations = o.iterations;
    // Read before the database is created, so a failed read leaves no database behind.
    if (!Password(o, options.adminPassword))
        return UsageError(L"the password could not be read from standard input.");
    std::shared_ptr<store::Database> db = store::Database::Create(o.positional[0], options);
    Print(stdout, L"Created the database " + db->IniPath() + L" with the user Admin.\n");
    return 0;
}

// The positional arguments are the verb, the ini and the user's name, in that order; `user add
// D:\db Carol` has add at 0 and Carol at 2.
int User(const Options& o)
{
    if (o.positional.size() != 3)
        return UsageError(L"user takes add, passwd or remove, a srcsafe.ini and a user name.");
    const std::wstring& verb = o.positional[0];
    std::shared_ptr<store::Database> db = store::Database::Open(o.positional[1]);
    const std::wstring& name = o.positional[2];
    // Handled ahead of the password, since removing a user must not wait for one to be typed.
    if (verb == L"remove") {
        db->RemoveUser(name);
        Print(stdout, L"Removed the user " + name + L".\n");
        return 0;
    }
    // Checked before the password is read, so nobody is prompted for a verb that doesn't exist.
    // Past this point, whatever is not add is passwd.
    if (verb != L"add" && verb != L"passwd")
        return UsageError(L"user takes add, passwd or remove, not " + verb + L".");
    std::wstring password;
    if (!Password(o, password))
        return UsageError(L"the password could not be read from standard input.");
    if (verb == L"add") {
        db->AddUser(name, password);
        Print(stdout, L"Added the user " + name + L".\n");
    } else {
        db->SetPassword(name, password);
        Print(stdout, L"Set the password of " + name + L".\n");
    }
    // An empty string is passed as a null pointer with size 0, which clears nothing. The size is
    // in bytes, hence the factor.
    SecureZeroMemory(password.empty() ? nullptr : &password[0], password.size() * sizeof(wchar_t));
    return 0;
}

int Workfold(const Options& o)
{
    if (o.positional.size() != 4)
        return UsageError(L"workfold takes a srcsafe.ini, a user, a project and a local folder.");
    std::shared_ptr<store::Database> db = store::Database::Open(o.positional[0]);
    // Opens the session by the user's name without a password, so an administrator can set another
    // user's folder.
    store::Session s = db->Trusted(o.positional[1]);
    store::ItemInfo project = s.Lookup(o.positional[2]);
    // Thrown instead of returned as a usage error: the command line was well formed, so wmain
    // prints the text alone and the exit status is 1.
    if (project.type != store::ItemType::Project)
        throw store::StoreError(store::ErrorCode::NotAProject, project.spec + L" is a file, not a project.");
    s.SetWorkingFolder(project.id, o.positional[3]);
    // The folder shown is asked of the session again, so the message tells what the store now
    // answers and not what was typed.
    Print(stdout, L"The working folder of " + project.spec + L" for " + s.UserName() + L" is " + s.LocalSpec(project.id) + L".\n");
    return 0;
}

// Walks down the project path, making the missing levels, and imports the folder into the last
// one, all in one batch. Names that clash are skipped and listed afterwards.
int Import(const Options& o)
{
    if (o.positional.size() != 3)
        return UsageError(L"import takes a srcsafe.ini, a local folder and a project.");
    std::shared_ptr<store::Database> db = store::Database::Open(o.positional[0]);
    store::Session s = db->Trusted(L"Admin");
    // These three are declared outside the block because they are printed after the batch has
    // ended.
    long files = 0;
    std::wstring spec;
    std::vector<std::wstring> clashes;
    {
        store::Database::Batch batch(*db);
        // Make the project path as needed.
        std::wstring target = o.positional[2];
        store::ItemInfo at = s.Lookup(L"$/");
        if (target.size() < 2 || target[0] != L'$' || target[1] != L'/')
            throw store::StoreError(store::ErrorCode::InvalidArgument, target + L" is not a project path; paths start with $/.");
        // Starts behind the leading $/. When the target is $/ itself the loop doesn't run and the
        // import goes into the root.
        size_t pos = 2;
        while (pos < target.size()) {
            size_t slash = target.find(L'/', pos);
            // Cuts out the next name and moves `pos` past its slash. $/A//B/ gives A, an empty
            // name that is passed over, and B, so doubled and trailing slashes do no harm.
            std::wstring name = target.substr(pos, slash == std::wstring::npos ? std::wstring::npos : slash - pos);
            pos = slash == std::wstring::npos ? target.size() : slash + 1;
            if (name.empty())
                continue;
            // The root's spec already ends in a slash; adding another would give $//A.
            std::wstring next = at.spec == L"$/" ? L"$/" + name : at.spec + L"/" + name;
            try {
                at = s.Lookup(next);
            } catch (const store::StoreError& e) {
                // Only a missing project is made. Any other failure passes on and leaves the block
                // before the commit.
                if (e.Code() != store::ErrorCode::NotFound)
                    throw;
                at = s.NewSubproject(at.id, name.c_str(), L"Imported");
            }
            // A file may bear the name of a level in the path, and nothing can be put beneath it.
            if (at.type != store::ItemType::Project)
                throw store::StoreError(store::ErrorCode::NotAProject, at.spec + L" is a file, not a project.");
        }
        files = s.Import(at.id, o.positional[1], &clashes);
        spec = at.spec;
        // The projects made on the way and the imported files are committed together.
        batch.Commit();
    }
    Print(stdout, L"Imported " + std::to_wstring(files) + L" files into " + spec + L".\n");
    if (clashes.empty())
        return 0;
    for (const std::wstring& clash : clashes)
        Print(stderr, L"Skipped " + clash + L" (names differ only in case).\n");
    Print(stderr, L"Skipped " + std::to_wstring(clashes.size()) +
                      (clashes.size() == 1 ? L" file or folder" : L" files or folders") +
                      L" whose name differs only in case from another's.\n");
    // The rest of the import is committed by now; the status tells a script that it was not
    // complete.
    return 1;
}

int Default(const Options& o)
{
    if (o.positional.size() != 1)
        return UsageError(L"default takes a srcsafe.ini.");
    std::shared_ptr<store::Database> db = store::Database::Open(o.positional[0]);
    // The path comes from the opened database, since the argument may also name the folder.
    // Opening it first means that a path that fails to open throws before the default is changed.
    store::Database::SetDefaultIniPath(db->IniPath());
    Print(stdout, L"The default database is now " + db->IniPath() + L".\n");
    return 0;
}

int Check(const Options& o)
{
    if (o.positional.size() != 1)
        return UsageError(L"check takes a srcsafe.ini.");
    // Declared outside the try so that it outlives it.
    std::shared_ptr<store::Database> db;
    try {
        db = store::Database::Open(o.positional[0]);
    } catch (const store::StoreError& e) {
        // Damage bad enough to stop the database from opening is still a result of the check, so
        // it is printed in the same form as a finding. Other errors, such as a wrong path, go on
        // to wmain.
        if (e.Code() != store::ErrorCode::Damaged)
            throw;
        Print(stdout, L"damage: " + e.Text() + L"\n");
        Print(stderr, L"vssdb: the database is damaged.\n");
        return 1;
    }
    // Findings go to standard output, one to a line, and the count to standard error, so
    // redirected output holds nothing but the findings.
    std::vector<store::CheckFinding> findings = db->Check();
    for (const store::CheckFinding& f : findings)
        Print(stdout, L"damage: " + f.what + L"\n");
    if (!findings.empty()) {
        Print(stderr, L"vssdb: " + std::to_wstring(findings.size()) + L" problems found in " + db->IniPath() + L".\n");
        return 1;
    }
    Print(stdout, L"The database " + db->IniPath() + L" is sound.\n");
    return 0;
}

int Upgrade(const Options& o)
{
    if (o.positional.size() != 1)
        return UsageError(L"upgrade takes a srcsafe.ini.");
    // Runs on the path before any Database is opened. The Open after it supplies the ini's path
    // for the message and shows that the result can be opened. `changed` affects the wording only;
    // the exit status is 0 either way.
    bool changed = store::Database::Upgrade(o.positional[0]);
    std::shared_ptr<store::Database> db = store::Database::Open(o.positional[0]);
    Print(stdout, (changed ? L"Upgraded the database " : L"The database is up to date: ") + db->IniPath() + L".\n");
    return 0;
}

int Shared(const Options& o)
{
    // Only the lower-case words on and off pass, so the comparison with on further down can take
    // everything else as off.
    if (o.positional.size() != 2 || (o.positional[1] != L"on" && o.positional[1] != L"off"))
        return UsageError(L"shared takes a srcsafe.ini and on or off.");
    std::shared_ptr<store::Database> db = store::Database::Open(o.positional[0]);
    db->SetSharedAcrossMachines(o.positional[1] == L"on");
    // Reads the mark back from the database instead of repeating the argument.
    Print(stdout, L"The database " + db->IniPath() + (db->SharedAcrossMachines() ? L" is marked as shared between machines.\n"
                                                                                   : L" is used from this machine only.\n"));
    return 0;
}

int Demo(const Options& o)
{
    if (o.positional.size() != 1)
        return UsageError(L"demo takes a folder.");
    // MakeDemo sets the count it is given without a test for 0, so the default has to be filled in
    // here.
    vssdb::MakeDemo(o.positional[0], o.iterations != 0 ? o.iterations : 600000);
    // MakeDemo returns nothing, so the database is opened again to learn its ini path. This works
    // only after MakeDemo has given the ini its name back.
    std::shared_ptr<store::Database> db = store::Database::Open(o.positional[0]);
    Print(stdout, L"Created the demo database " + db->IniPath() + L".\n");
    return 0;
}

// Picks the command and returns the process's exit status. Errors of the store are not caught here
// but in wmain.
int Run(int argc, wchar_t** argv)
{
    if (argc < 2)
        return UsageError(L"no command given.");
    std::wstring command = argv[1];
    // Tested before Parse, so help is shown even when a faulty option follows it.
    if (command == L"help" || command == L"--help" || command == L"/?") {
        Print(stdout, kUsage);
        return 0;
    }
    // Starts at 2, behind the program's name and the command.
    Options o = Parse(argc, argv, 2);
    // Comes before the command is compared, so a bad option is reported first even if the command
    // is unknown too.
    if (!o.error.empty())
        return UsageError(o.error);
    if (command == L"create")
        return Create(o);
    if (command == L"user")
        return User(o);
    if (command == L"workfold")
        return Workfold(o);
    if (command == L"import")
        return Import(o);
    if (command == L"default")
        return Default(o);
    if (command == L"check")
        return Check(o);
    if (command == L"upgrade")
        return Upgrade(o);
    if (command == L"shared")
        return Shared(o);
    if (command == L"demo")
        return Demo(o);
    return UsageError(L"unknown command " + command + L".");
}

} // namespace

// The one place where exceptions become an exit status. A StoreError carries a text meant for the
// user; other standard exceptions get a general message, and both end in status 1.
int wmain(int argc, wchar_t** argv)
{
    try {
        return Run(argc, argv);
    } catch (const store::StoreError& e) {
        Print(stderr, L"vssdb: " + e.Text() + L"\n");
    } catch (const std::exception&) {
        Print(stderr, L"vssdb: out of memory or an internal failure.\n");
    }
    return 1;
}
