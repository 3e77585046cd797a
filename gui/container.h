// AContainer: an ordered child list (drawing order first to last; the last child is on top).
// A container never deletes its children. "List changed" is set whenever a child is added or
// removed, so that a walk over the children (the idle) can stop when a child changes the list.
// Thread: GUI.
#pragma once

#include <cstdint>
#include <vector>

class AComponent;

class AContainer {
public:
    AContainer() = default;
    // Frees the child list only; the children forget this container as their parent.
    virtual ~AContainer();
    AContainer(const AContainer&) = delete;
    AContainer& operator=(const AContainer&) = delete;

    // Appends the component (nothing for null or a child already here), makes this container
    // its parent (taking it out of its previous container) and invalidates it.
    virtual void addComponent(AComponent* component);
    // Takes the component out (nothing when it is not a child); it is not deleted.
    virtual void removeComponent(AComponent* component);
    virtual void invalidateComponent(AComponent* component);

    bool contains(const AComponent* component) const;
    const std::vector<AComponent*>& getChildren() const { return children_; }
    std::int32_t getChildCount() const { return static_cast<std::int32_t>(children_.size()); }

protected:
    bool listChanged_ = false;
    std::vector<AComponent*> children_;
};
