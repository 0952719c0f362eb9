#pragma once
// Everything a database shows through its interface, in a canonical form
// without dates and salts: every item by path (type, version count, check-outs
// with user, version, local path and comment), every version (action, label,
// comment, user, and for a file the length and a hash of its content, read
// with Get), the users with their current projects and working folders. Two
// databases with equal dumps look alike to every caller.
//
// Reading a content costs a Get into a real file (over a millisecond under
// Wine), so a dump may read only the contents it is asked for.
#include "server/store/Store.h"

#include <set>
#include <string>
#include <vector>

namespace storetest {

struct DumpLine {
    std::string text;      // everything but the content
    std::string version;   // "$/a/b.txt#3" for a file's version, else empty
    std::string content;   // "length:hash", or empty when not read
};

struct StoreDump {
    std::vector<DumpLine> lines;
    std::string Text() const;
};

// Which versions' contents to read: all, or those named ("$/a/b.txt#3"),
// or those an earlier dump of the same database lacks or shows otherwise
// (the rest taken from it: a version's content never changes).
struct ContentChoice {
    bool all = true;
    std::set<std::string> versions;
    const StoreDump* earlier = nullptr;
};
ContentChoice AllContents();
ContentChoice TheseContents(std::set<std::string> versions);
ContentChoice NewContents(const StoreDump& earlier);

// `scratch`: a real folder that Get writes contents into.
StoreDump DumpDatabase(store::Database& db, const std::wstring& scratch, const ContentChoice& contents = AllContents());

// Whether `actual` shows the state `expected` does, contents compared where
// both read them; else the first difference, for a report.
bool SameState(const StoreDump& expected, const StoreDump& actual, std::string* difference = nullptr);

// The versions whose line or content differs between two dumps, or that only `after` has.
std::set<std::string> ChangedVersions(const StoreDump& before, const StoreDump& after);

} // namespace storetest
