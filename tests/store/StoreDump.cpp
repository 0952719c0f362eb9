// The canonical dump of a database's observable state.
#include "tests/store/StoreDump.h"
#include "tests/store/LocalCopies.h"
#include "tests/store/StoreTestSupport.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace storetest {

namespace {

// The xor-then-multiply loop makes the hash depend on byte order, and unsigned overflow simply
// wraps. Empty content still gives "0:cbf29ce484222325", so a content that was read never looks
// like the empty string that means "not read".
std::string ContentDigest(const std::string& bytes)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%lu:%016llx", static_cast<unsigned long>(bytes.size()), static_cast<unsigned long long>(h));
    return text;
}

// Builds one dump in a single pass. Item walks the tree from the root, writing lines and
// collecting projects, then Run writes each user's settings against those projects. SameState
// compares by position, so the order of the lines is part of the result.
class Dumper {
public:
    // Keeps a reference to `contents` and pointers into the earlier dump's lines, so both must
    // stay alive and unchanged until Run returns.
    Dumper(store::Database& db, const std::wstring& scratch, const ContentChoice& contents)
        : db_(db), admin_(db.Trusted(L"Admin")), content_(scratch + L"\\content"), contents_(contents)
    {
        if (contents.earlier != nullptr)
            for (const DumpLine& line : contents.earlier->lines)
                if (!line.version.empty())
                    earlier_[line.version] = &line;
    }

    StoreDump Run()
    {
        // Must come before the user loop, because it fills projects_, which that loop goes
        // through.
        Item(admin_.Item(store::kRootId));
        for (const std::wstring& name : db_.Users()) {
            store::Session s = db_.Trusted(name);
            Line("user " + Narrow(name) + " current=" + Narrow(s.CurrentProject()));
            for (const store::ItemInfo& p : projects_) {
                try {
                    Line("  folder " + Narrow(p.spec) + " = " + Narrow(s.LocalSpec(p.id)));
                } catch (const store::StoreError& e) {
                    // A project without a working folder for this user just gets no line; any
                    // other error ends the dump.
                    if (e.Code() != store::ErrorCode::NoWorkingFolder)
                        throw;
                }
            }
        }
        // Moves the result out, so a Dumper is good for one Run.
        return std::move(dump_);
    }

private:
    void Line(const std::string& text) { dump_.lines.push_back(DumpLine{text, std::string(), std::string()}); }

    void Item(const store::ItemInfo& info)
    {
        bool file = info.type == store::ItemType::File;
        std::string spec = Narrow(info.spec);
        Line((file ? "file " : "project ") + spec + " v" + std::to_string(info.versionNumber));
        for (const store::CheckoutInfo& c : info.checkouts)
            Line("  checkout " + Narrow(c.user) + " v" + std::to_string(c.version) + " at " + Narrow(c.localPath) + " '" +
                 Narrow(c.comment) + "'");
        // Only a project passes HistIgnoreFiles; a file's versions are listed when the walk
        // reaches the file itself.
        for (const store::VersionInfo& v : admin_.Versions(info.id, file ? 0 : store::flags::HistIgnoreFiles)) {
            DumpLine line;
            line.text = "  #" + std::to_string(v.number) + " " + Narrow(v.user) + " '" + Narrow(v.action) + "' label '" +
                        Narrow(v.label) + "' '" + Narrow(v.comment) + "' " + Narrow(v.spec);
            if (file) {
                // The key uses the item's present path, so a renamed file is looked up, and
                // reported by ChangedVersions, under new keys.
                line.version = spec + "#" + std::to_string(v.number);
                auto known = earlier_.find(line.version);
                // An earlier digest is reused only if the rest of the line is equal too. If the
                // earlier dump did not read the content, the choice below decides.
                if (known != earlier_.end() && known->second->text == line.text && !known->second->content.empty()) {
                    line.content = known->second->content;
                } else if (contents_.all || contents_.versions.count(line.version)) {
                    // Writable, so that the next Get replaces it without touching attributes.
                    std::wstring got = admin_.Get(info.id, v.number, content_.c_str(), store::flags::RepReplace | store::flags::UserRoNo);
                    // Every Get writes to the same scratch file, so the digest has to be taken
                    // before the next one.
                    line.content = ContentDigest(ReadLocalFile(got));
                }
            }
            dump_.lines.push_back(std::move(line));
        }
        if (!file) {
            projects_.push_back(info);
            // Children follow all of the project's own lines, which gives a depth-first order.
            for (const store::ItemInfo& child : admin_.Children(info.id))
                Item(child);
        }
    }

    store::Database& db_;
    store::Session admin_;
    std::wstring content_;
    const ContentChoice& contents_;
    // Earlier lines by version key; empty unless the choice names an earlier dump.
    std::map<std::string, const DumpLine*> earlier_;
    std::vector<store::ItemInfo> projects_;
    StoreDump dump_;
};

std::string Show(const DumpLine& line)
{
    return line.content.empty() ? line.text : line.text + " " + line.content;
}

} // namespace

std::string StoreDump::Text() const
{
    std::string text;
    for (const DumpLine& line : lines)
        text += Show(line) + "\n";
    return text;
}

ContentChoice AllContents()
{
    return ContentChoice();
}

ContentChoice TheseContents(std::set<std::string> versions)
{
    ContentChoice c;
    // Item reads a version if `all` is set or the set names it, so the set counts only with `all`
    // off.
    c.all = false;
    c.versions = std::move(versions);
    return c;
}

ContentChoice NewContents(const StoreDump& earlier)
{
    // `all` stays true, so whatever the earlier dump cannot supply is read. Only a pointer is
    // kept: `earlier` must outlive the choice.
    ContentChoice c;
    c.earlier = &earlier;
    return c;
}

StoreDump DumpDatabase(store::Database& db, const std::wstring& scratch, const ContentChoice& contents)
{
    return Dumper(db, scratch, contents).Run();
}

bool SameState(const StoreDump& expected, const StoreDump& actual, std::string* difference)
{
    const std::vector<DumpLine>& a = expected.lines;
    const std::vector<DumpLine>& b = actual.lines;
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        bool same = i < a.size() && i < b.size() && a[i].text == b[i].text &&
                    (a[i].content.empty() || b[i].content.empty() || a[i].content == b[i].content);
        if (!same) {
            if (difference != nullptr)
                *difference = "line " + std::to_string(i + 1) + ": expected [" + (i < a.size() ? Show(a[i]) : "<end>") + "] got [" +
                              (i < b.size() ? Show(b[i]) : "<end>") + "]";
            return false;
        }
    }
    return true;
}

std::set<std::string> ChangedVersions(const StoreDump& before, const StoreDump& after)
{
    std::map<std::string, const DumpLine*> old;
    for (const DumpLine& line : before.lines)
        if (!line.version.empty())
            old[line.version] = &line;
    std::set<std::string> changed;
    for (const DumpLine& line : after.lines) {
        if (line.version.empty())
            continue;
        auto it = old.find(line.version);
        // Stricter than SameState: a content read in only one of the dumps counts as changed.
        // Versions that only `before` has are not reported.
        if (it == old.end() || it->second->text != line.text || it->second->content != line.content)
            changed.insert(line.version);
    }
    return changed;
}

} // namespace storetest
