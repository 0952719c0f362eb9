#pragma once
// The demo database that `vssdb demo` makes.
#include <string>

namespace vssdb {

// Creates a database in `folder` with projects, histories, labels, a file
// checked out by another user and working folders under folder\work, and a
// user named as the current user without a password. Throws store::StoreError.
void MakeDemo(const std::wstring& folder, unsigned long iterations);

} // namespace vssdb
