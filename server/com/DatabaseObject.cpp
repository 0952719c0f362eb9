/*
 * Implements the database object that clients create: Open logs in and stores the session, and the
 * other methods forward to that session, converting between BSTR and the store's texts. They need
 * a successful Open first and otherwise fail with VSS_E_NOT_OPEN. Each method holds lock_ while it
 * uses session_, so calls on one object from several threads run one after another.
 */
#include "DatabaseObject.h"

#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "ComObject.h"
#include "Failure.h"
#include "Objects.h"
#include "Text.h"

namespace vsscom {
namespace {

class DatabaseObject final : public ComObject<IVSSDatabase> {
public:
    DatabaseObject() : ComObject(IID_IVSSDatabase) {}

    STDMETHODIMP Open(BSTR srcSafeIni, BSTR username, BSTR password) override {
        return Guarded(IID_IVSSDatabase, [&] {
            std::lock_guard<std::mutex> hold(lock_);
            // A failed Open leaves the object not logged in, whatever it was before.
            session_.reset();
            std::wstring ini = TextOf(srcSafeIni, L"database path");
            const wchar_t* user = OptionalText(username, L"user name");
            const wchar_t* secret = InText(password, L"password");
            // An empty path selects the default database.
            if (ini.empty()) ini = store::Database::DefaultIniPath();
            // A database of its own: the store's Database serves one thread.
            std::shared_ptr<store::Database> database = store::Database::Open(ini);
            // session_ is filled only after Login has returned, so an exception from either step
            // leaves it empty. A null password is passed on as an empty one.
            session_.emplace(database->Login(user, secret ? secret : L""));
            return S_OK;
        });
    }

    STDMETHODIMP get_UserName(BSTR* username) override {
        return Guarded(IID_IVSSDatabase, [&] {
            RequireOut(username);
            std::lock_guard<std::mutex> hold(lock_);
            PutText(Session()->UserName(), username);
            return S_OK;
        });
    }

    STDMETHODIMP get_SrcSafeIni(BSTR* ini) override {
        return Guarded(IID_IVSSDatabase, [&] {
            RequireOut(ini);
            std::lock_guard<std::mutex> hold(lock_);
            PutText(Session()->IniPath(), ini);
            return S_OK;
        });
    }

    STDMETHODIMP get_CurrentProject(BSTR* project) override {
        return Guarded(IID_IVSSDatabase, [&] {
            RequireOut(project);
            std::lock_guard<std::mutex> hold(lock_);
            PutText(Session()->CurrentProject(), project);
            return S_OK;
        });
    }

    STDMETHODIMP put_CurrentProject(BSTR project) override {
        return Guarded(IID_IVSSDatabase, [&] {
            std::lock_guard<std::mutex> hold(lock_);
            Session()->SetCurrentProject(TextOf(project, L"project path"));
            return S_OK;
        });
    }

    STDMETHODIMP get_VSSItem(BSTR spec, VARIANT_BOOL, IVSSItem** item) override {
        // Nothing is ever deleted, so the deleted flag changes nothing.
        return Guarded(IID_IVSSDatabase, [&] {
            RequireOut(item);
            std::lock_guard<std::mutex> hold(lock_);
            // This refers to the pointer inside session_, not to a copy. It stays valid because
            // lock_ keeps another thread's Open from resetting session_ until the item is made.
            SharedSession& session = Session();
            store::ItemInfo info = session->Lookup(TextOf(spec, L"SourceSafe path"));
            *item = NewItem(session, info, 0);
            return S_OK;
        });
    }

private:
    // The caller must hold lock_ for as long as it uses the returned reference. Fail throws, so
    // the dereference is reached only when a session is there.
    SharedSession& Session() {
        if (!session_) Fail(VSS_E_NOT_OPEN, L"No SourceSafe database is open: call Open first.");
        return *session_;
    }

    std::mutex lock_;   // guards session_; taken before the session's own lock
    std::optional<SharedSession> session_;
};

} // namespace

// Gives an object with one reference owned by the caller. The non-throwing new keeps an allocation
// failure within this noexcept function: *out is then null and the result E_OUTOFMEMORY.
HRESULT CreateDatabaseObject(IVSSDatabase** out) noexcept {
    *out = new (std::nothrow) DatabaseObject();
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace vsscom
