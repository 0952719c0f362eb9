// IVSSItems and IVSSCheckouts: what a project held, or who had a file
// checked out, at the moment the collection was asked for; counted from 1.
#include "ComObject.h"
#include "Failure.h"
#include "Index.h"
#include "Objects.h"
#include "Text.h"

namespace vsscom {
namespace {

// Holds the listing as it was handed in and never changes it, so a number means the same child for
// as long as the object lives. Children are not kept: each request asks NewListedItem again.
class ItemsObject final : public ComObject<IVSSItems> {
public:
    // The text for messages is built from `children` before the listing is moved into children_.
    // That rests on the order in which the members are declared, not on the order written here.
    ItemsObject(const SharedSession& session, store::ChildListing children)
        : ComObject(IID_IVSSItems), session_(session), what_(L"the items of " + children.ProjectSpec()),
          children_(std::move(children)) {}

    STDMETHODIMP get_Count(long* count) override {
        return Guarded(IID_IVSSItems, [&] {
            if (!count) FailNullOut();
            *count = static_cast<long>(children_.Count());
            return S_OK;
        });
    }

    STDMETHODIMP get_Item(VARIANT index, IVSSItem** item) override {
        return Guarded(IID_IVSSItems, [&] {
            RequireOut(item);
            IndexValue value = ReadIndex(index, what_);
            // Text is tried as a name first and as a number second. With a child named "2" among
            // the items, the text "2" gives that child; without one it counts as the number 2 and
            // gives index 1, the second child.
            if (value.isText) {
                // A lookup by name goes straight to ListedChild and reads nothing ahead, since it
                // asks for a single child and says nothing about the others.
                for (size_t i = 0; i < children_.Count(); ++i) {
                    if (SameName(children_.Name(i), value.text)) {
                        *item = ListedChild(i);
                        return S_OK;
                    }
                }
                // Fail throws, so the line after this block is reached only with a usable number:
                // either the index was one, or its text reads as one.
                if (!value.textIsNumber) Fail(VSS_E_NOT_FOUND, L"There is no item named " + value.text + L" among " + what_ + L".");
            }
            *item = Child(Position(value.number, children_.Count(), what_));
            return S_OK;
        });
    }

private:
    // A child by its number: the first one asked for so reads the records
    // of all, together, since a caller that counts through them asks each
    // one's state next. A count alone reads none of them.
    IVSSItem* Child(size_t i) {
        // The flag is set before the call, so a ReadChildrenAhead that throws is not tried again
        // for the next child.
        if (!readAhead_) {
            readAhead_ = true;
            session_->ReadChildrenAhead(children_);
        }
        return ListedChild(i);
    }
    // Makes the item from what the listing already holds (id, type, spec and name).
    IVSSItem* ListedChild(size_t i) const {
        return NewListedItem(session_, children_.Id(i), children_.Type(i), children_.SpecOf(i), children_.Name(i));
    }

    SharedSession session_;
    std::wstring what_;
    // Must stay below what_: members are initialised in the order of declaration, and what_ still
    // reads the listing that is moved from here.
    store::ChildListing children_;
    bool readAhead_ = false;
};

// Carries its own copy of one check-out, so it stays usable after the collection it came from is
// released.
class CheckoutObject final : public ComObject<IVSSCheckout> {
public:
    explicit CheckoutObject(store::CheckoutInfo info) : ComObject(IID_IVSSCheckout), info_(std::move(info)) {}

    STDMETHODIMP get_Username(BSTR* username) override {
        return Guarded(IID_IVSSCheckout, [&] {
            RequireOut(username);
            PutText(info_.user, username);
            return S_OK;
        });
    }
    STDMETHODIMP get_Date(DATE* date) override {
        return Guarded(IID_IVSSCheckout, [&] {
            if (!date) FailNullOut();
            *date = info_.date;
            return S_OK;
        });
    }
    STDMETHODIMP get_LocalSpec(BSTR* local) override {
        return Guarded(IID_IVSSCheckout, [&] {
            RequireOut(local);
            PutText(info_.localPath, local);
            return S_OK;
        });
    }
    STDMETHODIMP get_VersionNumber(long* number) override {
        return Guarded(IID_IVSSCheckout, [&] {
            if (!number) FailNullOut();
            *number = info_.version;
            return S_OK;
        });
    }
    STDMETHODIMP get_Comment(BSTR* comment) override {
        return Guarded(IID_IVSSCheckout, [&] {
            RequireOut(comment);
            PutText(info_.comment, comment);
            return S_OK;
        });
    }

private:
    store::CheckoutInfo info_;
};

// The check-outs as they were handed in; the vector is not changed afterwards, so Count and the
// numbers stay in step. Each get_Item makes a new CheckoutObject.
class CheckoutsObject final : public ComObject<IVSSCheckouts> {
public:
    CheckoutsObject(const std::wstring& fileSpec, std::vector<store::CheckoutInfo> checkouts)
        : ComObject(IID_IVSSCheckouts), what_(L"the check-outs of " + fileSpec), checkouts_(std::move(checkouts)) {}

    STDMETHODIMP get_Count(long* count) override {
        return Guarded(IID_IVSSCheckouts, [&] {
            if (!count) FailNullOut();
            *count = static_cast<long>(checkouts_.size());
            return S_OK;
        });
    }

    STDMETHODIMP get_Item(VARIANT index, IVSSCheckout** checkout) override {
        return Guarded(IID_IVSSCheckouts, [&] {
            RequireOut(checkout);
            IndexValue value = ReadIndex(index, what_);
            if (value.isText) {
                // The first check-out whose user matches is taken. If one user has several, the
                // later ones can be reached only by number.
                for (const store::CheckoutInfo& info : checkouts_) {
                    if (SameName(info.user, value.text)) {
                        *checkout = new CheckoutObject(info);
                        return S_OK;
                    }
                }
                // As with the items, a user named "1" is found before the number 1 is considered,
                // and text that is neither a known user nor a number ends here.
                if (!value.textIsNumber) Fail(VSS_E_NOT_FOUND, value.text + L" has no check-out among " + what_ + L".");
            }
            *checkout = new CheckoutObject(checkouts_[Position(value.number, checkouts_.size(), what_)]);
            return S_OK;
        });
    }

private:
    std::wstring what_;
    std::vector<store::CheckoutInfo> checkouts_;
};

} // namespace

// The new object starts with one reference, which belongs to the caller. An allocation failure
// leaves as an exception, so the call belongs inside a guarded method.
IVSSItems* NewItems(const SharedSession& session, store::ChildListing children) {
    return new ItemsObject(session, std::move(children));
}

IVSSCheckouts* NewCheckouts(const std::wstring& fileSpec, std::vector<store::CheckoutInfo> checkouts) {
    return new CheckoutsObject(fileSpec, std::move(checkouts));
}

} // namespace vsscom
