// Retrying a file call that another program's hold made fail.
#include "server/store/HeldFiles.h"

namespace store {

bool HeldByAnother(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

HeldFileRetry::HeldFileRetry() : wait_([](DWORD ms) { Sleep(ms); }) {}

HeldFileRetry::HeldFileRetry(std::function<void(DWORD)> wait) : wait_(std::move(wait)) {}

} // namespace store
