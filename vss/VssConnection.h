#pragma once
// One database object of the server plus the selected project.
#include "toolkit/Com.h"
#include "toolkit/String.h"
#include "sourcesafe.h"

class VssConnection {
public:
    VssConnection();
    virtual ~VssConnection();
    VssConnection(const VssConnection&) = delete;
    VssConnection& operator=(const VssConnection&) = delete;

    // Each text may be null (absent). True when the login succeeded; failures
    // are reported like ShowVssError.
    bool Open(const wchar_t* userName, const wchar_t* password, const wchar_t* databasePath);
    // path null: the server's current project for the logged-in user.
    bool SelectProject(const wchar_t* path);

    tk::String ProjectPath() const;
    tk::ComPtr<IVSSDatabase> Database() const;
    tk::String UserName() const;        // only while a database object is present
    tk::String DatabasePath() const;    // likewise
    bool IsOpened() const noexcept { return opened; }

private:
    tk::String localSpec;
    tk::String project;
    tk::ComPtr<IVSSDatabase> database;
    bool opened = false;
};
