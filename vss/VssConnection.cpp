// The connection to one database of the SourceSafe server.
#include "vss/VssConnection.h"

#include "toolkit/Error.h"
#include "vss/ServerShape.h"
#include "vss/VssError.h"

namespace {

// A COM string for a password: its characters are wiped before it is freed.
class SecretBStr {
public:
    explicit SecretBStr(const wchar_t* text) : s_(text) {}
    ~SecretBStr() {
        if (BSTR s = s_.Get()) SecureZeroMemory(s, SysStringByteLen(s));
    }
    BSTR Get() const noexcept { return s_.Get(); }
private:
    tk::BStr s_;
};

// A text property of the database; a call that fails gives an empty text and
// leaves nothing pending. Nor does a success other than S_OK: a description
// left beside it is not reported either.
tk::String ReadText(IVSSDatabase* database, HRESULT (STDMETHODCALLTYPE IVSSDatabase::*property)(BSTR*)) {
    if (!database) return tk::String();
    tk::BStr text;
    const HRESULT status = (database->*property)(text.Put());
    if (status != S_OK) ClearVssError();
    if (FAILED(status)) return tk::String();
    return text.ToString();
}

} // namespace

VssConnection::VssConnection() = default;

VssConnection::~VssConnection() = default;

bool VssConnection::Open(const wchar_t* userName, const wchar_t* password, const wchar_t* databasePath) {
    opened = false;
    // Each step's failure carries the description that step left, or none:
    // nothing left over from an earlier call is shown as this login's failure.
    try {
        CLSID clsid;
        VssCall([&] { return CLSIDFromProgID(L"SourceSafe", &clsid); }).Check();
        tk::ComPtr<IClassFactory> factory;
        VssCall([&] {
            return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                    nullptr, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
        }).Check();
        // Only now is the previous object let go: a failure above keeps it.
        database = nullptr;
        VssCall([&] {
            return factory->CreateInstance(nullptr, IID_IVSSDatabase, reinterpret_cast<void**>(database.Put()));
        }).Check();
        // Another server behind the ProgID may order its members otherwise:
        // then none of them is called and the connection has no object, as
        // when none could be created.
        const tk::String misfit = CheckServerShape(database.Get(), clsid);
        ClearVssError();
        if (!misfit.IsEmpty()) {
            database = nullptr;
            ShowInformation(misfit);
            return false;
        }
        tk::BStr ini(databasePath);
        tk::BStr user(userName);
        SecretBStr secret(password);
        VssCall([&] { return database->Open(ini.Get(), user.Get(), secret.Get()); }).Check();
        opened = true;
        return true;
    } catch (const tk::ComError& error) {
        ShowVssError(error);
        return false;
    } catch (...) {
        return false;
    }
}

bool VssConnection::SelectProject(const wchar_t* path) {
    try {
        if (path) {
            project = path;
        } else {
            tk::BStr current;
            database->get_CurrentProject(current.Put());
            project = current.ToString();
        }
        tk::ComPtr<IVSSItem> item;
        database->get_VSSItem(tk::BStr(project).Get(), VARIANT_FALSE, item.Put());
        if (!item) {
            ClearVssError();    // the composed text says it; nothing stays pending
            ShowInformation(tk::String::Format(L"%s was not found in the Sourcesafe database.", project.c_str()));
            return false;
        }
        long type = -1;         // a type that cannot be read is no project
        item->get_Type(&type);
        if (type != VSSITEM_PROJECT) {
            ClearVssError();
            ShowInformation(tk::String::Format(L"%s is not a Sourcesafe Project.", project.c_str()));
            return false;
        }
        tk::BStr spec;
        item->get_Spec(spec.Put());
        if (!spec.IsNull()) project = spec.ToString();   // without an answer the path tried stands
        tk::BStr local;
        item->get_LocalSpec(local.Put());
        localSpec = local.ToString();
        database->put_CurrentProject(tk::BStr(project).Get());
        // The calls above are not examined; none of their descriptions may be
        // taken later by a command for its own failure.
        ClearVssError();
        return true;
    } catch (const tk::ComError& error) {
        ShowVssError(error);
        return false;
    } catch (...) {
        return false;
    }
}

tk::String VssConnection::ProjectPath() const {
    return project;
}

tk::ComPtr<IVSSDatabase> VssConnection::Database() const {
    return database;
}

tk::String VssConnection::UserName() const {
    return ReadText(database.Get(), &IVSSDatabase::get_UserName);
}

tk::String VssConnection::DatabasePath() const {
    return ReadText(database.Get(), &IVSSDatabase::get_SrcSafeIni);
}
