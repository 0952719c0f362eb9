#pragma once
// A logged-in session shared by one database object and every object it
// handed out. The store's Database is not thread-safe, and a client that
// breaks the apartment rules must not corrupt it, so every store call goes
// through operator->, which holds the session's lock until the end of the
// full expression.
#include <memory>
#include <mutex>

#include "server/store/Session.h"

namespace vsscom {

class SharedSession {
public:
    explicit SharedSession(store::Session session)
        : shared_(std::make_shared<Shared>(std::move(session))) {}

    class Access {
    public:
        explicit Access(std::mutex& lock, store::Session& session) : hold_(lock), session_(&session) {}
        store::Session* operator->() const noexcept { return session_; }
    private:
        std::unique_lock<std::mutex> hold_;
        store::Session* session_;
    };

    Access operator->() const { return Access(shared_->lock, shared_->session); }

private:
    struct Shared {
        explicit Shared(store::Session s) : session(std::move(s)) {}
        std::mutex lock;
        store::Session session;
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace vsscom
