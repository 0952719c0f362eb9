#include "toolkit/Error.h"

namespace tk {

HRESULT Check(HRESULT status) {
    if (status < 0) Raise(status);
    return status;
}

void Raise(HRESULT status) {
    throw ComError(status);
}

} // namespace tk
