/*
 * Keeps a per-thread count of caught exceptions and the details of the last one. HandlingMessage
 * sets the current message id, and RecordCurrent copies it into each record.
 */
#include "toolkit/Escapes.h"

#include <cwchar>
#include <exception>
#include "toolkit/Error.h"

namespace tk {

namespace {

// Per thread: windows belong to the thread that made them.
struct Record {
    UINT handling = 0;
    unsigned count = 0;
    Escape last;
};
thread_local Record record;

void CopyText(wchar_t* to, size_t capacity, const wchar_t* text) {
    size_t i = 0;
    // Stops one short of the capacity to leave room for the terminator; a null text gives an empty
    // string.
    for (; text && text[i] && i + 1 < capacity; ++i) to[i] = text[i];
    to[i] = L'\0';
}

void CopyText(wchar_t* to, size_t capacity, const char* text) {
    size_t i = 0;
    // Through unsigned char, so a byte such as 0xE9 becomes 0x00E9 and is not sign-extended.
    for (; text && text[i] && i + 1 < capacity; ++i) to[i] = static_cast<unsigned char>(text[i]);
    to[i] = L'\0';
}

} // namespace

void Escapes::RecordCurrent() noexcept {
    Escape escape;
    escape.message = record.handling;
    escape.status = E_UNEXPECTED;
    const size_t capacity = sizeof(escape.what) / sizeof(escape.what[0]);
    try {
        // Rethrown to sort it by type; with no exception in flight this would end the program.
        throw;
    } catch (const ComError& error) {
        escape.status = error.Status();
        CopyText(escape.what, capacity, error.Description().c_str());
    } catch (const std::exception& error) {
        CopyText(escape.what, capacity, error.what());
    } catch (...) {
        CopyText(escape.what, capacity, L"an exception of unknown type");
    }
    ++record.count;
    record.last = escape;
}

unsigned Escapes::Count() noexcept { return record.count; }

Escape Escapes::Last() noexcept { return record.last; }

void Escapes::Clear() noexcept {
    // handling is left alone, as a HandlingMessage may still be alive.
    record.count = 0;
    record.last = Escape();
}

HandlingMessage::HandlingMessage(UINT message) noexcept : outer_(record.handling) {
    record.handling = message;
}

HandlingMessage::~HandlingMessage() {
    record.handling = outer_;
}

} // namespace tk
