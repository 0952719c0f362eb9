#pragma once
// Everything a client can read from a database, as one line per question:
// what was asked ("lookup $/A/a.txt", "get $/A/a.txt v3") and what came back,
// or the error. Two readouts of one plan ask the same questions in the same
// order, so a damaged copy's readout compares line by line with the intact
// one's.
//
// An outcome is a plain text of the result, or "! <code> <text>" for a
// StoreError, or "!! <what>" for anything else thrown (never acceptable).
#include "server/store/Store.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace storetest {

struct Account {
    std::wstring name;
    std::wstring password;
};

// The questions: every item reached from $/ in the intact database, and the
// accounts to log in with. The first account looks every item up, reads its
// history and gets every version of every file; every account lists the
// projects (check-out states differ by user) and asks its current project;
// the others ask their working folders of the projects.
struct ReadPlan {
    struct Entry {
        store::ItemId id = 0;
        std::wstring spec;
        store::ItemType type = store::ItemType::File;
        long versions = 0;
    };
    std::vector<Account> accounts;
    std::vector<Entry> items;                 // parents before their children
    std::vector<std::string> contents;        // per file version, in the order of items and versions

    // Walks the database at `ini` from $/ and gets every version of every
    // file into `scratch` (throws StoreError when it cannot).
    static ReadPlan Of(const std::wstring& ini, std::vector<Account> accounts, const std::wstring& scratch);
};

// Lays a writable copy of every file version's content into `scratch`, once
// for all the readouts that use it. A get is asked onto its copy without
// leave to replace it: the store then leaves a copy of the same content as
// it is and refuses one that differs, so the comparison costs no write.
void LayOutCopies(const ReadPlan& plan, const std::wstring& scratch);

struct Readout {
    std::shared_ptr<store::Database> database;   // null when opening failed
    std::string openError;                       // the outcome of opening when it failed
    std::vector<std::pair<std::string, std::string>> lines;   // question, outcome
};

// Asks every question of the plan; `scratch` holds the copies laid out by
// LayOutCopies. Never throws: every failure is an outcome.
Readout ReadEverything(const std::wstring& ini, const ReadPlan& plan, const std::wstring& scratch);

// Runs a question: its own text, or the outcome of whatever it threw.
std::string OutcomeOf(const std::function<std::string()>& question);
// The outcome text of a StoreError.
std::string ErrorOutcome(const store::StoreError& e);
const char* CodeName(store::ErrorCode code);

} // namespace storetest
