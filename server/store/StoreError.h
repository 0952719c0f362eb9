#pragma once
// The one failure type of the store: a code for the COM layer to map to a
// status, and a text that says what went wrong and with what.
#include <exception>
#include <string>

namespace store {

enum class ErrorCode {
    InvalidArgument,   // an argument is missing or malformed
    NotFound,          // no item, version, user or database by that name
    UnknownUser,       // the user is not a user of the database
    WrongPassword,     // the password does not match
    NotLoggedIn,       // a call that needs a logged-in session
    BadName,           // a name that an item or user may not have
    AlreadyExists,     // an item or user of that name exists already
    NotAProject,       // a project was expected
    NotAFile,          // a file was expected
    CheckedOut,        // checked out by another user
    NotCheckedOut,     // not checked out by this user
    NoWorkingFolder,   // no working folder applies
    LocalFile,         // a local file or folder could not be read or written
    WritableCopy,      // a writable local copy would be overwritten
    Damaged,           // the store fails its checks
    Io,                // the store could not be read or written
    NoDefaultDatabase, // no default database is set
};

class StoreError : public std::exception {
public:
    StoreError(ErrorCode code, std::wstring text) : code_(code), text_(std::move(text)) {}
    ErrorCode Code() const noexcept { return code_; }
    // The description for the user, e.g. "$/Web/a.txt is checked out by Alice."
    const std::wstring& Text() const noexcept { return text_; }
    const char* what() const noexcept override { return "store::StoreError"; }

private:
    ErrorCode code_;
    std::wstring text_;
};

} // namespace store
