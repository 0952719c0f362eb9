#pragma once
// The version-control store: open a database, log in, work on items.
#include "server/store/Database.h"
#include "server/store/Session.h"
#include "server/store/StoreError.h"
#include "server/store/StoreTypes.h"
