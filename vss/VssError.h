#pragma once
// Failure reporting. The server describes a failure in the thread's pending
// error object; the description is taken right after the failing call and
// travels with it, in the raised error (tk::ComError) or in the call's
// outcome (VssOutcome), to the information box ("Korvane", OK, information
// icon, no owner).
#include "toolkit/Error.h"
#include "toolkit/String.h"

// Takes the thread's pending error object: true and its description when one
// was pending. Taking it removes it, so a second take finds nothing.
bool TakePendingError(tk::String& description);

// Drops a pending error object without showing it (for the places that fail
// silently, so no later command takes it for its own).
void ClearVssError();

// Takes the pending error object; shows its description and gives true, or
// gives false when nothing was pending.
bool ShowVssError();

// Shows what the failing call left: true when the error carries a
// description, false (nothing shown) when it does not.
bool ShowVssError(const tk::ComError& error);

// The information box itself.
void ShowInformation(const wchar_t* text);

// One call on the server and what it left: its status and, when the call
// left an error object, that object's description.
class VssOutcome {
public:
    // Takes the pending error object as the outcome of the call that gave `status`.
    static VssOutcome After(HRESULT status);

    HRESULT Status() const noexcept { return status_; }
    bool Described() const noexcept { return described_; }
    const tk::String& Description() const noexcept { return description_; }
    // The raised form: the status with the description, if any.
    tk::ComError Error() const;
    // Raises Error() when the status is negative; gives the status otherwise.
    HRESULT Check() const;

private:
    HRESULT status_ = S_OK;
    bool described_ = false;
    tk::String description_;
};

// Makes one call on the server (`call` gives its status) and captures its
// outcome at once. An error object pending from before belongs to an earlier
// call: it is dropped first, so the description taken is always this call's.
template <class Call>
VssOutcome VssCall(Call&& call) {
    ClearVssError();
    const HRESULT status = call();
    return VssOutcome::After(status);
}
