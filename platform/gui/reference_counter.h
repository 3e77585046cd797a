// Reference counting of the GUI kit's shared objects (bitmaps, views, drawing contexts): an
// object starts with one reference; remember takes one more, forget gives one back and deletes
// the object when none is left.
// Thread: the owner's (the counts are not atomic; the GUI thread shares these objects).
#pragma once

class CReferenceCounter {
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++references_; }
    void forget() {
        if (--references_ <= 0) delete this;
    }
    int getNbReference() const { return references_; }

private:
    int references_ = 1;
};
