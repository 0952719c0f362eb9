#pragma once
// Failure reporting: the server's pending error description in the
// information box ("Korvane", OK, information icon, no owner).

// Takes the thread's pending error object; shows its description and gives
// true, or gives false when nothing was pending.
bool ShowVssError();

// The information box itself.
void ShowInformation(const wchar_t* text);

// Drops a pending error object without showing it (for the places that fail
// silently, so no later command takes it for its own).
void ClearVssError();
